# Tracing costs as ratios measured in one run: a scope with tracing off against an empty
# call and a tick-count read; a scope with a file sink against raw writes of its records;
# and, counted, the allocations, locks and system calls of one scope. ctest runs the counts
# alone (label bench): a scope with tracing off must allocate nothing, take no lock and make
# no system call. Sanitizer run-times own malloc and the mutexes, so sanitized builds count
# nothing and register no check.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(qv_trace_bench ${CMAKE_CURRENT_LIST_DIR}/trace_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/counters.cpp)
  target_link_libraries(qv_trace_bench PRIVATE qv_trace benchmark::benchmark ${CMAKE_DL_LIBS})
  if(NOT QV_SANITIZE)
    add_test(NAME bench.trace_counts COMMAND qv_trace_bench --check)
    set_tests_properties(bench.trace_counts PROPERTIES LABELS bench)
  endif()
endif()
