# One ctest test per few GoogleTest suites: `vt_add_test_suites(<target> ENVIRONMENT <list>)`.
#
# Every test program is listed at ctest time (--gtest_list_tests) and each run of VT_SUITES_PER_TEST
# consecutive suites becomes one test that runs the program with --gtest_filter=<A>.*:<B>.*:...,
# named <folder>.<A>+<B>+... A test process of the sanitizer build costs most of a second before its
# first test and after its last (loading, relocation, the application's QApplication, the leak check
# at exit), so a few suites per process instead of one save a fifth of the test run on a small
# machine; a failure still names its suites in ctest and the test in the output. The listing is kept
# beside the program and redone when the program, its settings or the list script are newer.

set(VT_SUITES_PER_TEST 5 CACHE STRING "GoogleTest suites run by one ctest test (one process)")
set(VT_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(vt_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "ENVIRONMENT")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # PARSE_ARGV keeps a quoted list as one value with its semicolons escaped: undo that, so that each
  # variable is set on its own rather than all of them as the value of the first.
  string(REPLACE "\\;" ";" environment "${ARG_ENVIRONMENT}")
  # Tests are named <folder>.<Suite>: test_app's MarketDataServiceStream is app.MarketDataServiceStream.
  string(REGEX REPLACE "^test_" "" prefix ${target})
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(VT_SUITES_EXE [==[$<TARGET_FILE:${target}>]==])
set(VT_SUITES_CMAKE [==[${CMAKE_COMMAND}]==])
set(VT_SUITES_TARGET [==[${target}]==])
set(VT_SUITES_PREFIX [==[${prefix}]==])
set(VT_SUITES_LISTING [==[${listing}]==])
set(VT_SUITES_INCLUDE_FILE [==[${include_file}]==])
set(VT_SUITES_ENVIRONMENT [==[${environment}]==])
set(VT_SUITES_TIMEOUT [==[${ARG_TIMEOUT}]==])
set(VT_SUITES_PER_TEST [==[${VT_SUITES_PER_TEST}]==])
set(VT_SUITES_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${VT_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
