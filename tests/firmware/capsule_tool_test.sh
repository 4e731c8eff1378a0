#!/usr/bin/env bash
# The capsule tool as a user runs it: a key pair made and installed as the
# board's trusted key, a capsule made from an image and checked, a damaged
# capsule refused, and nothing overwritten or accepted that should not be.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/state" && echo "boardsim-state 1" > "$work/state/format"
"$tool" keygen "$work/key.pem" --state "$work/state" >/dev/null
[ -f "$work/state/trusted-key.pem" ] || fail "the public key was not installed"
[ "$(stat -c %a "$work/key.pem")" = 600 ] || fail "the private key is readable by others"
grep -q "BEGIN PUBLIC KEY" "$work/state/trusted-key.pem" || fail "not a PEM public key"
cp "$work/key.pem" "$work/key.before"
if "$tool" keygen "$work/key.pem" 2>"$work/err"; then fail "an existing private key was overwritten"; fi
cmp -s "$work/key.pem" "$work/key.before" || fail "the private key changed"
grep -q "not overwritten" "$work/err" || fail "no reason given: $(cat "$work/err")"
if "$tool" keygen "$work/other.pem" --state "$work/nostate" 2>/dev/null; then fail "keygen into a non-state directory"; fi
[ ! -e "$work/other.pem" ] || fail "a key was written although the state directory was wrong"

head -c 16777216 /dev/zero | tr '\0' '\377' > "$work/image.bin"
"$tool" make "$work/image.bin" "$work/update.cap" --key "$work/key.pem" >/dev/null
[ "$(stat -c %s "$work/update.cap")" = 16781312 ] || fail "capsule size"
"$tool" verify "$work/update.cap" --state "$work/state" >/dev/null || fail "own capsule refused"

printf 'x' | dd of="$work/update.cap" bs=1 seek=100000 conv=notrunc 2>/dev/null
if "$tool" verify "$work/update.cap" --state "$work/state" 2>/dev/null; then fail "altered capsule accepted"; fi
"$tool" sign "$work/update.cap" --key "$work/key.pem" >/dev/null
"$tool" verify "$work/update.cap" --state "$work/state" >/dev/null || fail "signed again, still refused"

head -c 1000 /dev/zero > "$work/short.bin"
if "$tool" make "$work/short.bin" "$work/short.cap" --key "$work/key.pem" 2>"$work/err"; then fail "short image accepted"; fi
grep -q "16777216" "$work/err" || fail "no reason given: $(cat "$work/err")"
if "$tool" make "$work/image.bin" "$work/x.cap" 2>/dev/null; then fail "make without a key"; fi
[ "$("$tool" >/dev/null 2>&1; echo $?)" = 2 ] || fail "no arguments is a usage error"
echo "capsule tool: ok"
