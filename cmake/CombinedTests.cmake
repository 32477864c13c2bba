# Test programs compiled a few sources at a time (VT_TEST_BATCH, 0 for one unit per source).
#
# A test source spends most of its compile on what it shares with its neighbours: the fixture
# headers, GoogleTest's and the loopback servers' templates, and the inline code of the application
# headers that each unit emits again at -O0. One unit that includes a few neighbouring sources pays
# for that once. Sources are taken in name order, so that a unit holds one family of tests (their
# fixtures in common), and only sources with the same compile options share a unit (the sanitizer
# build gives coroutine units a lighter UBSan set than the others). Each source keeps its own file
# name and lines in failures and sanitizer reports.
#
# The sources of one unit share their file-local names (in an unnamed namespace). combine_tests.py keeps
# apart the sources whose helper functions could be mistaken for each other's; two types, aliases or
# constants of one name but different meaning the compiler reports as a redefinition, and one of them
# needs a more specific name. Headers are not read: a test header must not open a namespace that hides
# one the sources name unqualified (a veltrane::testing once hid GoogleTest's `testing` from every
# source combined after a user of that header).

set(VT_TEST_BATCH 8 CACHE STRING "Test sources compiled as one unit (0: each on its own)")
set(VT_COMBINE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/combine_tests.py)

function(vt_combine_test_sources)
  if(NOT VT_TEST_BATCH GREATER 1)
    return()
  endif()
  vt_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    if(NOT target MATCHES "^test_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(kept)
    set(keys)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      if(NOT path MATCHES "Tests\\.cpp$")
        list(APPEND kept ${source})
        continue()
      endif()
      get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      get_property(definitions SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_DEFINITIONS)
      string(MD5 key "${options}|${definitions}")
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set(options_${key} "${options}")
        set(definitions_${key} "${definitions}")
        set(members_${key})
      endif()
      list(APPEND members_${key} ${path})
    endforeach()
    set(index 0)
    foreach(key ${keys})
      list(SORT members_${key})
      # The groups follow the sources' text (the functions they define and call): edited, they are
      # grouped again.
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${VT_COMBINE_SCRIPT} ${members_${key}})
      vt_python_lines(units "Grouping the sources of ${target} failed" ${VT_COMBINE_SCRIPT} ${PROJECT_SOURCE_DIR}
        ${binary_dir}/combined/${target}_${index}_ ${VT_TEST_BATCH} ${members_${key}})
      math(EXPR index "${index} + 1")
      foreach(unit ${units})
        if(options_${key})
          set_property(SOURCE ${unit} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS "${options_${key}}")
        endif()
        if(definitions_${key})
          set_property(SOURCE ${unit} TARGET_DIRECTORY ${target} PROPERTY COMPILE_DEFINITIONS "${definitions_${key}}")
        endif()
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          # GCC counts an included source as a header and warns when a file-local type of it sits in
          # a coroutine frame or another template's fields; in a combined unit every source is included.
          set_property(SOURCE ${unit} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
        endif()
        list(APPEND kept ${unit})
      endforeach()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  endforeach()
endfunction()
