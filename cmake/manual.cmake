# Writes the manual page as the program prints it, and its compressed copy
# for installing.
#
# Inputs: PROGRAM, OUTPUT, GZIP.
execute_process(COMMAND "${PROGRAM}" __manpage OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} __manpage failed: ${status}")
endif()
set(INPUT "${OUTPUT}")
set(OUTPUT "${OUTPUT}.gz")
include("${CMAKE_CURRENT_LIST_DIR}/gzip.cmake")
