# Runs the sanitizer canary with one fault and expects it to fail with the sanitizer's report.
#   cmake -DEXE=<canary> -DFAULT=<fault> -DREPORT=<regex> -P ExpectSanitizerReport.cmake
# FAULT=none expects a clean run instead, so a failure above is the fault's and not the program's.
execute_process(COMMAND ${EXE} ${FAULT} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(FAULT STREQUAL "none")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the canary failed without a fault (${status}):\n${out}${err}")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "the sanitizers let '${FAULT}' pass:\n${out}${err}")
endif()
if(NOT err MATCHES "${REPORT}")
  message(FATAL_ERROR "'${FAULT}' stopped the canary (${status}) without the report '${REPORT}':\n${out}${err}")
endif()
message(STATUS "'${FAULT}' stopped the canary (${status}) with: ${CMAKE_MATCH_0}")
