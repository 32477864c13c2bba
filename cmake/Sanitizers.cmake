# The sanitizer builds' flags (VT_SANITIZE: the asan preset and CI; VT_TSAN; VT_FUZZ).
#
# VT_SANITIZE puts every unit under AddressSanitizer (LeakSanitizer included) and under the cheap
# checks of UndefinedBehaviorSanitizer (VT_UBSAN_CHEAP_CHECKS: integer overflow, shifts, division by
# zero, misaligned access, bool and enum loads, unreachable code, missing return, ...). Every unit
# then gets all of UBSan, except the units that are mostly coroutine and Asio/Beast/gRPC code (see
# vt_apply_full_ubsan below): there UBSan's other checks (null, object size, vptr, pointer overflow,
# bounds) instrument every access of every coroutine frame and add half (Clang) to all (GCC) of their
# compile time, which CI cannot afford. VT_UBSAN=all gives those units the full set too, for a
# developer chasing a fault there.

set(VT_UBSAN "split" CACHE STRING
  "UBSan in the sanitizer build: split (all checks, only the cheap ones in coroutine and transport units) or all")
set_property(CACHE VT_UBSAN PROPERTY STRINGS split all)
set(VT_UBSAN_CHEAP_CHECKS
  signed-integer-overflow shift integer-divide-by-zero alignment bool enum unreachable return vla-bound
  builtin float-cast-overflow nonnull-attribute returns-nonnull-attribute)
list(JOIN VT_UBSAN_CHEAP_CHECKS "," VT_UBSAN_CHEAP)

if(VT_SANITIZE AND NOT VT_FUZZ)
  if(VT_UBSAN STREQUAL "all")
    add_compile_options(-fsanitize=address,undefined)
  else()
    add_compile_options(-fsanitize=address,${VT_UBSAN_CHEAP})
  endif()
  add_compile_options(-fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every test runs in a process of its own: a position-dependent program starts without the dynamic
  # loader rewriting its near million pointers first, a fifth of each start under the sanitizers.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
elseif(VT_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if((VT_SANITIZE OR VT_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
  # Clang 14 cannot emit the function-type check's prologue for the parts of a split coroutine
  # ("Cannot represent a difference across sections"); the other UBSan checks stay.
  add_compile_options(-fno-sanitize=function)
endif()
if(VT_FUZZ)
  # Coverage for libFuzzer everywhere; only the fuzz_<name> programs link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(VT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio and Boost use standalone fences, which ThreadSanitizer does not model, and GCC says so at
    # every use; a report that involves one needs a second look, the warning itself adds nothing.
    add_compile_options(-Wno-tsan)
  endif()
endif()

# A unit whose own text defines or awaits a coroutine (Task<...>) or includes Asio, Beast or gRPC is
# a coroutine/transport unit; a generated one (protobuf, moc, resources) is not ours to check further.
# Read from the sources when the build is configured, so a new file is classified without an edit.
set(VT_HEAVY_UNIT_PATTERN "co_await|co_return|co_yield|co_spawn|Task<|awaitable|#include <boost/(asio|beast)|#include <grpc")

function(vt_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vt_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every ordinary unit of every target the full UBSan set (called once, after every target exists).
function(vt_apply_full_ubsan)
  if(NOT VT_SANITIZE OR VT_FUZZ OR VT_UBSAN STREQUAL "all")
    return()
  endif()
  vt_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(seen)
  set(ordinary 0)
  set(heavy 0)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|c)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
      if(NOT EXISTS ${path} OR in_build EQUAL 0)
        continue()
      endif()
      if("${source_dir}|${path}" IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${source_dir}|${path}")
      file(STRINGS ${path} hits REGEX "${VT_HEAVY_UNIT_PATTERN}" LIMIT_COUNT 1)
      if(hits)
        math(EXPR heavy "${heavy} + 1")
      else()
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=undefined)
        math(EXPR ordinary "${ordinary} + 1")
      endif()
    endforeach()
  endforeach()
  message(STATUS "UBSan: all checks in ${ordinary} units, the cheap ones (${VT_UBSAN_CHEAP}) in ${heavy} coroutine and transport units")
endfunction()
