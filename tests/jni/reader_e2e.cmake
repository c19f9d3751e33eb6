# One Java flow (enumerate, open, capture, extract, compare) over each reader library: the
# simulator from the build's lib directory, and the libfprint library from lib/fprint/ in
# front of it (Linux, where it is built).
add_executable(reader_e2e_test ${CMAKE_CURRENT_LIST_DIR}/reader_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fprint_support.cpp ${CMAKE_CURRENT_LIST_DIR}/reader_support.cpp)
set_target_properties(reader_e2e_test PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(reader_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(reader_e2e_test PRIVATE qv_jni_harness_main qv_jni_harness qvmx kit_synth PkgConfig::LIBFPRINT)
target_link_options(reader_e2e_test PRIVATE LINKER:--no-as-needed)
add_dependencies(reader_e2e_test qvkovirel_jni qvkovirel_java qvfpdd)
qv_discover_tests(reader_e2e_test TEST_SUFFIX .simulator
  PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib" LABELS jni)
if(TARGET qvfprint)
  add_dependencies(reader_e2e_test qvfprint)
  qv_discover_tests(reader_e2e_test TEST_SUFFIX .fprint EXTRA_ARGS --reader=fprint
    PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib/fprint:${PROJECT_BINARY_DIR}/lib" LABELS "jni;fprint")
endif()
