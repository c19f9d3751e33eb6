# Tracing and file faults under the real module (a full disk, missing directories, a
# settings file or trace file that changes under it); each case in its own process, over
# the full reader stand-in. qv_reader_cases comes from reader.cmake.
qv_reader_cases(trace_faults_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_faults_test.cpp LIBS trc3_reader
  CASES "Cases/TraceFaults|")
