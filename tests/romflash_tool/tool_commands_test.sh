#!/usr/bin/env bash
# romflash as a user meets it around the update: every file refused before
# it is read (a table), names never empty, a key pair written all or none,
# options after the command and a command's own help, capsules signed and
# verified, and the backup an update keeps of the installed firmware
# (made, named, announced, pruned to the last three, skipped on request, and
# a failed backup stopping the update before anything is touched).
# Usage: tool_commands_test.sh BIN_DIR [RUNNER]
# RUNNER (e.g. wine) runs the tool, which is then romflash.exe.
set -euo pipefail
bin=$1
runner=${2:-}
suffix=${runner:+.exe}
plain() { if [ -n "$runner" ]; then tr -d '\r'; else cat; fi; }
romflash() { $runner "$bin/romflash$suffix" "$@" | plain; }
image="$bin/firmware-90.20.bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' "$@"; }
state="$work/state"
export BOARDSIM_STATE="$state"

romflash keygen "$work/key.pem" >/dev/null
romflash mkcapsule "$image" "$work/90.20.cap" --key "$work/key.pem" >/dev/null

# --- every input checked before it is read ----------------------------------------------
head -c 1000 /dev/zero >"$work/short.cap"
truncate -s 4G "$work/sparse.cap"
mkfifo "$work/pipe.cap"
touch "$work/existing.bin"
cp "$state/trusted-key.pem" "$work/trusted.before"
# arguments | what the one line of the reason says
while IFS='|' read -r arguments reason; do
  [ -n "$arguments" ] || continue
  eval "set -- $arguments"
  status=0
  # A refusal comes before any read: a tool that reads a device or a huge
  # file first runs into the time limit (124) instead.
  timeout 30 $runner "$bin/romflash$suffix" "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "$arguments: exit $status, $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "$arguments: not one line: $(cat "$work/err")"
  grep -qF -- "$reason" "$work/err" || fail "$arguments: reason \"$(cat "$work/err")\", not \"$reason\""
done <<TABLE
check /tmp|/tmp: a directory, not a file
check /dev/zero|/dev/zero: a device, not a regular file
check "$work/sparse.cap"|sparse.cap: 4294967296 bytes; a capsule is 16781312 bytes
check "$work/short.cap"|short.cap: 1000 bytes; a capsule is 16781312 bytes
check "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
check "$work/missing.cap"|missing.cap: no such file
update /tmp|/tmp: a directory, not a file
mkcapsule /tmp "$work/o.cap" --key "$work/key.pem"|/tmp: a directory, not a file
mkcapsule "$image" "$work/o.cap" --key /tmp|/tmp: a directory, not a file
mkcapsule "$image" "$work/o.cap" --key /dev/zero|/dev/zero: a device, not a regular file
mkcapsule "$work/short.cap" "$work/o.cap" --key "$work/key.pem"|1000 bytes; a flash image is 16777216 bytes
verify "$work/90.20.cap" --public /tmp|/tmp: a directory, not a file
--board '' info|--board: empty name
info --board ''|--board: empty name
--library '' info|--library: empty name
check ''|CAPSULE: empty name
--caller -1 info|--caller: "-1" is not a 32-bit number
--caller 0x100000000 info|--caller: "0x100000000" is not a 32-bit number
precheck 1 x|TYPE: "x" is not a 32-bit number
backup "$work/existing.bin"|existing.bin: exists; not overwritten
keygen "$work/key.pem"|key.pem: exists; not overwritten
keygen "$work/new.pem" --public /nonexistent/x.pem|/nonexistent/x.pem: cannot be created
TABLE
[ ! -e "$work/o.cap" ] || fail "a refused mkcapsule left its capsule"
# The key pair is written all or none: no private half without the public one.
[ ! -e "$work/new.pem" ] || fail "keygen left new.pem behind a failed --public"
cmp -s "$state/trusted-key.pem" "$work/trusted.before" || fail "a failed keygen changed the trusted key"
[ -z "$(ls "$work" | grep -F .tmp-)" ] || fail "temporaries left: $(ls "$work")"
romflash keygen "$work/new.pem" --public "$work/new.pub.pem" >/dev/null || fail "keygen after the refusal"
cmp -s "$state/trusted-key.pem" "$work/new.pub.pem" || fail "the trusted key is not the new public half"
[ "$(stat -c %a "$work/new.pem")" = 600 ] || fail "the private key is $(stat -c %a "$work/new.pem")"
romflash keygen "$work/key2.pem" >/dev/null
cp "$work/key2.pem" "$work/key.pem"  # the board trusts the newest key now

