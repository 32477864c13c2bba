# Installs the built tree into a scratch prefix, as a package build does, and checks what lands there:
# exactly the program, its desktop entry, its icons (the SVG and the PNG sizes of the hicolor theme),
# its metainfo, its manual page, the package's copyright and changelog and its polkit action, each
# where the desktop, software centres, man and polkit look for them; the entry handles "veltranex://"
# links and names the installed icon; the metainfo launches the entry; the action is the one the
# program asks polkit about and names the icon; and the installed program runs on its own.
#   BUILD     the build folder
#   PREFIX    a scratch prefix (emptied first, removed after a pass)
#   SOURCE    the source folder (the shipped files and the program's own names for them)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${out}${err}")
endif()

# The names the program itself uses: its desktop entry (notifications and the window name their sender
# by it) and its polkit action.
function(read_constant header name result)
  file(READ "${SOURCE}/${header}" text)
  if(NOT text MATCHES "${name} = \"([^\"]+)\"")
    message(FATAL_ERROR "${header} no longer defines ${name} as a string: this check reads it from there")
  endif()
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
read_constant(VeltraneApp/platform/ApplicationIdentity.h kDesktopEntry entry)
read_constant(VeltraneApp/platform/DeviceAuthenticator.h kActionID action)

set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(expected
  "bin/veltranex"
  "share/applications/${entry}.desktop"
  "share/icons/hicolor/scalable/apps/veltranex.svg"
  "share/metainfo/${entry}.metainfo.xml"
  "share/man/man1/veltranex.1.gz"
  "share/doc/veltranex/copyright"
  "share/doc/veltranex/changelog.Debian.gz"
  "share/polkit-1/actions/xyz.veltrane.veltranex.policy")
foreach(size IN LISTS icon_sizes)
  list(APPEND expected "share/icons/hicolor/${size}x${size}/apps/veltranex.png")
endforeach()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()
foreach(shipped IN ITEMS "${entry}.desktop|share/applications/${entry}.desktop"
                         "veltranex.svg|share/icons/hicolor/scalable/apps/veltranex.svg"
                         "xyz.veltrane.veltranex.policy|share/polkit-1/actions/xyz.veltrane.veltranex.policy")
  string(REPLACE "|" ";" pair "${shipped}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SOURCE}/resources/${source}" "${PREFIX}/${target}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${target} is not resources/${source}")
  endif()
endforeach()

# The desktop entry: started by name from the PATH with the link as its argument, the handler of the
# "veltranex" scheme, and its icon one that was installed.
file(READ "${PREFIX}/share/applications/${entry}.desktop" desktop)
foreach(key IN ITEMS Exec MimeType Icon)
  set(key_${key} "")
  if("\n${desktop}" MATCHES "\n${key}=([^\n]*)")
    set(key_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT key_Exec STREQUAL "veltranex %u")
  message(FATAL_ERROR "Exec is \"${key_Exec}\", not the program's name with the opened link (%u)")
endif()
string(REPLACE ";" "|" mime_types "${key_MimeType}")
if(NOT "|${mime_types}|" MATCHES "\\|x-scheme-handler/veltranex\\|")
  message(FATAL_ERROR "MimeType \"${key_MimeType}\" does not claim x-scheme-handler/veltranex")
endif()
if(NOT EXISTS "${PREFIX}/share/icons/hicolor/scalable/apps/${key_Icon}.svg")
  message(FATAL_ERROR "Icon \"${key_Icon}\" names no installed icon")
endif()
foreach(key IN ITEMS GenericName Keywords SingleMainWindow)
  if(NOT "\n${desktop}" MATCHES "\n${key}=[^\n]+")
    message(FATAL_ERROR "the desktop entry has no ${key}")
  endif()
endforeach()
find_program(validate desktop-file-validate)
if(validate)
  execute_process(COMMAND "${validate}" "${PREFIX}/share/applications/${entry}.desktop"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # Its errors and warnings fail the check; its hints are only advice. Validators before 0.27 (Debian
  # 12's) do not know the desktop-entry format's newer key SingleMainWindow and call it an error; only that.
  string(REGEX REPLACE "[^\n]*: error: file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending the format should start with \"X-\"\n?"
         "" rest "${out}${err}")
  if(rest STREQUAL "${out}${err}" AND NOT status EQUAL 0)
    set(rest "${out}${err} (status ${status})")
  endif()
  if(rest MATCHES "error:|warning:")
    message(FATAL_ERROR "desktop-file-validate: ${rest}")
  endif()
else()
  message(STATUS "desktop-file-validate is not installed (scripts/install-deps installs it): entry not validated")
endif()

# The polkit action: one, and the one the program asks for.
file(READ "${PREFIX}/share/polkit-1/actions/xyz.veltrane.veltranex.policy" policy)
string(REGEX MATCHALL "<action id=\"[^\"]*\"" declared "${policy}")
if(NOT declared STREQUAL "<action id=\"${action}\"")
  message(FATAL_ERROR "the policy declares ${declared}; the program asks for ${action}")
endif()
if(NOT policy MATCHES "<icon_name>${key_Icon}</icon_name>" OR NOT policy MATCHES "<vendor_url>https://[^<]+</vendor_url>")
  message(FATAL_ERROR "the policy names no installed icon (${key_Icon}) or no vendor address")
endif()

# The PNG icons: each a PNG of its own size.
foreach(size IN LISTS icon_sizes)
  file(READ "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/veltranex.png" header LIMIT 24 HEX)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" digits)
  math(EXPR padding "8 - ${digits}")
  string(REPEAT "0" ${padding} zeros)
  set(dimension "${zeros}${hex_size}")
  string(TOLOWER "${dimension}" dimension)
  if(NOT header STREQUAL "89504e470d0a1a0a0000000d49484452${dimension}${dimension}")
    message(FATAL_ERROR "share/icons/hicolor/${size}x${size}/apps/veltranex.png is not a ${size}×${size} PNG (${header})")
  endif()
endforeach()

# The metainfo: the application's component, launched by the installed entry, and valid to AppStream.
file(READ "${PREFIX}/share/metainfo/${entry}.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "<id>${entry}</id>" OR NOT metainfo MATCHES "<launchable type=\"desktop-id\">${entry}[.]desktop</launchable>")
  message(FATAL_ERROR "the metainfo is not the component ${entry} launched by ${entry}.desktop")
endif()
find_program(appstreamcli appstreamcli)
if(appstreamcli)
  execute_process(COMMAND "${appstreamcli}" validate --no-net --pedantic "${PREFIX}/share/metainfo/${entry}.metainfo.xml"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${out}${err}")
  endif()
endif()

# The installed program, away from the build folder.
execute_process(COMMAND "${PREFIX}/bin/veltranex" --release-smoke-test
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^Release smoke test passed")
  message(FATAL_ERROR "the installed program's smoke test failed (${status}): ${out}${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
