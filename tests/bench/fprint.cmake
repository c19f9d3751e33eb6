# A capture through the module over libfprint's virtual image device against the same
# capture made directly with libfprint (scripts/bench.sh runs it; ctest runs it once, briefly,
# so it keeps working, and times nothing).
if(TARGET qvfprint)
  add_executable(qv_fprint_capture_bench ${CMAKE_CURRENT_LIST_DIR}/fprint_capture_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/jni/reader_support.cpp)
  target_include_directories(qv_fprint_capture_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/jni
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_fprint_capture_bench PRIVATE qv_jni_harness qvmx kit_synth PkgConfig::LIBFPRINT)
  target_link_options(qv_fprint_capture_bench PRIVATE LINKER:--no-as-needed)
  set_target_properties(qv_fprint_capture_bench PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(qv_fprint_capture_bench qvkovirel_jni qvkovirel_java qvfprint)
  add_test(NAME bench.fprint_capture COMMAND qv_fprint_capture_bench --rounds=1 --captures=2)
  set_tests_properties(bench.fprint_capture PROPERTIES LABELS bench
    ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib/fprint:${PROJECT_BINARY_DIR}/lib")
  qv_jvm_test_properties(bench.fprint_capture)
endif()
