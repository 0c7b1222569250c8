# Runs vuriz-trace in a fresh directory WORK (with CMD holding CMD_WORDS
# unless that is empty), draws the run's timeline and fails if it differs
# from the one kept at KEPT. A run that has not ended within a minute fails.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(NOT CMD_WORDS STREQUAL "")
  file(WRITE ${WORK}/CMD "${CMD_WORDS}\n")
endif()
execute_process(COMMAND ${TRACE} --svg ${WORK}/timeline.svg WORKING_DIRECTORY ${WORK}
                OUTPUT_QUIET TIMEOUT 60 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vuriz-trace ended with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${KEPT} ${WORK}/timeline.svg RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  get_filename_component(name ${KEPT} NAME)
  message(FATAL_ERROR "docs/${name} is out of date: in an empty directory (CMD holding \"${CMD_WORDS}\" if that is "
                      "not empty), run vuriz-trace --svg docs/${name}")
endif()
