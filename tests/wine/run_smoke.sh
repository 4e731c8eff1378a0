#!/usr/bin/env bash
# Runs the PE smoke host under Wine in a fresh prefix inside the build tree
# (no display) and checks that the library loaded and that its debug lines
# reached the debugger channel.
set -euo pipefail
wine=$1 build=$2 library=$3
bin=$build/bin
export WINEDEBUG=-all,+debugstr
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$build"
state=$(mktemp -d "$build/smoke-state.XXXXXX")
trap 'rm -rf "$state"' EXIT
export BOARDSIM_STATE=$state/board
export BOARDSIM_STRICT=1
log=$state/wine.log
cd "$bin"
if ! "$wine" ./smoke_host.exe "$library" >"$state/stdout" 2>"$log"; then
  echo "smoke host failed for $library"; cat "$state/stdout"; tail -50 "$log"; exit 1
fi
cat "$state/stdout"
grep -q "smoke: host done" "$log" || { echo "no debug line from the host"; tail -50 "$log"; exit 1; }
case $library in
  boardtune32*)
    grep -q "register item 000600A0" "$log" || { echo "no registration lines from $library"; tail -50 "$log"; exit 1; }
    echo "debug channel: $(grep -c 'register item' "$log") registration lines" ;;
esac
"$wineserver" -w || true
echo "wine smoke $library: ok"
