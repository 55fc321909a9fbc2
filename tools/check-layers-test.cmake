# The layering check on a small tree with known faults (testdata/layers): it must fail, naming
# exactly the offending includes and folders, and let every allowed include pass.
#
#   cmake -DCHECKER=tools/check-layers.cmake -DFIXTURE=tools/testdata/layers -P tools/check-layers-test.cmake
cmake_minimum_required(VERSION 3.25)

get_filename_component(CHECKER "${CHECKER}" ABSOLUTE)
get_filename_component(FIXTURE "${FIXTURE}" ABSOLUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE}/src -DLAYERS=layers.txt -P ${CHECKER}
  WORKING_DIRECTORY ${FIXTURE}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes:\n${out}${err}")
endif()

# The report lines, without CMake's closing error message.
string(REPLACE "\n" ";" lines "${err}")
list(FILTER lines INCLUDE REGEX "^(src/|layers\\.txt:)")
set(expected
  "src/stray: the folder has no layer in layers.txt"
  "layers.txt: gone is not a folder of src"
  "src/left/l.cpp: #include \"right/r.hpp\": right shares the layer of left"
  "src/low/a.hpp: #include \"high/h.hpp\": high is above low"
  "src/right/r_test.cpp: #include \"high/h.hpp\": high is above right")
if(NOT lines STREQUAL expected)
  string(REPLACE ";" "\n  " want "${expected}")
  string(REPLACE ";" "\n  " got "${lines}")
  message(FATAL_ERROR "expected the report\n  ${want}\ngot\n  ${got}\n(full output:\n${err})")
endif()
if(NOT err MATCHES "5 layering problem")
  message(FATAL_ERROR "expected the count of problems in:\n${err}")
endif()
