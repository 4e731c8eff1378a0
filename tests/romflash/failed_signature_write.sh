#!/usr/bin/env bash
# The romflash tool on a board whose firmware refuses the update's last
# write, the user volume's signature: the update must end with exit status
# 1 and the verification failure, not with success.
# Usage: failed_signature_write.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state="$work/state"
fail() { echo "FAILED: $*"; exit 1; }
field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' "$@"; }

"$bin/romflash" --board "$state" info >/dev/null
"$bin/romflash" --board "$state" keygen "$work/dev.pem" >/dev/null
"$bin/romflash" mkcapsule "$bin/firmware-90.20.bin" "$work/90.20.cap" --key "$work/dev.pem" >/dev/null
echo "flash.failing_writes = 416" >>"$state/board.conf"
status=0
"$bin/romflash" --board "$state" --json update "$work/90.20.cap" >"$work/update.json" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "exit $status: $(cat "$work/update.json")"
[ "$(field "$work/update.json" '["update"]["status"]')" = 0x80000030 ] || fail "status: $(cat "$work/update.json")"
[ "$(field "$work/update.json" '["update"]["message"]')" = "Flash verification failed." ] || fail "message: $(cat "$work/update.json")"
python3 -c 'import sys; f=open(sys.argv[1],"rb").read(); sys.exit(f[0x6A0028:0x6A002C]!=b"\xff"*4)' "$state/flash.bin" ||
  fail "the signature is not left erased"
echo "failed signature write ok"
