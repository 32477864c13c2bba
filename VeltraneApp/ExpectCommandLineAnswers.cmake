# Runs veltranex with --help and --version where no desktop exists (no display, no session bus, the XDG
# folders in a scratch folder) and where one does (offscreen): each prints on standard output, writes
# nothing to standard error and ends with status 0 without opening the window or touching the settings;
# an unknown option is refused the same way, with status 2 and its one message on standard error.
# The time limit turns a started workstation into a failure rather than a hang.
#   EXE      the program
#   FOLDER   a scratch folder (emptied first)
#   VERSION  the project's version
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/config" "${FOLDER}/data" "${FOLDER}/home" "${FOLDER}/runtime")
file(CHMOD "${FOLDER}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Runs the program with the arguments on one kind of desktop; sets status, out and err in the caller.
function(run_veltranex desktop)
  if(desktop STREQUAL "none")
    set(environment --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                    --unset=DBUS_SESSION_BUS_ADDRESS --unset=XDG_RUNTIME_DIR)
  else()
    set(environment --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen
                    DBUS_SESSION_BUS_ADDRESS=disabled: "XDG_RUNTIME_DIR=${FOLDER}/runtime")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            "HOME=${FOLDER}/home" "XDG_CONFIG_HOME=${FOLDER}/config" "XDG_DATA_HOME=${FOLDER}/data"
            "${EXE}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_answer pattern)
  foreach(desktop IN ITEMS none offscreen)
    run_veltranex(${desktop} ${ARGN})
    if(NOT status STREQUAL "0")
      message(FATAL_ERROR "veltranex ${ARGN} (${desktop}): expected status 0, got ${status}: ${out}${err}")
    endif()
    if(NOT err STREQUAL "")
      message(FATAL_ERROR "veltranex ${ARGN} (${desktop}): expected nothing on standard error, got: ${err}")
    endif()
    if(NOT out MATCHES "${pattern}")
      message(FATAL_ERROR "veltranex ${ARGN} (${desktop}): unexpected output: ${out}")
    endif()
  endforeach()
endfunction()

set(usage "^Usage: veltranex \\[URL\\]\n.*--release-smoke-test.*--l4-market-data-probe --probe-network mainnet\\|testnet --probe-coin COIN")
foreach(option IN ITEMS --probe-family --probe-deltas --probe-seconds --probe-profile --probe-output --version)
  string(APPEND usage ".*${option}")
endforeach()
expect_answer("${usage}" --help)
expect_answer("${usage}" -h)
expect_answer("^VeltraneX ${VERSION}\n$" --version)

# An unknown option names itself on standard error, prints nothing else and ends with status 2, with or
# without a desktop, before any window or file.
foreach(option IN ITEMS --bogus --versoin)
  foreach(desktop IN ITEMS none offscreen)
    run_veltranex(${desktop} ${option})
    if(NOT status STREQUAL "2")
      message(FATAL_ERROR "veltranex ${option} (${desktop}): expected status 2, got ${status}: ${out}${err}")
    endif()
    if(NOT out STREQUAL "")
      message(FATAL_ERROR "veltranex ${option} (${desktop}): expected nothing on standard output, got: ${out}")
    endif()
    if(NOT err STREQUAL "veltranex: unknown option '${option}'\nTry 'veltranex --help' for the options the program takes.\n")
      message(FATAL_ERROR "veltranex ${option} (${desktop}): unexpected standard error: ${err}")
    endif()
  endforeach()
endforeach()

file(GLOB written "${FOLDER}/config/*" "${FOLDER}/data/*" "${FOLDER}/runtime/*")
file(REMOVE_RECURSE "${FOLDER}")
if(written)
  message(FATAL_ERROR "--help or --version wrote files: ${written}")
endif()
