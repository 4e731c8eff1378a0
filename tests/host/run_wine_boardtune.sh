#!/usr/bin/env bash
# Runs boardtune.exe under Wine on a fresh board: list --json must parse as
# one JSON array holding the general items and a setting item read from the
# board, get must answer, a stored setting must survive a restart, a script
# from standard input and a command joined by + must run in order, an
# unknown ID must fail, and the log must show the registration lines.
set -euo pipefail
wine=$1 build=$2
command -v python3 >/dev/null || { echo "python3 not found: run scripts/setup-debian.sh"; exit 1; }
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$build"
state=$(mktemp -d "$build/boardtune-wine.XXXXXX")
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$state"' EXIT
export BOARDSIM_STATE=$state/board
export BOARDSIM_STRICT=1
# One wineserver for all the runs below: a server that exits between two
# runs can drop the next one as it connects ("Connection reset by peer").
"$wineserver" -p
cd "$build/bin"
"$wine" ./boardtune.exe list --json >"$state/list.json" 2>"$state/err" || { cat "$state/err"; exit 1; }
python3 - "$state/list.json" <<'PY'
import json, sys
items = json.load(open(sys.argv[1]))
assert isinstance(items, list), "not one array"
ids = [item["id"] for item in items]
assert ids[:6] == ["0x000600A0", "0x00060001", "0x00060008", "0x00060009", "0x00070005", "0x0006000C"], ids[:6]
assert items[1]["value"] == 0x40 and items[1]["status"] == 1, items[1]
# A setting item read from the board's variables through hwac.dll (mapping,
# SMI port write): the stand-in's __stdcall exports work from the library.
states = [item for item in items if item["name"] == "CPU C states"]
assert len(states) == 1 and states[0]["value"] == 1 and states[0]["status"] == 1, states
print("list --json: %d items" % len(items))
PY
# grep reads to the end: one that quits at the first match breaks the pipe
# under tr, which pipefail counts as a failure.
"$wine" ./boardtune.exe get "Item flag" | tr -d '\r' | grep -x 'value:    64' >/dev/null || { echo "get failed"; exit 1; }
# A stored setting survives a restart of the host.
"$wine" ./boardtune.exe set "Fast Boot" 1 --store >/dev/null || { echo "set failed"; exit 1; }
"$wine" ./boardtune.exe get "Fast Boot" --json | tr -d '\r' | grep -F '"value": 1, "status": 1}' >/dev/null ||
  { echo "Fast Boot not kept across a restart"; exit 1; }
# One run: a script read from standard input, then a command joined by +.
printf '%s\n' '# back to the default' 'set "Fast Boot" 0 --store' |
  "$wine" ./boardtune.exe run - + get "Fast Boot" --json | tr -d '\r' |
  grep -F '"value": 0, "status": 33}' >/dev/null || { echo "run - + get did not run in order"; exit 1; }
# A script named by its absolute path: a path, never a Windows-style option.
printf '%s\n' 'get "Fast Boot" --json' >"$state/script"
"$wine" ./boardtune.exe run "$state/script" | tr -d '\r' |
  grep -F '"status": 33}' >/dev/null || { echo "run FILE with an absolute path did not run"; exit 1; }
if "$wine" ./boardtune.exe get 0x12345678 >/dev/null 2>&1; then echo "unknown ID accepted"; exit 1; fi
# grep reads the whole log: an early exit (-q) would break the pipe under
# pipefail once the log is longer than what one write hands over.
"$wine" ./boardtune.exe log | tr -d '\r' | grep -x 'register item 000600A0' >/dev/null ||
  { echo "no registration line in the log"; exit 1; }
echo "boardtune.exe under wine: ok"
