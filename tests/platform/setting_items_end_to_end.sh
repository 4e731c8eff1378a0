#!/bin/sh
# End to end through the shipped library and the host tool: the setting
# items are listed with the values the board's variables hold, and a value
# stored through one survives a restart of the host and is in the store.
# Usage: setting_items_end_to_end.sh PATH-TO-BOARDTUNE
set -eu
tool=$1
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
board="$state/board"
setup_guid=EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The JSON object of the item with this name, from a listing.
item() {
  printf '%s\n' "$1" | grep -F "\"name\": \"$2\"" || fail "\"$2\" is not listed"
}

list=$("$tool" --board "$board" --create list --json)

# Values as the default board's variables hold them.
item "$list" "CPU C states" | grep -qF '"value": 1, "status": 1}' || fail "CPU C states"
item "$list" "Package C State Limit" | grep -qF '"value": 255, "status": 1}' || fail "Package C State Limit"
item "$list" "ASPM" | grep -qF '"value": 4, "status": 1}' || fail "ASPM"
item "$list" "Hot Plug 6" | grep -qF '"value": 0, "status": 33}' || fail "Hot Plug 6"
item "$list" "AUX1 Fan" | grep -qF '"count": 2' || fail "AUX1 Fan descriptor"
item "$list" "Fast Boot" | grep -qF '"options": ["Disabled", "Auto"], "lowLimit": 0, "highLimit": 0, "value": 0, "status": 33}' \
  || fail "Fast Boot"
item "$list" "Boot mode afer G3" | grep -qF '"options": ["Normal Boot", "Fast Boot"]' || fail "Boot mode afer G3"
# Internal items are created but not registered.
if printf '%s\n' "$list" | grep -qE '"id": "0x(0300FF|03FF|0B24FF)'; then
  fail "an internal item is listed"
fi

"$tool" --board "$board" set "Fast Boot" 1 --store >/dev/null
# A new host process: the library reads the variable afresh.
"$tool" --board "$board" get "Fast Boot" --json | grep -qF '"value": 1, "status": 1}' \
  || fail "Fast Boot after restart"
field=$("$tool" --board "$board" board var get Setup "$setup_guid" 2 1)
[ "$field" = 0x1 ] || fail "Setup byte 2 is $field"
echo "setting items end to end: ok"
