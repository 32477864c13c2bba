# Runs veltranex in probe mode as a headless machine would: no display, no desktop session, no session
# bus, the XDG folders in a scratch folder. Expects status 1, nothing at all on standard error, and one
# JSON document on standard output whose "failure" is FAILURE.
#   EXE       the program
#   FOLDER    a scratch folder (emptied first)
#   ARGS      the arguments, separated by "|"
#   SETTINGS  "none" (no settings file) or "corrupt" (a profile document that does not read)
#   FAILURE   the expected failure
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/config/VeltraneX" "${FOLDER}/data" "${FOLDER}/home")
if(SETTINGS STREQUAL "corrupt")
  file(WRITE "${FOLDER}/config/VeltraneX/settings.json" "{\"marketDataProfiles.v1\":\"{\\\"version\\\":1,\\\"snapshot\\\":\"}")
endif()
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          --unset=DBUS_SESSION_BUS_ADDRESS --unset=XDG_RUNTIME_DIR
          "HOME=${FOLDER}/home" "XDG_CONFIG_HOME=${FOLDER}/config" "XDG_DATA_HOME=${FOLDER}/data"
          "${EXE}" ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${FOLDER}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${status}: ${out}${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "expected nothing on standard error, got: ${err}")
endif()
if(NOT out MATCHES "^{\n.*\n}\n$")
  message(FATAL_ERROR "expected one document and one line feed, got: ${out}")
endif()
string(JSON failure ERROR_VARIABLE problem GET "${out}" failure)
if(problem)
  message(FATAL_ERROR "standard output is not one document with a failure: ${problem}: ${out}")
endif()
if(NOT failure STREQUAL FAILURE)
  message(FATAL_ERROR "expected failure ${FAILURE}, got ${failure}")
endif()
string(JSON passed GET "${out}" passed)
if(passed)
  message(FATAL_ERROR "a failed document reads as passed: ${out}")
endif()
