# The reader call gate on its own, built from its source (no JNI, no module); threads, so the
# TSan build runs it too.
add_executable(qv_reader_gate_test ${CMAKE_CURRENT_LIST_DIR}/reader_gate_test.cpp
  ${PROJECT_SOURCE_DIR}/src/reader/call_gate.cpp)
target_include_directories(qv_reader_gate_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qv_reader_gate_test PRIVATE GTest::gtest_main Threads::Threads)
qv_discover_tests(qv_reader_gate_test PROPERTIES LABELS "unit;tsan")
