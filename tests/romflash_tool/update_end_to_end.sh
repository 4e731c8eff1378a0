#!/usr/bin/env bash
# The romflash tool end to end on a board state directory: a development
# key pair, a capsule of release 90.20 made by the tool, the check (2773
# blocks), the update of 90.10 to 90.20, the installed flash afterwards, a
# read-back, the backup before the update, what info, history and inspect
# show then, capsules refused before the library is given them (another
# board's, an older release, the same release), a capsule signed by
# another key, and a block that never reads back. The updated flash is
# parsed with UEFIExtract too.
# Usage: update_end_to_end.sh BIN_DIR UEFIEXTRACT [RUNNER]
# RUNNER (e.g. wine) runs the tools, which are then the .exe files.
set -euo pipefail
bin=$1
uefiextract=$2
runner=${3:-}
suffix=${runner:+.exe}
# Under a runner the Windows tools end their lines with CR LF: the checks
# read them as plain lines (the exit status still comes through pipefail).
plain() { if [ -n "$runner" ]; then tr -d '\r'; else cat; fi; }
romflash() { $runner "$bin/romflash$suffix" "$@" | plain; }

image="$bin/firmware-90.20.bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state="$work/state"
fail() { echo "FAILED: $*"; exit 1; }
field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' "$@"; }

romflash --board "$state" info >/dev/null
cp "$state/flash.bin" "$work/installed.bin"
romflash --board "$state" keygen "$work/dev.pem" --public "$work/dev.pub.pem" >/dev/null
[ -f "$state/trusted-key.pem" ] || fail "keygen installed no trusted key"
cmp -s "$state/trusted-key.pem" "$work/dev.pub.pem" || fail "the trusted key is not the public half"
# The private key is its owner's only: natively mode 0600; under Wine the
# tool gives it a DACL with the user's entry alone, which Wine turns into
# the file's mode (the owner's entry shows as owner bits and a group read
# bit) and shows back as a DACL without an Everyone entry: no bit for others.
mode=$(stat -c %a "$work/dev.pem")
if [ -z "$runner" ]; then
  [ "$mode" = 600 ] || fail "the private key is $mode, not owner-only"
else
  [ "${mode:0:1}" = 6 ] && [ "${mode:2:1}" = 0 ] || fail "the private key is $mode, readable by others"
fi
! romflash --board "$state" keygen "$work/dev.pem" 2>/dev/null || fail "keygen overwrote a private key"
romflash mkcapsule "$image" "$work/90.20.cap" --key "$work/dev.pem" >/dev/null
[ "$(stat -c %s "$work/90.20.cap")" = 16781312 ] || fail "capsule size"

romflash --board "$state" --json check "$work/90.20.cap" >"$work/check.json"
[ "$(field "$work/check.json" '["check"]["status"]')" = 0x00000000 ] || fail "check: $(cat "$work/check.json")"
[ "$(field "$work/check.json" '["check"]["blocks"]')" = 2773 ] || fail "check counted $(field "$work/check.json" '["check"]["blocks"]')"
cmp -s "$state/flash.bin" "$work/installed.bin" || fail "the check changed the flash"

romflash --board "$state" update "$work/90.20.cap" >"$work/update.txt" 2>"$work/progress.txt" ||
  fail "update: $(cat "$work/update.txt")"
grep -q '^  message: BIOS update successfully completed. $' "$work/update.txt" || fail "update message: $(cat "$work/update.txt")"
grep -q 'POST FF' "$work/progress.txt" || fail "no progress line with the last POST code"
grep -q "backed up in .*backups.flash-[0-9T]*Z-90.10.bin" "$work/progress.txt" || fail "no backup announced: $(cat "$work/progress.txt")"
python3 -c 'import sys; a=open(sys.argv[1],"rb").read(); b=open(sys.argv[2],"rb").read(); sys.exit(a[0x500000:]!=b[0x500000:] or a[:0x500000]!=b"\xff"*0x500000)' \
  "$(ls "$state"/backups/flash-*-90.10.bin)" "$work/installed.bin" || fail "the backup is not the installed firmware"

