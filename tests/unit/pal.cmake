# The POSIX platform layer: registry file, files, text, named mutexes, system information.
add_executable(qv_pal_test
  ${CMAKE_CURRENT_LIST_DIR}/pal_registry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pal_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pal_system_test.cpp)
set_target_properties(qv_pal_test PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(qv_pal_test PRIVATE qv_trace_test_support GTest::gtest_main)
qv_discover_tests(qv_pal_test PROPERTIES LABELS pal)
