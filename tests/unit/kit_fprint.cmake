# The libfprint reader library without the module: record texts, error mapping, and its own
# exit ending a capture that waits on libfprint's virtual image device.
if(TARGET qvfprint_core)
  add_executable(kit_fprint_test ${CMAKE_CURRENT_LIST_DIR}/kit_fprint_test.cpp
    ${PROJECT_SOURCE_DIR}/src/reader/modified_utf8.cpp)
  target_include_directories(kit_fprint_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kit_fprint_test PRIVATE qvfprint_core GTest::gtest_main)
  # Its exit test crosses threads: the TSan build runs it too.
  qv_discover_tests(kit_fprint_test PROPERTIES LABELS "unit;tsan")
endif()
