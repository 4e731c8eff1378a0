# What `cmake --install` puts where a user's PATH and man find it: the tools
# and the libraries they load stay together in one folder (they find each
# other beside themselves), with the tools linked into the bin folder; the
# man pages and the bash completion are written at build time from the
# built tools' own help. Linux flavours only.
if(BOARD_PE)
  return()
endif()
include(GNUInstallDirs)
set(BOARD_TOOL_DIR ${CMAKE_INSTALL_LIBDIR}/boardsupport)

set(BOARD_INSTALLED_TARGETS)
foreach(target boardtune romflash boardsim hwac kernel32 itemhub boardtune32 romflash32 romflash64)
  if(TARGET ${target})
    list(APPEND BOARD_INSTALLED_TARGETS ${target})
  endif()
endforeach()
install(TARGETS ${BOARD_INSTALLED_TARGETS}
  RUNTIME DESTINATION ${BOARD_TOOL_DIR}
  LIBRARY DESTINATION ${BOARD_TOOL_DIR})
# The default board's flash starts from the installed image, found beside
# the board library; the next release is there to update to.
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/boardsim-default-flash.bin
              ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/firmware-90.20.bin
        DESTINATION ${BOARD_TOOL_DIR})
file(RELATIVE_PATH BOARD_TOOL_LINK /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${BOARD_TOOL_DIR})
foreach(tool boardtune romflash)
  if(TARGET ${tool})
    install(CODE "
      set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${bin}\")
      file(CREATE_LINK \"${BOARD_TOOL_LINK}/${tool}\" \"\${bin}/${tool}\" SYMBOLIC)
      message(STATUS \"Installing: \${bin}/${tool} -> ${BOARD_TOOL_LINK}/${tool}\")")
  endif()
endforeach()

# The sanitizer flavours would report the short runs of the tools at build
# time as their own findings; their pages are the same as the plain ones.
if(BOARD_SANITIZE)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TOOL_DOCS ${PROJECT_SOURCE_DIR}/cmake/tool_docs.py)
set(DOCS_DIR ${CMAKE_BINARY_DIR}/share)
set(DOCS_OUTPUTS)
if(TARGET boardtune)
  add_custom_command(OUTPUT ${DOCS_DIR}/boardtune.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOCS_DIR}
    COMMAND ${Python3_EXECUTABLE} ${TOOL_DOCS} man $<TARGET_FILE:boardtune> ${DOCS_DIR}/boardtune.1
            list get set log power sensors run profile board
    DEPENDS boardtune ${TOOL_DOCS}
    COMMENT "Writing boardtune(1) from its help"
    VERBATIM)
  add_custom_command(OUTPUT ${DOCS_DIR}/boardtune.bash
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOCS_DIR}
    COMMAND ${Python3_EXECUTABLE} ${TOOL_DOCS} completion $<TARGET_FILE:boardtune> $<TARGET_FILE:romflash>
            ${DOCS_DIR}/boardtune.bash
    DEPENDS boardtune boardtune32 romflash firmware_images ${TOOL_DOCS}
    COMMENT "Writing the bash completion from the tools' help and the registered items"
    VERBATIM)
  list(APPEND DOCS_OUTPUTS ${DOCS_DIR}/boardtune.1 ${DOCS_DIR}/boardtune.bash)
  install(FILES ${DOCS_DIR}/boardtune.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(COMPLETIONS ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${DOCS_DIR}/boardtune.bash DESTINATION ${COMPLETIONS} RENAME boardtune)
  # bash-completion loads a command's file by its name: romflash's is the same file.
  install(CODE "
    set(completions \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${COMPLETIONS}\")
    file(CREATE_LINK boardtune \"\${completions}/romflash\" SYMBOLIC)")
endif()
if(TARGET romflash)
  add_custom_command(OUTPUT ${DOCS_DIR}/romflash.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOCS_DIR}
    COMMAND ${Python3_EXECUTABLE} ${TOOL_DOCS} man $<TARGET_FILE:romflash> ${DOCS_DIR}/romflash.1
            info precheck check update backup mkcapsule sign verify keygen
    DEPENDS romflash ${TOOL_DOCS}
    COMMENT "Writing romflash(1) from its help"
    VERBATIM)
  list(APPEND DOCS_OUTPUTS ${DOCS_DIR}/romflash.1)
  install(FILES ${DOCS_DIR}/romflash.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_target(tool_docs ALL DEPENDS ${DOCS_OUTPUTS})
