#!/bin/sh
# Both firmware images parse cleanly with UEFIExtract: exit status 0, no
# message, and the report shows the descriptor, the ME and BIOS regions and
# the volumes of the regions the update library programs at their offsets.
# Usage: parse_images.sh UEFIEXTRACT INSTALLED UPDATE
set -eu
tool=$1
shift
command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool not found (install uefitool-cli: scripts/setup-debian.sh)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for image in "$@"; do
  cp "$image" "$work/image.bin"
  messages=$(cd "$work" && "$tool" image.bin report 2>&1) || { echo "FAIL: $image: exit status $?: $messages"; exit 1; }
  [ -z "$messages" ] || { echo "FAIL: $image: $messages"; exit 1; }
  report="$work/image.bin.report.txt"
  for line in "Region          | Descriptor            | 00000000" \
              "Region          | ME                    | 00001000" \
              "Region          | BIOS                  | 00500000" \
              "CPD partition   | Manifest" \
              "Volume          | NVRAM                 | 00500000" \
              "Volume          | NVRAM                 | 00530000"; do
    grep -qF "$line" "$report" || { echo "FAIL: $image: no \"$line\" in the report"; exit 1; }
  done
  for offset in 006A0000 006E0000 00CC0000 00CD0000 00D90000 00E10000 00EF0000 00F00000 00590000; do
    grep -qE "^ Volume +\| FFSv2 +\| $offset " "$report" || { echo "FAIL: $image: no volume at $offset"; exit 1; }
  done
  grep -qF "4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD" "$report" || { echo "FAIL: $image: no identity file"; exit 1; }
  grep -qF "SecMain" "$report" || { echo "FAIL: $image: no reset-vector volume"; exit 1; }
  rm -f "$report"
done
echo "both images parse: $*"
