# Helpers for tests, fuzz targets and benchmarks.
include_guard(GLOBAL)

# The only fonts widget tests may draw with (made by testing/ui).
set(TZM_UI_FONTCONFIG_FILE "${PROJECT_BINARY_DIR}/testing/ui/fonts.conf")
# The app's colour emoji font, derived from the system's Noto Color Emoji by tessamir/ (target
# tzm_emoji_font): the program ships it and widget tests draw with it.
set(TZM_EMOJI_FONT_DIR "${PROJECT_BINARY_DIR}/fonts")
set(TZM_EMOJI_FONT "${TZM_EMOJI_FONT_DIR}/NotoColorEmoji.ttf")
set(TZM_EMOJI_FAMILY "Noto Color Emoji Tessamir")

# tzm_add_test(<name> SOURCES <files...> LIBS <targets...> [SERIAL <gtest filter>])
# One GoogleTest binary; its cases are discovered when ctest runs, so building never
# executes a test binary (some need a display or a relay).
function(tzm_add_test name)
  if(NOT TZM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WORKER" "SERIAL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WORKER)
    tzm_uses_worker(${name})
  endif()
  if(TZM_SANITIZE)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/testing/sanitizer_defaults.cpp")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT "tzm_qt_test_main" IN_LIST ARG_LIBS)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(NOT ARG_SERIAL)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    return()
  endif()
  # SERIAL <gtest filter>: the tests it matches measure the program's own latency, which other
  # tests running beside them would distort; CTest runs them alone.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-${ARG_SERIAL}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${ARG_SERIAL}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE)
endfunction()

# tzm_uses_worker(<target>)
# The target starts the program itself as a worker process: TZM_WORKER_PROGRAM names it, and the
# target is built after it.
function(tzm_uses_worker target)
  target_compile_definitions(${target} PRIVATE TZM_WORKER_PROGRAM="$<TARGET_FILE:tessamir>")
  add_dependencies(${target} tessamir)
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

# tzm_add_ui_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest binary of widget tests: its main makes the QApplication (testing/ui), and every
# test runs offscreen at scale 1 with only the fonts testing/ui/fonts.conf admits.
function(tzm_add_ui_test name)
  if(NOT TZM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(TZM_SANITIZE)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/testing/sanitizer_defaults.cpp")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tzm_ui_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen\\;QT_SCALE_FACTOR=1\\;FONTCONFIG_FILE=${TZM_UI_FONTCONFIG_FILE}")
endfunction()
