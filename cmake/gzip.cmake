# Compresses INPUT into OUTPUT the way Debian wants documentation: best
# compression, and no name or time in the header, so the same source gives
# the same bytes.
#
# Inputs: GZIP, INPUT, OUTPUT.
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip ${INPUT} failed: ${status}")
endif()
