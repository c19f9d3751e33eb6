# The reader call gate's cost per call, as ratios (scripts/bench.sh runs it; nothing in ctest
# times it). Built from the gate's own source: it needs neither JNI nor the module.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(qv_reader_gate_bench ${CMAKE_CURRENT_LIST_DIR}/reader_gate_bench.cpp
    ${PROJECT_SOURCE_DIR}/src/reader/call_gate.cpp)
  target_include_directories(qv_reader_gate_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_reader_gate_bench PRIVATE benchmark::benchmark Threads::Threads)
endif()
