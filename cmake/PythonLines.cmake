# vt_python_lines(<variable> <what> <script> [args...]): runs one of the build's Python tools while the
# build is configured and sets <variable> to the lines it prints, as a list. A tool that fails stops the
# configuration with "<what>:" and its error output.
function(vt_python_lines variable what script)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} ${ARGN}
    OUTPUT_VARIABLE lines RESULT_VARIABLE status ERROR_VARIABLE failure)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}:\n${failure}")
  endif()
  string(STRIP "${lines}" lines)
  string(REPLACE "\n" ";" lines "${lines}")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()
