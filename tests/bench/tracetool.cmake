# The summary of trc3dump against decoding alone, on a trace of 1,000,000 records, as a
# ratio measured in one run. ctest runs a small trace once (label bench) and checks the
# summary's counts against what was written, never times.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(qv_tracetool_bench ${CMAKE_CURRENT_LIST_DIR}/tracetool_bench.cpp)
  target_link_libraries(qv_tracetool_bench PRIVATE trc3_views benchmark::benchmark)
  target_include_directories(qv_tracetool_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
  add_test(NAME bench.tracetool_summary COMMAND qv_tracetool_bench --check)
  set_tests_properties(bench.tracetool_summary PROPERTIES LABELS bench)
endif()
