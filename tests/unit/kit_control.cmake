# The stand-ins' shared test control.
add_executable(kit_control_test ${CMAKE_CURRENT_LIST_DIR}/kit_control_test.cpp)
target_link_libraries(kit_control_test PRIVATE kit_control GTest::gtest_main Threads::Threads)
qv_discover_tests(kit_control_test)
