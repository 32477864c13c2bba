# The release smoke test on a system whose Qt has no display plugins (a qt.conf beside the program points
# Qt's plugin folder at an empty one): it fails with its one line and status 1, as the program would.
#   EXE     the veltranex program
#   FOLDER  a scratch folder (emptied first, removed after a pass)
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/no-plugins")
# Qt reads qt.conf beside the program's own path, so the program is linked (or copied) into the folder.
file(CREATE_LINK "${EXE}" "${FOLDER}/veltranex" RESULT linked COPY_ON_ERROR)
file(WRITE "${FOLDER}/qt.conf" "[Paths]\nPlugins=${FOLDER}/no-plugins\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_PLUGIN_PATH --unset=QT_QPA_PLATFORM_PLUGIN_PATH
                        "${FOLDER}/veltranex" --release-smoke-test
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT out MATCHES "^Release smoke test failed: the toolkit did not start: [^\n]+\n$")
  message(FATAL_ERROR "without display plugins the smoke test gave status ${status}:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
