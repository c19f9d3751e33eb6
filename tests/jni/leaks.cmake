# Many calls of each native: no local reference or native memory grows (badinput.cmake makes
# the shared support library and the test jar).
qv_add_jni_suite(qv_jni_leaks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/leaks_test.cpp
  LIBS qv_hardening_support
  ENVIRONMENT "QV_TEST_JAR=${QV_JAR}:${QV_HARDENING_JAR}"
  LABELS hardening)
