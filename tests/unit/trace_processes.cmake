# Several processes tracing into one file at once, and a process that starts the file anew
# while another still writes to it; the processes are the tracing tests' child program.
add_executable(qv_trace_processes_test ${CMAKE_CURRENT_LIST_DIR}/trace_processes_test.cpp)
target_link_libraries(qv_trace_processes_test PRIVATE qv_trace_test_support GTest::gtest_main)
set_target_properties(qv_trace_processes_test PROPERTIES ENABLE_EXPORTS ON)
target_compile_definitions(qv_trace_processes_test PRIVATE QV_TRACE_CHILD="$<TARGET_FILE:qv_trace_child>")
add_dependencies(qv_trace_processes_test qv_trace_child)
qv_discover_tests(qv_trace_processes_test PROPERTIES LABELS "trace;hardening")
