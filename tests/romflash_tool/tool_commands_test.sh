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
here=$(cd "$(dirname "$0")" && pwd)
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
# A board whose own files are pipes: the tool reads none of them.
romflash --board "$work/piped" info >/dev/null
mkfifo "$work/piped/trusted-key.pem" "$work/piped/romflash-history.txt"
# arguments | what the one line of the reason says
while IFS='|' read -r arguments reason; do
  [ -n "$arguments" ] || continue
  eval "set -- $arguments"
  status=0
  # A refusal comes before any read: a tool that reads a device or a huge
  # file first runs into the time limit (124) instead.
  timeout 30 $runner "$bin/romflash$suffix" "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "$arguments: exit $status, $(cat "$work/err")"
  [ "$(grep -vc '^romflash: next: ' "$work/err")" = 1 ] || fail "$arguments: not one line: $(cat "$work/err")"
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
--library "$work/pipe.cap" info|pipe.cap: a pipe, not a regular file
--library /dev/zero info|/dev/zero: a device, not a regular file
--board "$work/pipe.cap" info|pipe.cap: not a directory
--board "$work/pipe.cap" history|pipe.cap: not a directory
update "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
inspect "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
inspect "$work/90.20.cap" --public "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
verify "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
verify "$work/90.20.cap" --public "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
sign "$work/pipe.cap" --key "$work/key.pem"|pipe.cap: a pipe, not a regular file
sign "$work/90.20.cap" --key "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
mkcapsule "$work/pipe.cap" "$work/o.cap" --key "$work/key.pem"|pipe.cap: a pipe, not a regular file
mkcapsule "$image" "$work/o.cap" --key "$work/pipe.cap"|pipe.cap: a pipe, not a regular file
mkcapsule "$image" "$work/pipe.cap" --key "$work/key.pem"|pipe.cap: exists; not overwritten
mkcapsule "$image" "$work/90.20.cap" --key "$work/key.pem"|90.20.cap: exists; not overwritten
backup "$work/pipe.cap"|pipe.cap: exists; not overwritten
keygen "$work/pipe.cap"|pipe.cap: exists; not overwritten
keygen "$work/new.pem" --public "$work/pipe.cap"|pipe.cap: exists; not overwritten
--board "$work/piped" verify "$work/90.20.cap"|trusted-key.pem: a pipe, not a regular file
--board "$work/piped" history|romflash-history.txt: a pipe, not a regular file
--board "$work/piped" update "$work/90.20.cap"|romflash-history.txt: a pipe, not a regular file
flash 90.20.cap|unknown command "flash"
--board "$work/state" flash|unknown command "flash"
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
rm "$work/90.20.cap"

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

# --- the size limits of every input: at the limit, one byte either side, ----------------
# named as a file and on standard input.
cp "$work/90.20.cap" "$work/at.cap"
{ cat "$work/90.20.cap"; printf x; } >"$work/over.cap"
head -c -1 "$work/90.20.cap" >"$work/under.cap"
cp "$image" "$work/at.img"
{ cat "$image"; printf x; } >"$work/over.img"
head -c -1 "$image" >"$work/under.img"
pad() { cp "$1" "$2"; python3 -c 'import os,sys; open(sys.argv[1],"ab").write(b"\n"*(int(sys.argv[2])-os.path.getsize(sys.argv[1])))' "$2" "$3"; }
pad "$work/key.pem" "$work/at.pem" 65536
pad "$work/key.pem" "$work/over.pem" 65537
pad "$work/new.pub.pem" "$work/at.pub.pem" 65536
pad "$work/new.pub.pem" "$work/over.pub.pem" 65537
: >"$work/empty.so"
romflash --board "$work/hist-at" info >/dev/null
romflash --board "$work/hist-over" info >/dev/null
python3 -c 'import sys; open(sys.argv[1],"w").write(("#"*1023+"\n")*1024)' "$work/hist-at/romflash-history.txt"
{ cat "$work/hist-at/romflash-history.txt"; printf '#'; } >"$work/hist-over/romflash-history.txt"
# arguments | standard input | exit | what the output says
while IFS='|' read -r arguments input expected reason; do
  [ -n "$arguments" ] || continue
  eval "set -- $arguments"
  status=0
  timeout 60 $runner "$bin/romflash$suffix" "$@" <"${input:-/dev/null}" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = "$expected" ] || fail "$arguments <${input:-}: exit $status, $(cat "$work/out" "$work/err")"
  # grep reads the files itself: a pipe from cat could end in SIGPIPE once
  # grep -q has matched, which pipefail counts as a failure.
  grep -qF -- "$reason" "$work/out" "$work/err" || fail "$arguments <${input:-}: $(cat "$work/out" "$work/err"), not \"$reason\""