# --- the grammar: options after the command, a command's own help -----------------------------
romflash check --help >"$work/help"
grep -q "check a capsule" "$work/help" || fail "check --help: $(cat "$work/help")"
! grep -q "mkcapsule" "$work/help" || fail "check --help shows the other commands"
romflash info --json >"$work/info.json"
[ "$(field "$work/info.json" '["callerIdWord"]')" = 256 ] || fail "info --json: $(cat "$work/info.json")"

# --- signing and verifying -------------------------------------------------------------------
romflash mkcapsule "$image" "$work/90.20.cap" --key "$work/key.pem" >/dev/null
romflash verify "$work/90.20.cap" >/dev/null || fail "own capsule refused"
cp "$work/90.20.cap" "$work/altered.cap"
printf 'x' | dd of="$work/altered.cap" bs=1 seek=100000 conv=notrunc 2>/dev/null
status=0; romflash verify "$work/altered.cap" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "altered capsule: exit $status"
romflash sign "$work/altered.cap" --key "$work/key.pem" >/dev/null
romflash verify "$work/altered.cap" --public "$work/new.pub.pem" >/dev/null 2>&1 && fail "verified with another key"
romflash verify "$work/altered.cap" >/dev/null || fail "signed again, still refused"

# A capsule on standard input is checked as a file is; a short one is refused.
romflash check - <"$work/90.20.cap" >/dev/null || fail "check of a capsule on standard input"
status=0; head -c 100000 "$work/90.20.cap" | romflash check - >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "short capsule on standard input: exit $status"

# --- the backup before the update -----------------------------------------------------------
romflash backup "$work/installed.bin" >/dev/null
romflash update "$work/90.20.cap" --json >"$work/update.json" 2>"$work/update.err" ||
  fail "update: $(cat "$work/update.json" "$work/update.err")"
[ "$(field "$work/update.json" '["update"]["statusCode"]')" = 0 ] || fail "update: $(cat "$work/update.json")"
backup=$(field "$work/update.json" '["backup"]["file"]')
name=$(basename "$backup")
[[ "$name" =~ ^flash-90\.10-[0-9]{8}T[0-9]{6}Z\.bin$ ]] || fail "backup name $name"
[ "$(dirname "$backup")" = "$state/backups" ] || fail "backup in $(dirname "$backup")"
grep -qF "backed up in $backup" "$work/update.err" || fail "the backup is not announced: $(cat "$work/update.err")"
# What romflash backup reads: the whole readable image, ME left 0xFF.
cmp -s "$backup" "$work/installed.bin" || fail "the backup is not the installed firmware"

# Four more updates: the last three backups stay, the oldest go.
for run in 1 2 3 4; do romflash update "$work/90.20.cap" >/dev/null 2>&1 || fail "update $run"; done
kept=$(ls "$state/backups")
[ "$(echo "$kept" | wc -l)" = 3 ] || fail "backups kept: $kept"
! echo "$kept" | grep -qxF "$name" || fail "the oldest backup was not removed: $kept"

# --no-backup: none made, and the result says so.
romflash update "$work/90.20.cap" --no-backup --json >"$work/nobackup.json" 2>/dev/null || fail "update --no-backup"
[ "$(field "$work/nobackup.json" '["backup"]')" = None ] || fail "--no-backup: $(cat "$work/nobackup.json")"
[ "$(ls "$state/backups")" = "$kept" ] || fail "--no-backup changed the backups"

# A capsule the check refuses: the installed firmware was read back first,
# but no backup is kept and nothing is left behind.
cp "$work/90.20.cap" "$work/refused.cap"
printf 'x' | dd of="$work/refused.cap" bs=1 seek=200000 conv=notrunc 2>/dev/null
status=0; romflash update "$work/refused.cap" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "refused capsule: exit $status"
[ "$(ls -A "$state/backups")" = "$kept" ] || fail "a refused update left $(ls -A "$state/backups")"

# A backup that cannot be written stops the update before it touches the flash.
fresh="$work/fresh"
romflash --board "$fresh" info >/dev/null
cp "$state/trusted-key.pem" "$fresh/trusted-key.pem"
touch "$fresh/backups"
romflash --board "$fresh" backup "$work/fresh-before.bin" >/dev/null
status=0
romflash --board "$fresh" update "$work/90.20.cap" >/dev/null 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "failed backup: exit $status"
grep -q "backup: .*backups.*nothing was updated" "$work/err" || fail "failed backup: $(cat "$work/err")"
romflash --board "$fresh" backup "$work/fresh-after.bin" >/dev/null
cmp -s "$work/fresh-before.bin" "$work/fresh-after.bin" || fail "the update ran after its backup failed"
echo "tool commands ok"
