# The template half of the stand-in processing library, and the synthetic finger generator.
add_executable(kit_qvmx_templates_test ${CMAKE_CURRENT_LIST_DIR}/kit_qvmx_templates_test.cpp)
find_package(ZLIB REQUIRED)  # the public FVC images are gzipped
target_link_libraries(kit_qvmx_templates_test PRIVATE qvmx kit_synth GTest::gtest_main Threads::Threads ZLIB::ZLIB)
target_compile_definitions(kit_qvmx_templates_test PRIVATE QV_REALDATA="${QV_REALDATA}")  # skipped without it
target_include_directories(kit_qvmx_templates_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
qv_discover_tests(kit_qvmx_templates_test)

add_executable(fingersynth_test ${CMAKE_CURRENT_LIST_DIR}/fingersynth_test.cpp)
target_link_libraries(fingersynth_test PRIVATE kit_synth GTest::gtest_main)
qv_discover_tests(fingersynth_test)

# The fingersynth tool from the command line.
add_test(NAME fingersynth_cli
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:fingersynth> -DDIR=${CMAKE_CURRENT_BINARY_DIR}/fingersynth_cli
          -P ${PROJECT_SOURCE_DIR}/tools/fingersynth/cli_check.cmake)

# Identification's threads running out of memory: its own program, as it replaces operator
# new. Sanitizer run-times own operator new (TSan's defines it: the program would not link),
# so sanitized builds leave it out.
if(NOT QV_SANITIZE)
  add_executable(kit_qvmx_identify_alloc_test ${CMAKE_CURRENT_LIST_DIR}/kit_qvmx_identify_alloc_test.cpp)
  target_link_libraries(kit_qvmx_identify_alloc_test PRIVATE qvmx kit_synth GTest::gtest_main Threads::Threads)
  qv_discover_tests(kit_qvmx_identify_alloc_test)
endif()
