# Run by ctest (through the include file of vt_add_test_suites): declares one test per few suites of
# one test program, from a listing that is made again whenever the program, its settings (the include
# file) or this script are newer than it.

if(NOT EXISTS "${VT_SUITES_EXE}")
  add_test("${VT_SUITES_TARGET}_NOT_BUILT" "${VT_SUITES_EXE}")
  return()
endif()

if(NOT EXISTS "${VT_SUITES_LISTING}" OR "${VT_SUITES_EXE}" IS_NEWER_THAN "${VT_SUITES_LISTING}" OR
   "${VT_SUITES_INCLUDE_FILE}" IS_NEWER_THAN "${VT_SUITES_LISTING}" OR
   "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${VT_SUITES_LISTING}")
  execute_process(
    COMMAND "${VT_SUITES_CMAKE}" -E env ${VT_SUITES_ENVIRONMENT} "${VT_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${VT_SUITES_WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    # A program that cannot list its tests fails as one test, with what it said.
    file(REMOVE "${VT_SUITES_LISTING}")
    string(REPLACE "\n" " " errors "${errors}")
    add_test("${VT_SUITES_TARGET}_LISTING_FAILED" "${VT_SUITES_CMAKE}" -E echo
      "${VT_SUITES_EXE} --gtest_list_tests failed (${status}): ${errors}")
    set_tests_properties("${VT_SUITES_TARGET}_LISTING_FAILED" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  set(group "")
  # Consecutive suites (as the program lists them: mostly one source file's, on the same fixtures)
  # share a test process, VT_SUITES_PER_TEST at a time.
  macro(vt_add_suite_group)
    if(group)
      list(JOIN group "+" joined)
      list(JOIN group ".*:" filter)
      set(name "${VT_SUITES_PREFIX}.${joined}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${VT_SUITES_EXE}]==] [==[--gtest_filter=${filter}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES\n"
        "  WORKING_DIRECTORY [==[${VT_SUITES_WORKING_DIRECTORY}]==]\n"
        "  TIMEOUT ${VT_SUITES_TIMEOUT}\n"
        "  ENVIRONMENT [==[${VT_SUITES_ENVIRONMENT}]==])\n")
      set(group "")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ...");
    # the tests under them are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      list(APPEND group "${CMAKE_MATCH_1}")
      list(LENGTH group size)
      if(size GREATER_EQUAL VT_SUITES_PER_TEST)
        vt_add_suite_group()
      endif()
    endif()
  endforeach()
  vt_add_suite_group()
  file(WRITE "${VT_SUITES_LISTING}" "${script}")
endif()
include("${VT_SUITES_LISTING}")
