# The libfprint reader library (kit/fprint, Linux only) through the module in a JVM, over
# libfprint's virtual image device. The module finds it by putting lib/fprint/ before the
# build's lib directory, as a user does. Threads meet in it, so the TSan build runs it too.
if(TARGET qvfprint)
  add_executable(fprint_test ${CMAKE_CURRENT_LIST_DIR}/fprint_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fprint_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reader_support.cpp)
  set_target_properties(fprint_test PROPERTIES ENABLE_EXPORTS ON)
  target_include_directories(fprint_test PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(fprint_test PRIVATE qv_jni_harness_main qv_jni_harness qvmx kit_synth trc3_reader PkgConfig::LIBFPRINT)
  target_link_options(fprint_test PRIVATE LINKER:--no-as-needed)
  add_dependencies(fprint_test qvkovirel_jni qvkovirel_java qvfprint)
  qv_discover_tests(fprint_test
    PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib/fprint:${PROJECT_BINARY_DIR}/lib"
    LABELS "jni;tsan;fprint")
endif()
