# Helpers for tests, fuzz targets and benchmarks.
include_guard(GLOBAL)

# tzm_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary; its cases are discovered when ctest runs, so building never
# executes a test binary (some need a display or a relay).
function(tzm_add_test name)
  if(NOT TZM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(TZM_SANITIZE)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/testing/sanitizer_defaults.cpp")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT "tzm_qt_test_main" IN_LIST ARG_LIBS AND NOT "tzm_qt_gui_test_main" IN_LIST ARG_LIBS)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tzm_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(tzm_add_fuzzer name)
  if(NOT TZM_BUILD_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

include(GoogleTest)
