# Allocation failure inside tracing (the natives' own allocation sites are failed in turn by
# the bad-input suite): tracing on through a registry file of the test's own, and no reader
# library on the search path, so QvfpddInit traces its loader's message. This fragment sorts
# before harness.cmake, so the suite is made once the whole directory is read.
function(qv_allocfail_suite)
  set(_no_reader ${CMAKE_CURRENT_BINARY_DIR}/allocfail_no_reader_library)
  file(MAKE_DIRECTORY ${_no_reader})
  qv_add_jni_suite(qv_jni_allocfail_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/allocfail_test.cpp
    LIBS qv_hardening_support trc3_reader
    ENVIRONMENT "QV_TEST_JAR=${QV_JAR}:${QV_HARDENING_JAR}" "LD_LIBRARY_PATH=${_no_reader}"
    LABELS hardening)
endfunction()
cmake_language(DEFER CALL qv_allocfail_suite)
