# Two processes sharing one trace file in turn under Wine: the tracing tests' child program
# (tests/unit/trace_child.cpp) built for Windows, driven from a test program over pipes.
add_executable(qv_win_trace_child ${PROJECT_SOURCE_DIR}/tests/unit/trace_child.cpp)
target_link_libraries(qv_win_trace_child PRIVATE qv_trace)
target_link_options(qv_win_trace_child PRIVATE -static)
set_target_properties(qv_win_trace_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_WINE_TEST_DIR})

qv_wine_gtest(win_trace_share_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_share/trace_share_test.cpp
  LIBRARIES qv_win_tracing
  DEPENDS qv_win_trace_child
  RESOURCE_LOCK wine_registry)