# The new image everywhere but ME, FV_EVENT_LOG, IGD and the carried-over
# records (the record store and the block of the BSA_ record).
python3 - "$state/flash.bin" "$image" "$work/installed.bin" <<'PY' || fail "installed flash"
import sys
flash, new, old = (open(p, "rb").read() for p in sys.argv[1:])
bsa = new.index(b"BSA_", 0x6A0000) // 0x1000 * 0x1000
kept = [(0, 0x500000), (0x570000, 0x590000), (0x564000, 0x568000), (bsa, bsa + 0x1000)]
for block in range(0, len(flash), 0x1000):
    if flash[block:block + 0x1000] != new[block:block + 0x1000] and not any(a <= block < b for a, b in kept):
        sys.exit(f"block {block:#x} differs from the new image")
assert flash[:0x500000] == old[:0x500000], "ME changed"
assert flash[0x570000:0x590000] == old[0x570000:0x590000], "FV_EVENT_LOG or IGD changed"
assert b"KZ9QR-2611-004217" in flash[bsa:bsa + 0x1000], "BSA_ record not carried over"
assert b"SICF-CONFIG-2" in flash[0x564000:0x568000] and b"SERN" in flash[0x564000:0x568000], "record store"
PY
"$(dirname "$0")/../firmware_image/parse_images.sh" "$uefiextract" "$state/flash.bin" >/dev/null ||
  fail "the updated flash does not parse: $("$(dirname "$0")/../firmware_image/parse_images.sh" "$uefiextract" "$state/flash.bin")"

romflash --board "$state" backup "$work/backup.bin" >/dev/null
python3 -c 'import sys; a=open(sys.argv[1],"rb").read(); b=open(sys.argv[2],"rb").read(); sys.exit(a[0x500000:]!=b[0x500000:])' \
  "$work/backup.bin" "$state/flash.bin" || fail "backup differs"

# What the board holds now, from the flash: the library's own version
# stays what it was built with.
romflash --board "$state" info >"$work/info.txt"
grep -q "^installed firmware: release 90.20 of " "$work/info.txt" || fail "info: $(cat "$work/info.txt")"
grep -q "^library version: *90.10 of " "$work/info.txt" || fail "info, library version: $(cat "$work/info.txt")"
romflash --board "$state" --json info >"$work/info.json"
[ "$(field "$work/info.json" '["installed"]["release"]')" = 90.20 ] || fail "info --json: $(cat "$work/info.json")"
romflash --board "$state" history >"$work/history.txt"
grep -qE "^[0-9T:-]+Z +90\.10 +90\.20 +ok +.*backups.flash-[0-9T]+Z-90\.10\.bin$" "$work/history.txt" ||
  fail "history: $(cat "$work/history.txt")"
romflash --board "$state" --json history >"$work/history.json"
[ "$(field "$work/history.json" '["updates"][-1]["result"]')" = ok ] || fail "history --json: $(cat "$work/history.json")"
romflash --board "$state" inspect "$work/90.20.cap" >"$work/inspect.txt"
grep -q "^board: *KESTREL-Z900-QX-R, customer ORLO, project T3Q8Z$" "$work/inspect.txt" &&
  grep -q "^release: *90.20 of " "$work/inspect.txt" && grep -q "^signature: *valid" "$work/inspect.txt" &&
  grep -q "image offset 0x1000" "$work/inspect.txt" || fail "inspect: $(cat "$work/inspect.txt")"

