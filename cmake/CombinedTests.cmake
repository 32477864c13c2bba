# Test programs and the two libraries compiled a few sources at a time (VT_TEST_BATCH and
# VT_LIBRARY_BATCH, 0 for one unit per source).
#
# A test source spends most of its compile on what it shares with its neighbours: the fixture headers,
# GoogleTest's and the loopback servers' templates, and the inline code of the application headers that
# each unit emits again at -O0. One unit that includes a few neighbouring sources pays for that once.
# The libraries' sources likewise share most of their text (Qt's, Asio's and the core's headers and the
# templates they instantiate), and a unit of a few of them pays for that once too. Sources are taken in
# name order, so that a unit holds one family (their headers in common), and only sources with the same
# compile options share a unit (the sanitizer build gives coroutine units a lighter UBSan set than the
# others); a source with include folders, flags or a precompiled-header choice of its own stays alone.
# Each source keeps its own file name and lines in failures, logs and sanitizer reports.
#
# The sources of one unit share their file-local names (in an unnamed namespace). combine_tests.py keeps
# apart the sources whose helper functions could be mistaken for each other's; two types, aliases or
# constants of one name but different meaning the compiler reports as a redefinition, and one of them
# needs a more specific name. Headers are not read: a test header must not open a namespace that hides
# one the sources name unqualified (a veltrane::testing once hid GoogleTest's `testing` from every
# source combined after a user of that header).

set(VT_TEST_BATCH "" CACHE STRING "Test sources compiled as one unit (0: each on its own; empty: from the parallel jobs)")
set(VT_LIBRARY_BATCH "" CACHE STRING "Sources of veltrane_core and veltrane_app compiled as one unit (0: each on its own; empty: from the parallel jobs)")
# In the sanitizer build the libraries' units that are not coroutine or transport code (those with all
# of UBSan) compile in a few seconds per eight sources, most of it what they share; they take more
# sources per unit than the coroutine units, each of which already takes up to half a minute.
set(VT_LIBRARY_LIGHT_BATCH "" CACHE STRING "Sources per unit of the libraries' fully checked (not coroutine) sources in the sanitizer build (empty: from the parallel jobs)")
# The sizes follow the compiles the build runs at once (BuildSpeed.cmake's job limit). Where many run
# side by side, smaller units keep the cores busy to the end. Where at most two run (a two-core
# machine: CI's), there is no parallelism to lose: fewer, larger units pay once for what neighbours
# share (the headers beyond the precompiled one, the templates each unit instantiates and emits again
# at -O0), and a source may join any earlier unit it does not clash with, not only the last few, so
# that name clashes split a target into fewer units.
if(VT_JOB_LIMIT LESS_EQUAL 2)
  set(VT_DEFAULT_BATCHES 48 16 48 64)
else()
  set(VT_DEFAULT_BATCHES 24 8 24 8)
endif()
list(GET VT_DEFAULT_BATCHES 3 VT_COMBINE_OPEN_GROUPS)
foreach(kind TEST LIBRARY LIBRARY_LIGHT)
  list(POP_FRONT VT_DEFAULT_BATCHES default)
  if(VT_${kind}_BATCH STREQUAL "")
    set(VT_${kind}_BATCH_SIZE ${default})
  else()
    set(VT_${kind}_BATCH_SIZE ${VT_${kind}_BATCH})
  endif()
endforeach()
message(STATUS "Combined units: up to ${VT_TEST_BATCH_SIZE} test sources, ${VT_LIBRARY_BATCH_SIZE} library sources (${VT_LIBRARY_LIGHT_BATCH_SIZE} fully checked ones)")
set(VT_COMBINE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/combine_tests.py)

function(vt_combine_test_sources)
  vt_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    if(target MATCHES "^test_")
      set(batch ${VT_TEST_BATCH_SIZE})
      set(combined "Tests\\.cpp$")
    elseif(target MATCHES "^veltrane_(core|app)$")
      set(batch ${VT_LIBRARY_BATCH_SIZE})
      set(combined "\\.cpp$")
    else()
      continue()
    endif()
    if(NOT batch GREATER 1)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(kept)
    set(keys)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      # Only sources of the tree, not the generated ones (text catalog, resources) in the build folder.
      string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
      if(NOT path MATCHES "${combined}" OR in_build EQUAL 0)
        list(APPEND kept ${source})
        continue()
      endif()
      set(own)
      foreach(property INCLUDE_DIRECTORIES COMPILE_FLAGS SKIP_PRECOMPILE_HEADERS SKIP_UNITY_BUILD_INCLUSION)
        get_property(value SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY ${property})
        if(value)
          set(own TRUE)
        endif()
      endforeach()
      # A source that includes its own moc output (a Q_OBJECT class of its own) must stay a source of
      # the target, or AUTOMOC never writes that output for a fresh build folder.
      file(STRINGS ${path} moc_includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\\.moc\"")
      if(own OR moc_includes)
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
      set(key_batch ${batch})
      if(NOT target MATCHES "^test_" AND "-fsanitize=undefined" IN_LIST options_${key} AND VT_LIBRARY_LIGHT_BATCH_SIZE GREATER batch)
        set(key_batch ${VT_LIBRARY_LIGHT_BATCH_SIZE})
      endif()
      # The groups follow the sources' text (the functions they define and call): edited, they are
      # grouped again.
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${VT_COMBINE_SCRIPT} ${members_${key}})
      vt_python_lines(units "Grouping the sources of ${target} failed" ${VT_COMBINE_SCRIPT} ${PROJECT_SOURCE_DIR}
        ${binary_dir}/combined/${target}_${index}_ ${key_batch} --open-groups ${VT_COMBINE_OPEN_GROUPS} ${members_${key}})
      math(EXPR index "${index} + 1")
      foreach(unit ${units})
        if(NOT target MATCHES "^test_")
          # The unit names its sources from the top of the tree (as the tests' units do), so that it is
          # the same text in every clone; last in the search, it hides none of the library's own headers.
          set_property(SOURCE ${unit} TARGET_DIRECTORY ${target} PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
        endif()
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
