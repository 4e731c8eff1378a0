#!/usr/bin/env bash
# Runs both libraries on boards serving other firmware's ACPI tables: for
# every table directory DIR/*/ (raw tables as `acpixtract -a` writes them,
# or a copy of /sys/firmware/acpi/tables), a fresh board with
# `acpi.tables = DIR/NAME` runs `boardtune list` and `romflash precheck` and
# `romflash check` of a signed capsule, under the sanitizer builds. One line
# per directory (the tables the board found, whether items that take the
# global lock had it, what a setting read through the firmware variable
# channel gave, the exit status of every run and any problem), then a
# summary; exit 1 when any run crashed, drew a
# sanitizer report, hung or made an access the board does not model.
#
#   scripts/acpi-corpus.sh [--timeout SECONDS] [--keep] DIR...
#
# ACPI_CORPUS_BUILDS: the builds' bin directories, blank-separated
# (default: build/linux-i386-asan/bin and build/linux-x64-asan/bin; build
# them with scripts/build.sh linux-i386-asan linux-x64-asan). A build
# without boardtune (x86-64) runs only the romflash commands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
timeout_s=120
keep=0
dirs=()
while [ $# -gt 0 ]; do
  case $1 in
    --timeout) timeout_s=${2:?--timeout needs seconds}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "acpi-corpus.sh: unknown option $1" >&2; exit 2 ;;
    *) dirs+=("$1"); shift ;;
  esac