# Capsules the tool refuses before the library is given them, with the
# flash unchanged: the same release again, an older one, another board's
# (its model changed, signed with the trusted key: the firmware would take it).
cp "$state/flash.bin" "$work/before.bin"
romflash mkcapsule "$work/installed.bin" "$work/90.10.cap" --key "$work/dev.pem" >/dev/null
cp "$work/90.20.cap" "$work/other-model.cap"
printf 'KESTREL-Z800-QX-R' | dd of="$work/other-model.cap" bs=1 seek=$((0x1000 + 0xF0009E)) conv=notrunc 2>/dev/null
romflash sign "$work/other-model.cap" --key "$work/dev.pem" >/dev/null
romflash --board "$state" inspect "$work/other-model.cap" >"$work/inspect.txt" || fail "inspect of the other model: exit $?"
grep -q "^board: *KESTREL-Z800-QX-R," "$work/inspect.txt" || fail "inspect of the other model"
# command | capsule | what the refusal says
while IFS='|' read -r command capsule reason; do
  [ -n "$command" ] || continue
  status=0
  romflash --board "$state" "$command" "$work/$capsule" >/dev/null 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "$command $capsule: exit $status, $(cat "$work/err")"
  grep -qF "$reason" "$work/err" || fail "$command $capsule: $(cat "$work/err")"
  grep -q "^romflash: next: " "$work/err" || fail "$command $capsule: no next step: $(cat "$work/err")"
done <<'TABLE'
update|90.20.cap|the capsule holds release 90.20, which is installed already
update|90.10.cap|the capsule holds release 90.10, older than the installed 90.20
check|90.10.cap|older than the installed 90.20
check|other-model.cap|model "KESTREL-Z800-QX-R" in the capsule, "KESTREL-Z900-QX-R" installed
update|other-model.cap|model "KESTREL-Z800-QX-R" in the capsule, "KESTREL-Z900-QX-R" installed
TABLE
cmp -s "$state/flash.bin" "$work/before.bin" || fail "a refused capsule changed the flash"
romflash --board "$state" check "$work/90.10.cap" --allow-older >/dev/null || fail "check --allow-older"

# A capsule signed by another key is refused by the firmware, and the
# tool says which key signed it and which the board trusts.
romflash --board "$work/other-board" keygen "$work/other.pem" >/dev/null
romflash mkcapsule "$image" "$work/other.cap" --key "$work/other.pem" >/dev/null
status=0
romflash --board "$state" --json update "$work/other.cap" --allow-reinstall >"$work/other.json" || status=$?
[ "$status" = 1 ] || fail "another key: exit $status"
[ "$(field "$work/other.json" '["check"]["status"]')" = 0x80001002 ] || fail "another key: $(cat "$work/other.json")"
[ "$(field "$work/other.json" '["check"]["message"]')" = "Security verification failed." ] || fail "another key message"
field "$work/other.json" '["nextStep"]' | grep -q "signed by key [0-9a-f]\{16\}, not by the key the board trusts, [0-9a-f]\{16\}" ||
  fail "another key: next step $(field "$work/other.json" '["nextStep"]')"
cmp -s "$state/flash.bin" "$work/before.bin" || fail "a refused capsule changed the flash"

# A block that never reads back: the update reports it.
fresh="$work/fresh"
romflash --board "$fresh" info >/dev/null
cp "$state/trusted-key.pem" "$fresh/trusted-key.pem"
echo "flash.failing_sectors = 0x590000:always" >>"$fresh/board.conf"
status=0
# Standard input and error are the null device: no terminal, no question
# (Windows calls NUL a character device).
romflash --board "$fresh" --json update "$work/90.20.cap" >"$work/failing.json" </dev/null 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "failing block: exit $status, $(cat "$work/failing.json")"
[ "$(field "$work/failing.json" '["update"]["status"]')" = 0x80000030 ] || fail "failing block: $(cat "$work/failing.json")"
[ "$(field "$work/failing.json" '["update"]["message"]')" = "Flash verification failed." ] || fail "failing block message"
field "$work/failing.json" '["nextStep"]' | grep -qF "board flash write $(field "$work/failing.json" '["backup"]["file"]')" ||
  fail "failing block: next step $(field "$work/failing.json" '["nextStep"]')"
echo "end to end ok"
