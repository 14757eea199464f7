# Fails unless RUNNER, given DIAGRAM (no argument when DIAGRAM is not set), exits with EXPECTED.
if(DEFINED DIAGRAM)
  execute_process(COMMAND ${RUNNER} ${DIAGRAM} RESULT_VARIABLE result OUTPUT_QUIET
                  ERROR_VARIABLE errors)
else()
  execute_process(COMMAND ${RUNNER} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
endif()
if(NOT result STREQUAL EXPECTED)
  message(FATAL_ERROR "exit code ${result}, expected ${EXPECTED}; standard error: ${errors}")
endif()
