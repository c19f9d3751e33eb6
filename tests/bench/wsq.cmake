# WSQ speed against the JVM's PNG decoder (WsqBench.java, run by scripts/bench.sh with the
# natives' harness) and the peak heap of a decode and an encode through the library's calls
# (qv_wsq_memory). ctest runs the memory count, which is exact, not timed (label bench);
# sanitizer run-times own malloc (TSan's defines operator new and delete, which the count
# replaces: the program would not link), so sanitized builds neither build nor run it.
if(NOT QV_SANITIZE)
  add_executable(qv_wsq_memory ${CMAKE_CURRENT_LIST_DIR}/wsq_memory.cpp)
  target_link_libraries(qv_wsq_memory PRIVATE qvmx)
  add_test(NAME bench.wsq_memory COMMAND qv_wsq_memory ${PROJECT_SOURCE_DIR}/tests/data/wsq/sample.wsq)
  set_tests_properties(bench.wsq_memory PROPERTIES LABELS bench)
endif()
