# Runs veltranex without arguments and expects one line about the missing workspace and status 2.
execute_process(COMMAND ${EXE} RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "expected exit status 2, got ${status}")
endif()
if(NOT out MATCHES "^veltranex: the desktop workspace is not part of this build\\.\n$")
  message(FATAL_ERROR "unexpected output: ${out}")
endif()
