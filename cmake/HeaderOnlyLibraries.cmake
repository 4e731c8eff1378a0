# The header-only libraries of the tools, from Debian's packages
# (libcli11-dev, nlohmann-json3-dev): interface targets `cli11` and
# `nlohmann_json`. The cross compilers must not see the rest of the build
# machine's /usr/include, so each flavour includes a folder of its own that
# holds only links to the two header trees.
set(HEADER_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/header-only)
foreach(tree CLI nlohmann)
  if(NOT EXISTS /usr/include/${tree})
    message(FATAL_ERROR "/usr/include/${tree} not found: install libcli11-dev and nlohmann-json3-dev "
                        "(scripts/setup-debian.sh)")
  endif()
  file(MAKE_DIRECTORY ${HEADER_ONLY_INCLUDE})
  file(CREATE_LINK /usr/include/${tree} ${HEADER_ONLY_INCLUDE}/${tree} SYMBOLIC)
endforeach()
add_library(cli11 INTERFACE)
target_include_directories(cli11 SYSTEM INTERFACE ${HEADER_ONLY_INCLUDE})
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${HEADER_ONLY_INCLUDE})
