# Runs COMMAND (its arguments separated by "|") and checks how it ends: its exit status must be EXIT (0 for success,
# "nonzero" for any failure), its output (stdout and stderr together) must match MATCH and must
# not match REJECT (each optional).
#   cmake -DCOMMAND=... -DEXIT=nonzero -DMATCH=regex -DREJECT=regex -P expect_run.cmake
string(REPLACE "|" ";" COMMAND "${COMMAND}")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 30)
set(output "${out}${err}")
message("${output}")
if(EXIT STREQUAL "nonzero")
  if(status EQUAL 0)
    message(FATAL_ERROR "succeeded, but should have failed")
  endif()
elseif(NOT status STREQUAL "${EXIT}")
  message(FATAL_ERROR "ended with ${status}, not ${EXIT}")
endif()
if(DEFINED MATCH AND NOT output MATCHES "${MATCH}")
  message(FATAL_ERROR "the output does not match: ${MATCH}")
endif()
if(DEFINED REJECT AND output MATCHES "${REJECT}")
  message(FATAL_ERROR "the output matches what it must not: ${REJECT}")
endif()
