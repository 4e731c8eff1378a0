#!/bin/sh
# Both libraries on boards serving the iasl-made table sets and this
# machine's own tables, through the corpus runner: every run ends with an
# honest status (no crash, sanitizer report, hang or unmodelled access),
# the sets with a FACS give a global lock that works, the others none.
#   corpus_test.sh RUNNER BIN_DIR SETS_DIR
set -eu
runner=$1 bin=$2 sets=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/machine"
if [ -r /sys/firmware/acpi/tables/FACP ]; then
  ln -s /sys/firmware/acpi/tables "$work/machine/this-machine"
else
  echo "skipped: this machine's tables (no readable /sys/firmware/acpi/tables/FACP)"
fi
dirs=
[ -d "$sets" ] && dirs=$sets || echo "skipped: the iasl-made sets ($sets not made: is iasl installed?)"
[ -e "$work/machine/this-machine" ] && dirs="$dirs $work/machine"
[ -n "$dirs" ] || exit 77

status=0
# shellcheck disable=SC2086
ACPI_CORPUS_BUILDS=$bin "$runner" $dirs >"$work/table" 2>"$work/errors" || status=$?
cat "$work/table"
[ $status -eq 0 ] || { cat "$work/errors"; echo "FAIL: the runner saw problems (exit $status)"; exit 1; }

fail=0
expect() {  # NAME FIELD VALUE
  line=$(grep "^$1 " "$work/table" || true)
  [ -n "$line" ] || { [ "$1" = this-machine ] || { echo "FAIL: no line for $1"; fail=1; }; return 0; }
  value=$(echo "$line" | awk -v f="$2" '{ print $f }')
  [ "$value" = "$3" ] || { echo "FAIL: $1: column $2 is $value, expected $3"; fail=1; }
}
has() {  # NAME TEXT
  line=$(grep "^$1 " "$work/table" || true)
  [ -z "$line" ] || echo "$line" | grep -q -- "$2" || { echo "FAIL: $1: no \"$2\" in: $line"; fail=1; }
}
boardtune=0
[ -x "$bin/boardtune" ] && boardtune=1
for set in fadt-rev1 fadt-rev2 fadt-rev5 fadt-rev6 facs-x-only dsdt-large malformed rsdt-absent-entries this-machine; do
  [ -d "$sets/$set" ] || [ $set = this-machine ] || { echo "FAIL: set $set was not made"; fail=1; continue; }
  has $set ' ok$'
  # No firmware answers behind foreign tables: the update library refuses.
  has $set 'precheck[0-9]*=1 '
  has $set 'check[0-9]*=1:0x8000'
  if [ $boardtune = 1 ]; then
    has $set 'list32=0 '
    case $set in
      rsdt-absent-entries|this-machine) expect $set 3 absent ;;
      *) expect $set 3 works ;;
    esac
  fi
done
has this-machine 'FACP'

# The host tool names the cause of an item's -1 on tables without a FACS.
if [ $boardtune = 1 ] && [ -d "$sets/rsdt-absent-entries" ]; then
  export BOARDSIM_STATE="$work/host-board"
  "$bin/romflash" info >/dev/null 2>&1
  echo "acpi.tables = $sets/rsdt-absent-entries" >>"$BOARDSIM_STATE/board.conf"
  rc=0
  BOARDSIM_STRICT=1 "$bin/boardtune" get 'CPU Load-line Calibration' >/dev/null 2>"$work/get.err" || rc=$?
  [ $rc -eq 1 ] || { echo "FAIL: get of a lock item on tables without a FACS exited $rc"; fail=1; }
  grep -q "cause: the board's ACPI tables give no global lock: the FADT names no FACS" "$work/get.err" ||
    { cat "$work/get.err"; echo "FAIL: no cause for the -1"; fail=1; }
  BOARDSIM_STRICT=1 "$bin/boardtune" list >/dev/null 2>"$work/list.err" || { echo "FAIL: list"; fail=1; }
  grep -q 'note: no ACPI global lock (the FADT names no FACS)' "$work/list.err" ||
    { cat "$work/list.err"; echo "FAIL: list gives no note of the missing lock"; fail=1; }
fi
has rsdt-absent-entries 'FACP,DSDT'
[ $fail -eq 0 ] && echo "PASS"
exit $fail
