# The stand-in reader library on its own (linked directly: no module involved).
add_executable(kit_qvfpdd_test ${CMAKE_CURRENT_LIST_DIR}/kit_qvfpdd_test.cpp)
target_include_directories(kit_qvfpdd_test PRIVATE ${PROJECT_SOURCE_DIR}/kit/qvfpdd/include ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/kit/common/control ${PROJECT_SOURCE_DIR}/kit/common/reader_front)
target_link_libraries(kit_qvfpdd_test PRIVATE qvfpdd GTest::gtest_main Threads::Threads)
# Waiting captures, cancels and placed fingers cross threads: the TSan build runs it too.
qv_discover_tests(kit_qvfpdd_test PROPERTIES LABELS tsan)
