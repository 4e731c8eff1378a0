# The sanitizer flavours (linux-i386-asan, linux-x64-asan): everything of the
# flavour -- product libraries, stand-ins, tools, tests and GoogleTest -- is
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and the first
# report ends the program (no recovery). The product libraries keep their C
# driver link with -z defs: the driver adds the shared sanitizer runtimes
# (libasan, libubsan) to every link that names -fsanitize, so the runtime's
# symbols resolve there.
option(BOARD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NOT BOARD_SANITIZE)
  return()
endif()
if(BOARD_PE)
  message(FATAL_ERROR "BOARD_SANITIZE: the sanitizers are for the Linux flavours only")
endif()
set(BOARD_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${BOARD_SANITIZER_FLAGS} -fno-omit-frame-pointer)
add_link_options(${BOARD_SANITIZER_FLAGS})
message(STATUS "Sanitizers: address, undefined")
