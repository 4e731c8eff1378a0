# Flags for product code (boardtune32, romflash32/64): no exceptions, no RTTI,
# no thread-safe statics (no locks under the loader lock), warnings as errors
# (with implicit narrowing and sign changes, shadowed names and casts that
# raise the alignment among them), and nothing exported that is not marked.
set(PRODUCT_COMPILE_OPTIONS
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fvisibility=hidden -fvisibility-inlines-hidden
  -Wall -Wextra -Werror -Wno-unused-parameter
  -Wconversion -Wsign-conversion -Wshadow -Wcast-align=strict
  -O2)

# Product libraries link with the C driver so that libstdc++ is never pulled
# in; an undefined reference is a link error. CMake still names the C++
# run-time libraries (-lstdc++ -lm) for the C++ objects; --as-needed keeps
# them out of the library unless a symbol of theirs is used (which the
# symbol check then reports). Debian's driver links so by default, but not
# with -fsanitize (the sanitizer flavours); the sanitizer runtimes it adds
# stay needed either way.
function(board_product_library target)
  target_compile_options(${target} PRIVATE ${PRODUCT_COMPILE_OPTIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  if(BOARD_PE)
    target_link_options(${target} PRIVATE -static-libgcc -Wl,--no-undefined)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs -Wl,--as-needed)
  endif()
endfunction()

# Object libraries that go into a product library get the same flags.
function(board_product_objects target)
  target_compile_options(${target} PRIVATE ${PRODUCT_COMPILE_OPTIONS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Flags for our stand-ins, tools and tests (ordinary C++).
set(SUPPORT_COMPILE_OPTIONS -Wall -Wextra -Werror -Wno-unused-parameter)
