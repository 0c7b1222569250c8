# Regenerates the timeline picture from a real run and fails if it differs
# from the one kept in docs/ (regenerate it with tools/timeline.py).
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${TRACE} ${FRESH} RESULT_VARIABLE drawn)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "tools/timeline.py failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${KEPT} ${FRESH} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "docs/timeline.svg is out of date: run tools/timeline.py <build>/vuriz_trace docs/timeline.svg")
endif()
