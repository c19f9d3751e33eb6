# Tracing unit tests: settings, records and scopes, messages, the cipher, the header, file
# naming, sinks and the trace file reader, all in one program with the clock seam; and the
# tests that need processes of their own (several loads writing one file, the end of a
# process while a thread traces, the real module loaded and unloaded).
add_library(qv_trace_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/trace_test_support.cpp)
target_include_directories(qv_trace_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_trace_test_support PUBLIC qv_test_constants qv_trace trc3_reader GTest::gtest Threads::Threads)

add_executable(qv_trace_test
  ${CMAKE_CURRENT_LIST_DIR}/trace_settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_message_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_wide_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_cipher_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_header_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_naming_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_sink_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_reader_test.cpp)
# The clock, file and allocation seams are functions this program exports.
set_target_properties(qv_trace_test PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(qv_trace_test PRIVATE qv_trace_test_support GTest::gtest_main)
qv_discover_tests(qv_trace_test PROPERTIES LABELS trace)

# A process that plays a loaded module: traces scopes into the file the registry names and
# exits, optionally while another thread keeps tracing.
add_executable(qv_trace_child ${CMAKE_CURRENT_LIST_DIR}/trace_child.cpp)
target_link_libraries(qv_trace_child PRIVATE qv_trace Threads::Threads)

add_executable(qv_trace_process_test ${CMAKE_CURRENT_LIST_DIR}/trace_process_test.cpp)
target_link_libraries(qv_trace_process_test PRIVATE qv_trace_test_support GTest::gtest_main ${CMAKE_DL_LIBS})
set_target_properties(qv_trace_process_test PROPERTIES ENABLE_EXPORTS ON)
target_compile_definitions(qv_trace_process_test PRIVATE
  QV_TRACE_CHILD="$<TARGET_FILE:qv_trace_child>"
  QV_TRACE_MODULE="$<TARGET_FILE:qvkovirel_jni>")
add_dependencies(qv_trace_process_test qv_trace_child qvkovirel_jni)
qv_discover_tests(qv_trace_process_test
  PROPERTIES LABELS trace ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib")
