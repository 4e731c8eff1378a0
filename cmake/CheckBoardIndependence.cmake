# Fails when a source of the virtual board (sim/) includes a header of the
# product libraries or of the host: the board defines its own register maps
# and wire formats, so that it meets the product only in bytes and a layout
# fault on either side shows in tests; when a device includes the bench's
# headers; and when the hwac stand-in or the kernel32 shim includes more of
# the board than its bus. Run at every build of the board
# (cmake -DSOURCE_DIR=... -P CheckBoardIndependence.cmake).

# Appends to `out` a line for each include of `sources` that matches
# `pattern` and not `allowed` (empty: nothing is allowed), with `note`.
function(find_includes out sources pattern allowed note)
  set(found ${${out}})
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${pattern}")
    foreach(line ${lines})
      if(allowed AND line MATCHES "${allowed}")
        continue()
      endif()
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      string(STRIP "${line}" line)
      list(APPEND found "  ${name}: ${line}${note}")
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE board_sources
  ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/sim/*.cpp ${SOURCE_DIR}/sim/*.c ${SOURCE_DIR}/sim/*.asl)
set(offenders)
find_includes(offenders "${board_sources}" "(platform|itemcore|items|romflash|debuglog|host)/" "" "")
# Devices see the board through the doors of sim/device.h; the whole Board
# (sim/board.h) and the board's insides (sim/core) are the bench's.
file(GLOB_RECURSE device_sources
  ${SOURCE_DIR}/sim/devices/*.h ${SOURCE_DIR}/sim/devices/*.cpp
  ${SOURCE_DIR}/sim/firmware/*.h ${SOURCE_DIR}/sim/firmware/*.cpp)
find_includes(offenders "${device_sources}" "sim/(board\\.h|core/)" "" " (a device includes sim/device.h)")
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR
    "The virtual board must not include product or host headers (define the layout in sim/ instead), nor its devices the bench's:\n${text}")
endif()

# The hwac stand-in and the kernel32 shim reach the board through its bus
# alone (sim/bus.h), not through the devices' view of it.
file(GLOB stand_in_sources ${SOURCE_DIR}/sim/hwac/*.cpp ${SOURCE_DIR}/sim/kernel32/*.cpp)
set(offenders)
find_includes(offenders "${stand_in_sources}" "sim/" "[<\"]sim/bus\\.h[>\"]" "")
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "The hwac stand-in and the kernel32 shim include only sim/bus.h of the board:\n${text}")
endif()
