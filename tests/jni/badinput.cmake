# The hardening suites' shared parts: a small test jar (deep object pictures, a class with
# every field name mistyped) put on the class path beside the module's jar, and the support
# library (every native by its Java method, samples, the reader stand-in's control). This
# fragment sorts before harness.cmake, so the suites are made once the whole directory is read.
add_jar(qv_hardening_java
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/badinput_java/com/quenvora/kovirel/hardening/Snapshot.java
    ${CMAKE_CURRENT_LIST_DIR}/badinput_java/com/quenvora/kovirel/hardening/StatusWithoutVendorData.java
    ${CMAKE_CURRENT_LIST_DIR}/badinput_java/com/quenvora/kovirel/hardening/Mistyped.java
  OUTPUT_NAME qvhardening
  OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
get_target_property(QV_HARDENING_JAR qv_hardening_java JAR_FILE)

function(qv_hardening_suites)
  add_library(qv_hardening_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/badinput_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/badinput_table.cpp)
  target_include_directories(qv_hardening_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_hardening_support PUBLIC qv_jni_harness kit_synth qvmx ${CMAKE_DL_LIBS})
  add_dependencies(qv_hardening_support qv_hardening_java qvfpdd)

  qv_add_jni_suite(qv_jni_badinput_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/badinput_test.cpp
    LIBS qv_hardening_support
    ENVIRONMENT "QV_TEST_JAR=${QV_JAR}:${QV_HARDENING_JAR}"
    LABELS hardening)

  # The whole program once more in one process with tracing on at every level, so each row
  # also runs the reader natives' trace points (their statuses must not change), and the
  # trace file it leaves reads whole.
  set(_traced ${CMAKE_CURRENT_BINARY_DIR}/badinput_traced)
  file(MAKE_DIRECTORY ${_traced})
  file(WRITE ${_traced}/registry.reg
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\n"
    "\"DoTrace\"=dword:00000001\n\"Verbosity\"=dword:0000000a\n\"FileName\"=\"${_traced}/badinput.trc3\"\n")
  add_test(NAME hardening.badinput_traced COMMAND qv_jni_badinput_test)
  set_tests_properties(hardening.badinput_traced PROPERTIES
    ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib;QV_TEST_JAR=${QV_JAR}:${QV_HARDENING_JAR};QV_REGISTRY=${_traced}/registry.reg"
    FIXTURES_SETUP badinput_trace LABELS "jni;hardening")
  add_test(NAME hardening.badinput_trace_reads COMMAND trc3dump ${_traced}/badinput.trc3)
  set_tests_properties(hardening.badinput_trace_reads PROPERTIES
    FIXTURES_REQUIRED badinput_trace LABELS hardening
    PASS_REGULAR_EXPRESSION "[1-9][0-9]* records"
    FAIL_REGULAR_EXPRESSION "ends inside a record|unreadable bytes")
endfunction()
cmake_language(DEFER CALL qv_hardening_suites)
