# The views of trc3dump (timeline, summary, HTML page) on traces written by the real trace
# points under the clock seam and on files made byte by byte, the program's modes; and the
# page opened in headless Chromium (label browser), which finds chromium on PATH or in
# QV_CHROMIUM.
add_executable(qv_tracetool_test
  ${CMAKE_CURRENT_LIST_DIR}/tracetool_summary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracetool_timeline_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracetool_html_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracetool_cli_test.cpp)
# The clock seam is a function this program exports.
set_target_properties(qv_tracetool_test PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(qv_tracetool_test PRIVATE qv_trace_test_support trc3_views GTest::gtest_main)
target_compile_definitions(qv_tracetool_test PRIVATE QV_TRC3DUMP="$<TARGET_FILE:trc3dump>")
add_dependencies(qv_tracetool_test trc3dump)
qv_discover_tests(qv_tracetool_test PROPERTIES LABELS trace)

find_package(ZLIB)
if(ZLIB_FOUND)
  add_executable(qv_tracetool_browser_test ${CMAKE_CURRENT_LIST_DIR}/tracetool_browser_test.cpp)
  target_link_libraries(qv_tracetool_browser_test PRIVATE qv_trace_test_support ZLIB::ZLIB GTest::gtest_main)
  set_target_properties(qv_tracetool_browser_test PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(qv_tracetool_browser_test PRIVATE QV_TRC3DUMP="$<TARGET_FILE:trc3dump>")
  add_dependencies(qv_tracetool_browser_test trc3dump)
  qv_discover_tests(qv_tracetool_browser_test PROPERTIES LABELS browser TIMEOUT 180)
endif()