done
[ ${#dirs[@]} -gt 0 ] || { echo "usage: scripts/acpi-corpus.sh [--timeout SECONDS] [--keep] DIR..." >&2; exit 2; }

read -r -a builds <<<"${ACPI_CORPUS_BUILDS:-$root/build/linux-i386-asan/bin $root/build/linux-x64-asan/bin}"
usable=()
for b in "${builds[@]}"; do
  if [ -x "$b/romflash" ]; then usable+=("$(cd "$b" && pwd)"); else echo "acpi-corpus.sh: $b: no build there (skipped)" >&2; fi
done
[ ${#usable[@]} -gt 0 ] || { echo "acpi-corpus.sh: no build to run; scripts/build.sh linux-i386-asan linux-x64-asan" >&2; exit 2; }

# Word size of a build: the update library beside its tool.
bits() { if [ -e "$1/libromflash64.so" ]; then echo 64; else echo 32; fi; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export BOARDSIM_STRICT=1
unset BOARDSIM_DEBUG

work=$(mktemp -d)
if [ $keep -eq 0 ]; then trap 'rm -rf "$work"' EXIT; else echo "acpi-corpus.sh: logs kept in $work" >&2; fi

# One signed capsule of the release image for every board, and its key.
first=${usable[0]}
BOARDSIM_STATE=$work/key-board "$first/romflash" keygen "$work/key.pem" >/dev/null
BOARDSIM_STATE=$work/key-board "$first/romflash" mkcapsule "$first/firmware-90.20.bin" "$work/capsule.bin" \
  --key "$work/key.pem" >/dev/null

# run LOG COMMAND...: exit status of the command, with 124 for a hang.
run() {
  local log=$1; shift
  local rc=0
  timeout -k 5 "$timeout_s" "$@" >"$log.out" 2>"$log.err" || rc=$?
  echo "$rc"
}

# What went wrong in one run, empty when nothing did.
trouble() {
  local log=$1 rc=$2 what=()
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then what+=("hang"); fi
  if grep -q 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:' "$log.err"; then
    what+=("sanitizer:$(grep -m1 -o 'ERROR: [A-Za-z]*Sanitizer: [a-z-]*\|runtime error: .\{0,40\}' "$log.err" | tr ' ' '_')")
  elif [ "$rc" -ge 128 ] && [ "$rc" != 137 ]; then what+=("crash:signal$((rc - 128))")
  fi
  if grep -q 'boardsim: unmodelled:' "$log.err"; then
    what+=("unmodelled:$(grep -m1 'boardsim: unmodelled:' "$log.err" | sed 's/^boardsim: unmodelled: //' | cut -c1-60 | tr ' ' '_')")
  fi
  echo "${what[*]:-}"
}

# The status column of an item in `boardtune list` ("1", "-1", "0x21", ...).
item_status() { awk -v name="$2" 'index($0, name) { n = split($0, f, /  +/); split(f[n], s, " "); print s[1]; exit }' "$1"; }

total=0 bad=0 locks=0 channels=0
printf '%-28s %-32s %-7s %-8s %s\n' DIRECTORY TABLES LOCK VARS 'EXIT STATUSES / PROBLEMS'
for dir in "${dirs[@]}"; do
  for tables in "$dir"/*/; do
    [ -d "$tables" ] || continue
    tables=$(cd "$tables" && pwd)
    name=$(basename "$tables")
    total=$((total + 1))
    state=$work/$total
    # A fresh board of the default kind, then its tables replaced.
    BOARDSIM_STATE=$state "$first/romflash" info >/dev/null 2>&1
    echo "acpi.tables = $tables" >>"$state/board.conf"
    cp "$work/key-board/trusted-key.pem" "$state/"
    export BOARDSIM_STATE=$state
    statuses=() problems=() lock=- vars=- found=-
    for b in "${usable[@]}"; do
      w=$(bits "$b")
      if [ -x "$b/boardtune" ]; then
        log=$state/list$w
        rc=$(run "$log" "$b/boardtune" list)
        statuses+=("list$w=$rc")
        p=$(trouble "$log" "$rc"); [ -z "$p" ] || problems+=("list$w:$p")
        case $(item_status "$log.out" 'CPU Load-line Calibration') in 1) lock=works ;; '') ;; *) lock=absent ;; esac
        # A setting read through the channel: its value, or the default
        # when no buffer was found; all ones from a buffer nothing is behind.
        case $(item_status "$log.out" 'Fast Boot') in
          1) if grep 'Fast Boot' "$log.out" | grep -q 'not an option'; then vars=garbled; else vars=works; fi ;;
          '') ;;
          *) vars=absent ;;
        esac
        line=$(grep -m1 'boardsim: acpi.tables: .*tables (' "$log.err" || true)
        [ -z "$line" ] || found=$(echo "$line" | sed 's/.*tables (\(.*\))$/\1/' | tr ' ' ',')
      fi
      for step in precheck check; do
        log=$state/$step$w
        if [ $step = check ]; then rc=$(run "$log" "$b/romflash" check "$work/capsule.bin")
        else rc=$(run "$log" "$b/romflash" precheck); fi
        code=$(grep -m1 -o "^$step: 0x[0-9A-Fa-f]*" "$log.out" | sed 's/.*: //' || true)
        statuses+=("$step$w=$rc${code:+:$code}")
        p=$(trouble "$log" "$rc"); [ -z "$p" ] || problems+=("$step$w:$p")
        if [ "$found" = - ]; then
          line=$(grep -m1 'boardsim: acpi.tables: .*tables (' "$log.err" || true)
          [ -z "$line" ] || found=$(echo "$line" | sed 's/.*tables (\(.*\))$/\1/' | tr ' ' ',')
        fi
      done
    done
    [ $lock = works ] && locks=$((locks + 1))
    [ $vars = works ] && channels=$((channels + 1))
    if [ ${#problems[@]} -gt 0 ]; then bad=$((bad + 1)); else problems=(ok); fi
    printf '%-28s %-32s %-7s %-8s %s %s\n' "$name" "$found" "$lock" "$vars" "${statuses[*]}" "${problems[*]}"
  done
done
echo "summary: $total directories, $((total - bad)) clean, $bad with problems; global lock on $locks, variable channel on $channels"
[ $bad -eq 0 ]
