# Tracing costs as ratios measured in one run: a scope with tracing off against an empty
# call and a tick-count read; a scope with a file sink against raw writes of its records.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(qv_trace_bench ${CMAKE_CURRENT_LIST_DIR}/trace_bench.cpp)
  target_link_libraries(qv_trace_bench PRIVATE qv_trace_testing qv_trace benchmark::benchmark)
endif()
