#!/bin/sh
# Makes ACPI table sets with iasl, one directory each under OUT, in the
# shapes real firmware publishes: FADT revisions 1, 2, 5 and 6, a FACS
# named only by the 64-bit field, a DSDT larger than 256 KiB, an RSDT whose
# entries name tables that are not there, and tables cut short or with a
# wrong checksum. Some sets use acpixtract's file names (facp.dat), the
# others the names Linux shows under /sys/firmware/acpi/tables (FACP).
#   make_table_sets.sh OUT
set -eu
out=${1:?usage: make_table_sets.sh OUT}
command -v iasl >/dev/null || { echo "make_table_sets.sh: iasl is not installed (acpica-tools)" >&2; exit 77; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
iasl -T FACP >/dev/null 2>&1
iasl -T FACS >/dev/null 2>&1
iasl -T RSDT >/dev/null 2>&1
[ -s facp.asl ] && [ -s facs.asl ] && [ -s rsdt.asl ] || { echo "make_table_sets.sh: iasl -T made no templates" >&2; exit 1; }

compile() {  # SOURCE.asl -> SOURCE.aml
  iasl -p "${1%.asl}" "$1" >"$1.log" 2>&1 || { cat "$1.log" >&2; exit 1; }
}

# fadt REVISION FACS32 FACS64 PM1A SMI OUT: a FADT of the template with
# the FACS, DSDT, SMI port and PM1a event block set (the board points the
# FACS and DSDT fields at where it places those tables).
fadt() {
  revision=$1 facs32=$2 facs64=$3 pm1a=$4 smi=$5 target=$6
  sed -e "s/^\(\[0001\] *Revision :\).*/\1 $revision/" \
      -e "s/^\(\[0004\] *FACS Address :\).*/\1 $facs32/" \
      -e "s/^\(\[0008\] *FACS Address :\).*/\1 $facs64/" \
      -e "s/^\(\[0004\] *DSDT Address :\).*/\1 7FF04000/" \
      -e "s/^\(\[0008\] *DSDT Address :\).*/\1 000000007FF04000/" \
      -e "s/^\(\[0004\] *SMI Command Port :\).*/\1 $smi/" \
      -e "s/^\(\[0004\] *PM1A Event Block Address :\).*/\1 $pm1a/" \
      -e "s/^\(\[0004\] *PM1A Control Block Address :\).*/\1 00000000/" \
      -e "s/^\(\[0004\] *PM2 Control Block Address :\).*/\1 00000000/" \
      -e "s/^\(\[0004\] *PM Timer Block Address :\).*/\1 00000000/" \
      -e "s/^\(\[0004\] *GPE0 Block Address :\).*/\1 00000000/" \
      facp.asl >fadt.asl
  if [ "$revision" = 02 ]; then
    # Revision 2 ends after the reset register's value and three reserved bytes.
    sed -e '/ARM Flags/,$d' fadt.asl >fadt2.asl
    printf '[0001] Reserved : 00\n[0002] Reserved : 0000\n' >>fadt2.asl
    mv fadt2.asl fadt.asl
  fi
  compile fadt.asl
  cp fadt.aml "$target"
}

facs() { compile facs.asl; cp facs.aml "$1"; }

# dsdt OUT [STRINGS [NAME VALUE]...]: a DSDT with that many strings of
# 4000 bytes, then Name objects holding 32-bit constants.
dsdt() {
  target=$1 strings=${2:-1}
  shift; [ $# -gt 0 ] && shift
  text=$(head -c 4000 /dev/zero | tr '\0' 'Z')
  {
    echo 'DefinitionBlock ("", "DSDT", 2, "TSTOEM", "TABLES", 1) {'
    i=0
    while [ "$i" -lt "$strings" ]; do printf '  Name (S%03d, "%s")\n' "$i" "$text"; i=$((i + 1)); done
    while [ $# -ge 2 ]; do printf '  Name (%s, 0x%s)\n' "$1" "$2"; shift 2; done
    echo '}'
  } >dsdt.asl
  compile dsdt.asl
  cp dsdt.aml "$target"
}

# rsdt ENTRIES OUT: an RSDT of the template listing ENTRIES tables at
# addresses of the firmware's (the board lists the tables it was given).
rsdt() {
  {
    sed -n '1,/Asl Compiler Revision/p' rsdt.asl
    i=0
    while [ "$i" -lt "$1" ]; do printf '[0004] ACPI Table Address %d : %08X\n' "$i" $((0x7FF10000 + 0x100 * i)); i=$((i + 1)); done
  } >rsdt2.asl
  compile rsdt2.asl
  cp rsdt2.aml "$2"
}

set_dir() { rm -rf "${out:?}/$1"; mkdir -p "$out/$1"; echo "$out/$1"; }

d=$(set_dir fadt-rev1);  fadt 01 7FF03000 0 00001800 000000B2 "$d/facp.dat"; facs "$d/facs.dat"; dsdt "$d/dsdt.dat"
d=$(set_dir fadt-rev2);  fadt 02 7FF03000 0 00001800 000000B2 "$d/FACP"; facs "$d/FACS"; dsdt "$d/DSDT"
d=$(set_dir fadt-rev5);  fadt 05 7FF03000 000000007FF03000 00000400 000000B2 "$d/facp.dat"; facs "$d/facs.dat"; dsdt "$d/dsdt.dat"
d=$(set_dir fadt-rev6);  fadt 06 7FF03000 000000007FF03000 00001800 000000B2 "$d/FACP"; facs "$d/FACS"; dsdt "$d/DSDT"
d=$(set_dir facs-x-only); fadt 06 00000000 000000007FF03000 00001800 000000B2 "$d/facp.dat"; facs "$d/facs.dat"; dsdt "$d/dsdt.dat"
# The firmware's buffers named beyond 256 KiB, at memory the board does not have.
d=$(set_dir dsdt-large); fadt 06 7FF03000 0 00001800 000000B2 "$d/facp.dat"; facs "$d/facs.dat"
dsdt "$d/dsdt.dat" 75 ASFH 6F000000 ANVM 6F001000 RAMB 6F002000
d=$(set_dir rsdt-absent-entries); fadt 05 00000000 0 00000000 00000000 "$d/facp.dat"; dsdt "$d/dsdt.dat"; rsdt 6 "$d/rsdt.dat"
# Cut short, longer than its length, a wrong checksum.
d=$(set_dir malformed); fadt 06 7FF03000 0 00001800 000000B2 "$work/whole"; facs "$d/FACS"
head -c 200 "$work/whole" >"$d/FACP"
dsdt "$work/dsdt"; cat "$work/dsdt" >"$d/DSDT"; printf 'tail' >>"$d/DSDT"
cp "$d/FACS" "$d/SSDT1"; printf 'SSDT' | dd of="$d/SSDT1" conv=notrunc 2>/dev/null
ls "$out"
