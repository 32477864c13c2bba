# Compiler cache and parallelism, so that a cold build stays short on a small machine and a second
# clone of the tree (CI builds in a fresh one) reuses what an earlier clone compiled.

# ccache, with paths under the source root rewritten relative to it and the working directory left
# out of the hash: the same file compiled in /a/VeltraneX and /b/VeltraneX hits the same entry, also
# when it reads a precompiled header (ccache-launch gives each header a checksum that is the same in
# every clone). Set on the launcher itself so that every way of building gets it, not only scripts/test.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(VT_CCACHE_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ccache-launch ${CCACHE_PROGRAM} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
endif()
# Clang writes each header's modification time into a precompiled header, so a fresh checkout (every
# file with a new time) makes a precompiled header that differs from the cached one, and every unit
# that uses it misses the cache; a cached one is refused outright ("has been modified since the
# precompiled header was built"). Without the times the cache's own content checks decide.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -fno-pch-timestamp)
endif()

# scripts/build-time sets VT_UNIT_TIMES to a log file: every compile and link then goes through a
# launcher that appends its CPU time, wall time and peak memory there.
set(VT_UNIT_TIMES "" CACHE FILEPATH "Log of each compile's and link's CPU time (read by scripts/build-time)")
if(VT_UNIT_TIMES)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(VT_TIMER ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/unit-time.py ${VT_UNIT_TIMES})
  set(CMAKE_C_LINKER_LAUNCHER ${VT_TIMER})
  set(CMAKE_CXX_LINKER_LAUNCHER ${VT_TIMER})
endif()
if(VT_TIMER OR VT_CCACHE_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VT_TIMER} ${VT_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VT_TIMER} ${VT_CCACHE_LAUNCHER})
endif()

# Parallel jobs capped by memory: a translation unit that instantiates Beast and Asio can take well
# over a gigabyte under the sanitizers, so at most one compile or link per 2.5 GB available, and never
# more than there are cores. Read when the build is configured.
set(VT_JOBS "" CACHE STRING "Most compile and link jobs at once; empty: from cores and available memory")
# The cores this process may run on (nproc honours taskset and container limits), not the machine's.
execute_process(COMMAND nproc OUTPUT_VARIABLE VT_CORES OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VT_CORES MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT VT_CORES QUERY NUMBER_OF_LOGICAL_CORES)
endif()
if(VT_JOBS)
  set(VT_JOB_LIMIT ${VT_JOBS})
else()
  set(VT_JOB_LIMIT ${VT_CORES})
  if(EXISTS /proc/meminfo)
    file(STRINGS /proc/meminfo VT_MEMINFO REGEX "^MemAvailable:")
    string(REGEX MATCH "[0-9]+" VT_AVAILABLE_KB "${VT_MEMINFO}")
    if(VT_AVAILABLE_KB)
      math(EXPR VT_MEMORY_JOBS "${VT_AVAILABLE_KB} / (2560 * 1024)")
      if(VT_MEMORY_JOBS LESS VT_JOB_LIMIT)
        set(VT_JOB_LIMIT ${VT_MEMORY_JOBS})
      endif()
    endif()
  endif()
  if(VT_JOB_LIMIT LESS 1)
    set(VT_JOB_LIMIT 1)
  endif()
endif()
message(STATUS "Parallel compile and link jobs: at most ${VT_JOB_LIMIT}")
set_property(GLOBAL PROPERTY JOB_POOLS vt_compile=${VT_JOB_LIMIT} vt_link=${VT_JOB_LIMIT})
set(CMAKE_JOB_POOL_COMPILE vt_compile)
set(CMAKE_JOB_POOL_LINK vt_link)

# LLVM's lld links the large test programs (tens of megabytes of objects and debug information under
# the sanitizers) several times faster than GNU ld. scripts/install-deps brings it; without it the
# default linker is used. Only for the sanitizer and fuzz builds: Debian's lld 14 mislinks the unwind
# tables of GCC 12's -O3 code, so an exception thrown there ends the process even when it is caught.
# The optimised builds (the application's own among them) keep GNU ld.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VT_HAVE_LLD)
if(VT_HAVE_LLD AND (VT_SANITIZE OR VT_TSAN OR VT_FUZZ))
  add_link_options(-fuse-ld=lld)
endif()

# The libraries' archives name their objects instead of holding copies of them (thin archives): every
# program still links the same objects, but a build no longer writes each library twice (the core's
# archive alone is a third of a gigabyte under the sanitizers). Nothing installs an archive.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# vt_light_moc(<target>): the target's AUTOMOC runs through a launcher made from moc-launch.in, which
# hands moc only the include folders of the tree and of Qt (the launcher says why).
function(vt_light_moc target)
  foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_NONE)
    get_target_property(moc Qt6::moc ${property})
    if(moc)
      break()
    endif()
  endforeach()
  if(NOT moc)
    return()
  endif()
  # Qt's header folders: QtCore's own, the root that holds every module's folder, and the platform's
  # (mkspecs).
  get_target_property(qt_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  if(TARGET Qt6::Platform)
    get_target_property(platform_dirs Qt6::Platform INTERFACE_INCLUDE_DIRECTORIES)
    if(platform_dirs)
      list(APPEND qt_dirs ${platform_dirs})
    endif()
  endif()
  set(patterns)
  foreach(dir ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${qt_dirs})
    list(APPEND patterns "\"${dir}\"" "\"${dir}\"/*")
  endforeach()
  list(JOIN patterns "|" VT_MOC_KEPT)
  set(VT_MOC_REAL ${moc})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/moc-launch.in ${PROJECT_BINARY_DIR}/moc-launch @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${PROJECT_BINARY_DIR}/moc-launch)
endfunction()