done <<TABLE
check "$work/at.cap"||0|2773 blocks
check "$work/over.cap"||2|over.cap: 16781313 bytes; a capsule is 16781312 bytes
check "$work/under.cap"||2|under.cap: 16781311 bytes; a capsule is 16781312 bytes
check -|$work/at.cap|0|2773 blocks
check -|$work/over.cap|2|standard input: more than 16781312 bytes
check -|$work/under.cap|2|standard input: 16781311 bytes
inspect -|$work/at.cap|0|release:    90.20
inspect -|$work/over.cap|2|standard input: more than 16781312 bytes
verify -|$work/over.cap|2|standard input: more than 16781312 bytes
update -|$work/over.cap|2|standard input: more than 16781312 bytes
mkcapsule "$work/at.img" "$work/at-img.cap" --key "$work/key.pem"||0|16781312 bytes
mkcapsule "$work/over.img" "$work/o.cap" --key "$work/key.pem"||2|over.img: 16777217 bytes; a flash image is 16777216 bytes
mkcapsule "$work/under.img" "$work/o.cap" --key "$work/key.pem"||2|under.img: 16777215 bytes
mkcapsule - "$work/stdin-img.cap" --key "$work/key.pem"|$work/at.img|0|16781312 bytes
mkcapsule - "$work/o.cap" --key "$work/key.pem"|$work/over.img|2|standard input: more than 16777216 bytes
sign "$work/at.cap" --key "$work/at.pem"||0|signed with
sign "$work/at.cap" --key "$work/over.pem"||2|over.pem: 65537 bytes; a PEM key file is 1 to 65536 bytes
verify "$work/at.cap" --public "$work/at.pub.pem"||1|the signature does not match
verify "$work/at.cap" --public "$work/over.pub.pem"||2|over.pub.pem: 65537 bytes
--library "$work/empty.so" info||2|empty.so: 0 bytes
--board "$work/hist-at" history||0|no update recorded
--board "$work/hist-over" history||2|romflash-history.txt: 1048577 bytes
TABLE
[ ! -e "$work/o.cap" ] || fail "a refused mkcapsule left its capsule"
# (signatures differ run to run; the images must not)
cmp -s -i 4096 "$work/at-img.cap" "$work/stdin-img.cap" || fail "the image on standard input made another capsule"

# --- the version, and the question before an update on a terminal -----------------------------
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
[ -n "$version" ] && [ "$(romflash --version)" = "romflash $version" ] || fail "--version: $(romflash --version), project $version"
if [ -z "$runner" ]; then
  cp "$state/flash.bin" "$work/before-asked.bin"
  cp -r "$state" "$work/asked"
  status=0
  "$here/on_terminal.py" n "$bin/romflash" update "$work/90.20.cap" >"$work/out" || status=$?
  [ "$status" = 2 ] && grep -q "update the firmware of the board in $state from release 90.10 to 90.20? \[y/N\]" "$work/out" &&
    grep -q "not confirmed; nothing was updated" "$work/out" || fail "the question, answered no: exit $status, $(cat "$work/out")"
  cmp -s "$state/flash.bin" "$work/before-asked.bin" || fail "an update not confirmed changed the flash"
  [ -z "$(ls -A "$state/backups" 2>/dev/null)" ] || fail "an update not confirmed kept a backup: $(ls "$state/backups")"
  "$here/on_terminal.py" n "$bin/romflash" --board "$work/asked" update "$work/90.20.cap" -y >"$work/out" ||
    fail "-y on a terminal: $(cat "$work/out")"
  ! grep -q "y/N" "$work/out" || fail "-y still asked: $(cat "$work/out")"
