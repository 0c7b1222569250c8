# Every test of the build runs under vuriz_test_guard (tests/test_guard.cpp),
# which ends whatever the test started and removes what it wrote, however
# the test ends, and stops a test whose files pass a cap.
#
# add_test is given a guarded form here, before any folder adds a test: the
# command of a test is run as `vuriz_test_guard COMMAND...`, the name of an
# executable target standing for its file. The GoogleTest cases, which
# gtest_discover_tests adds when ctest runs, have the guard as their
# target's CROSSCOMPILING_EMULATOR (tests/CMakeLists.txt).
set(VURIZ_TEST_GUARD ${PROJECT_BINARY_DIR}/tests/vuriz_test_guard)

function(add_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS")
  if(NOT test_NAME)
    message(FATAL_ERROR "add_test: give the test as add_test(NAME name COMMAND command...)")
  endif()
  list(POP_FRONT test_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(options)
  if(test_WORKING_DIRECTORY)
    list(APPEND options WORKING_DIRECTORY ${test_WORKING_DIRECTORY})
  endif()
  if(test_CONFIGURATIONS)
    list(APPEND options CONFIGURATIONS ${test_CONFIGURATIONS})
  endif()
  if(test_COMMAND_EXPAND_LISTS)
    list(APPEND options COMMAND_EXPAND_LISTS)
  endif()
  _add_test(NAME ${test_NAME} COMMAND ${VURIZ_TEST_GUARD} ${program} ${test_COMMAND} ${options})
endfunction()
