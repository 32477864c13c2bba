# Code of the precompiled headers compiled once (Clang's -fpch-codegen), not once per unit.
#
# At -O0 under the sanitizers half of a unit's compile is code generation, and most of what it
# generates is the inline functions and template instances of the headers it reads: every unit of a
# target emits the same ones again, instruments them again and leaves the linker to drop the copies.
# A precompiled header built with -fpch-codegen holds those functions once; the units that read it
# take them as defined elsewhere, and one object compiled from the header itself defines them. That
# object must be linked wherever the header's units are: vt_link_precompiled_code(<target> <owner>)
# links the object of <owner>'s precompiled header into <target> (the owner itself, a target that reuses
# the owner's header, or a program made of the objects of such targets).
#
# Compiled from the header, the object takes the header's language settings, sanitizers included,
# not its command line's. In the sanitizer build the headers are therefore made with all of UBSan
# (Sanitizers.cmake gives the coroutine and transport units only its cheap checks): the header code a
# fully checked unit calls keeps every check, and the lighter units' own code keeps its lighter set
# (each unit generates its own code with its own settings). GCC has no such option: its builds keep
# one copy of the header code per unit.

option(VT_PCH_CODEGEN "Compile the precompiled headers' inline code once per header (Clang)" ON)
if(VT_PCH_CODEGEN AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(VT_PCH_CODE ON)
  list(APPEND CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -fpch-codegen)
  if(VT_SANITIZE AND NOT VT_FUZZ AND NOT VT_UBSAN STREQUAL "all")
    list(APPEND CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -fsanitize=undefined)
  endif()
  # The header's object holds every inline function of its headers, also those no unit calls, and a
  # few of those call what a library never defines (GoogleTest's char8_t printers, absent from
  # Debian's build of it). Unreferenced sections are dropped before the linker looks for what they
  # call; everything a program does reach must still be defined.
  add_link_options(LINKER:--gc-sections)
else()
  set(VT_PCH_CODE OFF)
endif()

function(vt_link_precompiled_code target owner)
  if(NOT VT_PCH_CODE)
    return()
  endif()
  get_target_property(owner_dir ${owner} BINARY_DIR)
  set(header ${owner_dir}/CMakeFiles/${owner}.dir/cmake_pch.hxx.pch)
  set(object ${owner_dir}/CMakeFiles/${owner}.dir/cmake_pch.hxx.pch.o)
  get_property(made GLOBAL PROPERTY VT_PCH_CODE_${owner})
  if(NOT made)
    if(NOT owner_dir STREQUAL CMAKE_CURRENT_BINARY_DIR)
      message(FATAL_ERROR "vt_link_precompiled_code: ${owner}'s header code is linked from its own folder")
    endif()
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    separate_arguments(type_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
    # The code generation options of the owner's units (debug level, optimisation, frame pointers,
    # sanitizer recovery); the header brings its own language settings.
    add_custom_command(OUTPUT ${object}
      COMMAND ${VT_TIMER} ${CMAKE_CXX_COMPILER} ${type_flags} "$<TARGET_PROPERTY:${owner},COMPILE_OPTIONS>" -fPIC
              -c ${header} -o ${object}
      DEPENDS ${header}
      COMMENT "Compiling the code of ${owner}'s precompiled header"
      JOB_POOL vt_compile
      COMMAND_EXPAND_LISTS VERBATIM)
    # Not a source of the owner: every unit of a target waits for the target's generated sources, and
    # this one waits for the header those units also wait for. Linked instead (a static library's
    # link items reach the programs that link it), and made by a target of its own.
    add_custom_target(pch_code_${owner} DEPENDS ${object})
    set_property(GLOBAL PROPERTY VT_PCH_CODE_${owner} TRUE)
  endif()
  target_link_libraries(${target} PRIVATE ${object})
endfunction()
