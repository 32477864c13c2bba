# Every program carries a GNU build id, so a crash report (which names it) and an installed debug
# symbols package (which files its symbols under /usr/lib/debug/.build-id/) find each other.
add_link_options(LINKER:--build-id=sha1)

# The release build is hardened as Debian builds its own packages (dpkg-buildflags' defaults plus
# BIND_NOW): position-independent programs, a strong stack protector, glibc's fortified string and
# memory functions, and relocations made read-only after start-up. With debug information, which the
# package's -dbgsym companion keeps and the program itself ships without. The sanitizer and fuzz
# builds keep their own flags: fortification hides the very accesses AddressSanitizer reports.
if(VT_SANITIZE OR VT_TSAN OR VT_FUZZ)
  set(VT_HARDEN_DEFAULT OFF)
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(VT_HARDEN_DEFAULT ON)
else()
  set(VT_HARDEN_DEFAULT OFF)
endif()
option(VT_HARDEN "Build hardened as Debian's packages are (PIE, stack protector, _FORTIFY_SOURCE, BIND_NOW)"
       ${VT_HARDEN_DEFAULT})
if(VT_HARDEN)
  if(VT_SANITIZE OR VT_TSAN OR VT_FUZZ)
    message(FATAL_ERROR "VT_HARDEN cannot be combined with the sanitizer or fuzz builds")
  endif()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-g -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  # Over whatever the build type's own flags define (CMake's release flags set none of it).
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|amd64|AMD64")
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
