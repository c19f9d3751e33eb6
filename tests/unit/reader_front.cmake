# The shared front of the reader libraries over a backend of the test's own.
add_executable(reader_front_test ${CMAKE_CURRENT_LIST_DIR}/reader_front_test.cpp)
target_link_libraries(reader_front_test PRIVATE kit_reader_front GTest::gtest_main Threads::Threads)
qv_discover_tests(reader_front_test PROPERTIES LABELS unit)