fi

# --- the backup before the update -----------------------------------------------------------
romflash backup "$work/installed.bin" >/dev/null
# What a killed run staged is removed first; a live run's is left alone
# (no process has the ID pid_max; this shell is alive).
mkdir -p "$state/backups"
dead=$(cat /proc/sys/kernel/pid_max)
head -c 4096 /dev/zero >"$state/backups/staged-$dead.part"
head -c 4096 /dev/zero >"$state/backups/staged-$$.part"
romflash update "$work/90.20.cap" --json >"$work/update.json" 2>"$work/update.err" ||
  fail "update: $(cat "$work/update.json" "$work/update.err")"
[ ! -e "$state/backups/staged-$dead.part" ] && [ -e "$state/backups/staged-$$.part" ] ||
  fail "abandoned staging: $(ls "$state/backups")"
grep -qF "removed $state/backups/staged-$dead.part, a backup staged by a run that did not come back" "$work/update.err" ||
  fail "the removal of the staged backup is not printed: $(cat "$work/update.err")"
rm "$state/backups/staged-$$.part"
[ "$(field "$work/update.json" '["update"]["statusCode"]')" = 0 ] || fail "update: $(cat "$work/update.json")"
backup=$(field "$work/update.json" '["backup"]["file"]')
name=$(basename "$backup")
[[ "$name" =~ ^flash-[0-9]{8}T[0-9]{6}Z-90\.10\.bin$ ]] || fail "backup name $name"
[ "$(dirname "$backup")" = "$state/backups" ] || fail "backup in $(dirname "$backup")"
grep -qF "backed up in $backup" "$work/update.err" || fail "the backup is not announced: $(cat "$work/update.err")"
# What romflash backup reads: the whole readable image, ME left 0xFF.
cmp -s "$backup" "$work/installed.bin" || fail "the backup is not the installed firmware"

# Four more updates (the same release again): the last three backups
# stay, the oldest go, and each removal is named.
made=$(basename "$backup")
for run in 1 2 3 4; do
  romflash update "$work/90.20.cap" --allow-reinstall --json >"$work/again.json" 2>"$work/err" ||
    fail "update $run: $(cat "$work/err")"
  made="$made"$'\n'$(basename "$(field "$work/again.json" '["backup"]["file"]')")
done
grep -qF "removed the older backup $state/backups/$(echo "$made" | sed -n 2p)" "$work/err" ||
  fail "the removal is not announced: $(cat "$work/err")"
kept=$(ls "$state/backups")
[ "$(echo "$kept" | wc -l)" = 3 ] || fail "backups kept: $kept"
! echo "$kept" | grep -qxF "$name" || fail "the oldest backup was not removed: $kept"
# Their names sort in the order they were made (most in the same second).
[ "$(echo "$made" | sort)" = "$made" ] || fail "backup names out of order: $made"
[ "$(echo "$made" | tail -3)" = "$kept" ] || fail "not the newest three kept: $kept"

# --no-backup: none made, and the result says so.
romflash update "$work/90.20.cap" --allow-reinstall --no-backup --json >"$work/nobackup.json" 2>/dev/null || fail "update --no-backup"
[ "$(field "$work/nobackup.json" '["backup"]')" = None ] || fail "--no-backup: $(cat "$work/nobackup.json")"
[ "$(ls "$state/backups")" = "$kept" ] || fail "--no-backup changed the backups"

# A capsule the check refuses: the installed firmware was read back first,
# but no backup is kept and nothing is left behind.
cp "$work/90.20.cap" "$work/refused.cap"
printf 'x' | dd of="$work/refused.cap" bs=1 seek=200000 conv=notrunc 2>/dev/null
status=0; romflash update "$work/refused.cap" --allow-reinstall >/dev/null 2>&1 || status=$?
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
