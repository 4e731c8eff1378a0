# boardtune32: the item library (i386). Each product folder defines an object
# library (itemcore_objects, platform_objects, items_objects); the shipped
# library is made of all of them (and the debug log, debuglog_objects) plus the entry point, and the unit-test
# library boardtune32_units of the same objects without the entry point.
set(BOARDTUNE32_OBJECT_LIBRARIES)
foreach(objects debuglog_objects itemcore_objects platform_objects items_objects)
  if(TARGET ${objects})
    list(APPEND BOARDTUNE32_OBJECT_LIBRARIES $<TARGET_OBJECTS:${objects}>)
  endif()
endforeach()

# The platform the library links against: hwac and itemhub, and on Linux the
# kernel32 shim (Windows has the real kernel32, and advapi32 for the
# security descriptor of the named mutexes; the shim answers both).
set(BOARDTUNE32_PLATFORM_LIBRARIES hwac itemhub)
if(NOT BOARD_PE)
  list(APPEND BOARDTUNE32_PLATFORM_LIBRARIES kernel32)
else()
  list(APPEND BOARDTUNE32_PLATFORM_LIBRARIES advapi32)
endif()

add_library(boardtune32 SHARED
  ${PROJECT_SOURCE_DIR}/itemcore/entry.cpp
  ${BOARDTUNE32_OBJECT_LIBRARIES})
board_product_library(boardtune32)
target_link_libraries(boardtune32 PRIVATE ${BOARDTUNE32_PLATFORM_LIBRARIES})
if(BOARD_PE)
  # main, mainA and mainW are the only exports.
  target_sources(boardtune32 PRIVATE ${PROJECT_SOURCE_DIR}/itemcore/boardtune32.def)
  # DllMain is the loader's entry point itself: the C runtime's DLL start-up
  # would allocate its exit-handler table under the loader lock, and the
  # library has no static constructors or exit handlers for it to run. Nor
  # is there a run-time relocator, so a data import that would need one
  # fails at link time.
  target_link_options(boardtune32 PRIVATE -nostartfiles -Wl,-e,_DllMain@12
                      -Wl,--disable-runtime-pseudo-reloc)
else()
  # Only main, mainA and mainW are exported; calls inside the library bind
  # locally (mainA/mainW reach our main, never a host's). The ELF entry
  # address is the entry function so that tests can call it with any reason.
  target_link_options(boardtune32 PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/itemcore/exports.map
    -Wl,-Bsymbolic -Wl,-e,BoardtuneEntry)
  set_target_properties(boardtune32 PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/itemcore/exports.map)
endif()

# Unit-test library: the same objects without the entry point, for tests of
# the classes, formatter and pool.
add_library(boardtune32_units STATIC ${BOARDTUNE32_OBJECT_LIBRARIES})
set_target_properties(boardtune32_units PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(boardtune32_units PUBLIC ${PROJECT_SOURCE_DIR})
# The item classes have no RTTI; code that derives from them (test doubles)
# must not ask for typeinfo of their bases either.
target_compile_options(boardtune32_units INTERFACE -fno-rtti)

# The host tool loads the library at run time; build it along.
if(TARGET boardtune)
  add_dependencies(boardtune boardtune32)
endif()
