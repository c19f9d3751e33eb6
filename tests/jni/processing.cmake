# The processing natives in a real JVM: status paths, record objects, bad input, and work
# end to end through the processing stand-in.
qv_add_jni_suite(qv_jni_processing_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/processing_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/processing_bridge_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/processing_status_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/processing_records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/processing_bad_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/processing_e2e_test.cpp
  LIBS kit_synth qv_records
  ENVIRONMENT QV_REALDATA=${QV_REALDATA}
  LABELS processing)
# The public template samples (../shared/realdata, skipped without it) are checked against the
# .json beside them, read with the unit tests' JSON reader.
target_include_directories(qv_jni_processing_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
