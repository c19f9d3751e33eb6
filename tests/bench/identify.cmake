# QvmxIdentify over a 10,000-template gallery against the floor of pinning and releasing the
# same arrays, reported as ratios in one run. Only a quick smoke run is registered with ctest.
find_package(benchmark REQUIRED)
add_jar(qv_bench_identify_java
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/identify_java/com/quenvora/kovirel/bench/IdentifyFloor.java
  OUTPUT_NAME qvbenchidentify
  OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
get_target_property(_qv_bench_identify_jar qv_bench_identify_java JAR_FILE)

add_executable(qv_bench_identify ${CMAKE_CURRENT_LIST_DIR}/identify_bench.cpp)
target_link_libraries(qv_bench_identify PRIVATE qv_jni_harness qvmx kit_synth benchmark::benchmark)
target_include_directories(qv_bench_identify PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(qv_bench_identify PRIVATE QV_BENCH_JAR="${_qv_bench_identify_jar}")
target_link_options(qv_bench_identify PRIVATE LINKER:--no-as-needed)
set_target_properties(qv_bench_identify PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(qv_bench_identify qvkovirel_jni qvkovirel_java qv_bench_identify_java)
add_test(NAME bench.identify COMMAND qv_bench_identify --gallery=400 --benchmark_min_time=0.01)
set_tests_properties(bench.identify PROPERTIES LABELS bench ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib")
qv_jvm_test_properties(bench.identify)
