# Tracing under load: 16 threads and a settings file that changes under them. Labelled tsan
# so the TSan build runs it (scripts/test.sh runs `ctest -L tsan` there).
add_executable(qv_trace_stress_test ${CMAKE_CURRENT_LIST_DIR}/trace_stress_test.cpp)
# The clock and file seams are functions this program exports (trace_test_support).
set_target_properties(qv_trace_stress_test PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(qv_trace_stress_test PRIVATE qv_trace_test_support GTest::gtest_main Threads::Threads)
qv_discover_tests(qv_trace_stress_test PROPERTIES LABELS tsan)
