#!/usr/bin/env bash
# Recovery after an interrupted update, as the README tells a user: the
# power fails during `romflash update` (after the erase of the identity
# block, and after the erase of the record store), the board is put back
# with the backup the tool saved before its first erase, written by the
# external programmer (`boardtune board flash write`), and the update is
# run again. The flash must then equal that of an update that was never
# interrupted, byte for byte: the board's own records (MAC address, serial,
# UUID, the BSA_ record) kept, not the capsule's.
# Usage: recovery_end_to_end.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
romflash() { "$bin/romflash" "$@"; }

romflash --board "$work/clean" info >/dev/null
romflash --board "$work/clean" keygen "$work/dev.pem" >/dev/null
romflash mkcapsule "$bin/firmware-90.20.bin" "$work/90.20.cap" --key "$work/dev.pem" >/dev/null
# A second board, the same as the first before any update.
cp -r "$work/clean" "$work/template"
romflash --board "$work/clean" update "$work/90.20.cap" --no-backup >/dev/null 2>&1 || fail "clean update"
cp "$work/clean/flash.bin" "$work/clean-first.bin"

# Request 101 erases the block of the identity block; request 891 the
# record store's first block.
for cut in 101 891; do
  state="$work/cut-$cut"
  cp -r "$work/template" "$state"
  echo "flash.power_cut_after = $cut" >>"$state/board.conf"
  status=0
  romflash --board "$state" update "$work/90.20.cap" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" = 4 ] || fail "cut $cut: the update ended with $status, not the power cut: $(cat "$work/err.txt")"
  sed -i "/^flash.power_cut_after/d" "$state/board.conf"
  backups=("$state"/backups/flash-*Z-90.10.bin)
  [ "${#backups[@]}" = 1 ] && [ -f "${backups[0]}" ] || fail "cut $cut: no backup saved before the update"
  if [ "$cut" = 101 ]; then
    status=0
    romflash --board "$state" check "$work/90.20.cap" >"$work/out.txt" 2>&1 || status=$?
    [ "$status" = 1 ] && grep -q 0x80000010 "$work/out.txt" ||
      fail "cut $cut: a board without identity was not refused: $(cat "$work/out.txt")"
  fi
  "$bin/boardtune" --board "$state" board flash write "${backups[0]}" >"$work/out.txt" 2>&1 ||
    fail "cut $cut: external programmer: $(cat "$work/out.txt")"
  romflash --board "$state" update "$work/90.20.cap" --no-backup >"$work/out.txt" 2>&1 ||
    fail "cut $cut: the update after recovery: $(cat "$work/out.txt")"
  cmp "$state/flash.bin" "$work/clean/flash.bin" >/dev/null ||
    fail "cut $cut: the recovered board differs from a clean update at $(cmp "$state/flash.bin" "$work/clean/flash.bin" | head -1)"
done
# The backup's name carries the release the board holds: 90.20 now.
romflash --board "$work/clean" update "$work/90.20.cap" --allow-reinstall >/dev/null 2>&1 || fail "the second update"
ls "$work/clean"/backups/flash-*Z-90.20.bin >/dev/null 2>&1 || fail "backup not named by the installed release: $(ls "$work/clean/backups")"

# A block that never reads back, four updates in a row: the first backs
# the good 90.10 image up and fails; the next are refused until the board
# is restored, and with --force their backups of the damaged flash (whose
# identity block already says 90.20) never push the good one out.
state="$work/failing"
cp -r "$work/template" "$state"
echo "flash.failing_sectors = 0x590000:always" >>"$state/board.conf"
status=0
romflash --board "$state" update "$work/90.20.cap" >/dev/null 2>"$work/err.txt" || status=$?
[ "$status" = 1 ] || fail "failing block: exit $status, $(cat "$work/err.txt")"
good=("$state"/backups/flash-*Z-90.10.bin)
[ "${#good[@]}" = 1 ] && [ -f "${good[0]}" ] || fail "failing block: no good backup: $(ls "$state/backups")"
restore="boardtune --board $state board flash write ${good[0]}"
grep -qF "next: the flash is half-programmed: restore the last good backup with \`$restore\`" "$work/err.txt" ||
  fail "failing block: next step $(cat "$work/err.txt")"
for run in 2 3 4; do
  status=0
  romflash --board "$state" update "$work/90.20.cap" >/dev/null 2>"$work/err.txt" || status=$?
  [ "$status" = 2 ] || fail "run $run over the failed update: exit $status, $(cat "$work/err.txt")"
  grep -q "^romflash: the last update of this board (.*) failed with 0x80000030" "$work/err.txt" &&
    grep -qF "$restore" "$work/err.txt" || fail "run $run: $(cat "$work/err.txt")"
done
[ "$(ls "$state/backups")" = "$(basename "${good[0]}")" ] || fail "refused runs made backups: $(ls "$state/backups")"
# The identity block of the failed update says 90.20: the check does not
# take that for the installed release, and writes nothing.
cp "$state/romflash-history.txt" "$work/history.before"
romflash --board "$state" check "$work/90.20.cap" >"$work/out.txt" 2>&1 || fail "check after the failure: $(cat "$work/out.txt")"
cmp -s "$state/romflash-history.txt" "$work/history.before" || fail "the check changed the history"
for run in 1 2 3 4; do
  status=0
  romflash --board "$state" update "$work/90.20.cap" --force >/dev/null 2>"$work/err.txt" || status=$?
  [ "$status" = 1 ] || fail "--force run $run: exit $status, $(cat "$work/err.txt")"
done
[ -f "${good[0]}" ] || fail "the good backup was rotated out: $(ls "$state/backups")"
[ "$(ls "$state/backups" | grep -c -- '-90\.20-failed\.bin$')" = 3 ] || fail "failed backups kept: $(ls "$state/backups")"
grep -q "^romflash: removed the older backup .*-90\.20-failed\.bin " "$work/err.txt" || fail "removal not printed: $(cat "$work/err.txt")"
# The external programmer asks first on a terminal; "no" leaves the flash.
here=$(cd "$(dirname "$0")" && pwd)
cp "$state/flash.bin" "$work/damaged.bin"
status=0
"$here/on_terminal.py" n "$bin/boardtune" --board "$state" board flash write "${good[0]}" >"$work/out.txt" || status=$?
[ "$status" = 2 ] && grep -q "directly from ${good[0]}? \[y/N\]" "$work/out.txt" ||
  fail "boardtune's question, answered no: exit $status, $(cat "$work/out.txt")"
cmp -s "$state/flash.bin" "$work/damaged.bin" || fail "a flash write not confirmed changed the flash"
# The printed command restores the board; the update then gives a clean board.
sed -i "/^flash.failing_sectors/d" "$state/board.conf"
(cd "$bin" && eval "./$restore") >"$work/out.txt" 2>&1 || fail "restore: $(cat "$work/out.txt")"
romflash --board "$state" update "$work/90.20.cap" >"$work/out.txt" 2>"$work/err.txt" ||
  fail "the update after the restore: $(cat "$work/out.txt" "$work/err.txt")"
grep -q "was restored after its last update" "$work/err.txt" || fail "restore not seen: $(cat "$work/err.txt")"
cmp "$state/flash.bin" "$work/clean-first.bin" >/dev/null || fail "the restored and updated board is not a clean 90.20 board"
romflash --board "$state" history >"$work/history.txt"
[ "$(awk 'NR>1 {print $4}' "$work/history.txt" | tr '\n' ' ')" = "failed failed failed failed failed restored ok " ] ||
  fail "history: $(cat "$work/history.txt")"
echo "recovered after cuts 101 and 891, and after four failed updates"
