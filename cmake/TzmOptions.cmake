# Warnings, sanitizers and linker choices shared by every target.

add_compile_options(-Wall -Wextra -Wpedantic)
if(TZM_WERROR)
  add_compile_options(-Werror)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # lld links the sanitizer builds several times faster than bfd.
  add_link_options(-fuse-ld=lld)
endif()

if(TZM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Keep sanitizer builds quick enough to run the whole suite in CI, and small enough for its
  # disk: a hundred test programs each carry the core, and full debug info made them ~12 GB.
  # Line tables keep file:line in sanitizer reports and backtraces.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-O1 -gline-tables-only)
  endif()
endif()

if(TZM_SANITIZE_THREAD)
  if(TZM_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer: pick one")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-O1)
  endif()
endif()

if(TZM_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Instrument every library for coverage; only the fuzz mains link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# tzm_build_tool(<target>)
# A program the build itself runs (the icon maker) is compiled and linked without sanitizers:
# their reports about the libraries it calls (ThreadSanitizer's about races inside Qt's pool
# threads) end it with a failure and the build with it.
function(tzm_build_tool target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_property(TARGET ${target} PROPERTY ${property} "${options}")
    endif()
  endforeach()
endfunction()
