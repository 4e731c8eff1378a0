#!/usr/bin/env bash
# Builds every flavour -- the four shipped ones and the two sanitizer ones --
# and runs the tests of the Linux flavours (both word sizes, plain and under
# AddressSanitizer/UndefinedBehaviorSanitizer) and the Wine tests of both PE
# flavours. The flavours share nothing, so each is built and tested in a job
# of its own and all jobs run at once; a job's output goes to
# build/logs/FLAVOUR.log and is shown in full at the end when the flavour
# failed, as a summary when it passed. Then a Linux and a Wine process on
# one machine, from the linux-i386 and mingw-i686 builds.
set -euo pipefail
cd "$(dirname "$0")/.."
flavours=(linux-i386 linux-x64 linux-i386-asan linux-x64-asan mingw-i686 mingw-x64)
logs=build/logs
mkdir -p "$logs"

# Builds and tests one flavour; the status is the first step's that failed.
test_flavour() {
  local flavour=$1
  scripts/build.sh "$flavour" || return 1
  case $flavour in
    linux-*)
      echo "== test $flavour"
      ctest --preset "$flavour" --no-tests=error
      ;;
    mingw-*)
      echo "== wine tests $flavour"
      ctest --test-dir "build/$flavour" --output-on-failure --no-tests=error
      ;;
  esac
}

started=$SECONDS
pids=()
for flavour in "${flavours[@]}"; do
  (
    begun=$SECONDS
    status=0
    test_flavour "$flavour" || status=$?
    echo "== $flavour: $((SECONDS - begun)) s, status $status"
    exit $status
  ) >"$logs/$flavour.log" 2>&1 &
  pids+=($!)
done

failed=()
for index in "${!flavours[@]}"; do
  flavour=${flavours[$index]}
  if wait "${pids[$index]}"; then
    echo "== $flavour: passed"
    grep -E '^== |tests passed|Total Test time|\*\*\*Skipped' "$logs/$flavour.log" | sed 's/^/   /' || true
  else
    failed+=("$flavour")
    echo "== $flavour: FAILED ($logs/$flavour.log)"
    cat "$logs/$flavour.log"
  fi
done
# A native Linux process and a Wine process on one machine: needs a Linux
# and a PE build of 32 bits, so it runs once both have passed.
if [[ " ${failed[*]} " == *" linux-i386 "* || " ${failed[*]} " == *" mingw-i686 "* ]]; then
  echo "== linux and wine on one machine: not run (needs linux-i386 and mingw-i686)"
elif tests/cross/run_linux_wine.sh build/linux-i386 build/mingw-i686 >"$logs/linux-wine.log" 2>&1; then
  echo "== linux and wine on one machine: passed"
else
  failed+=(linux-wine)
  echo "== linux and wine on one machine: FAILED ($logs/linux-wine.log)"
  cat "$logs/linux-wine.log"
fi
echo "== all flavours: $((SECONDS - started)) s"
if [ ${#failed[@]} -ne 0 ]; then
  echo "== failed: ${failed[*]}"
  exit 1
fi
