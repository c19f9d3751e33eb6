# The reader suites. The module loads libqvfpdd.so by plain name, so LD_LIBRARY_PATH decides
# which stand-in (if any) it finds: the test programs never link the stand-in, and each
# loading case is registered with its own library path. Every test runs in its own process.
set(_qv_reader_support ${CMAKE_CURRENT_LIST_DIR}/reader_support.cpp)
set(_qv_reader_libs ${CMAKE_BINARY_DIR}/lib)
set(_qv_reader_variants ${CMAKE_BINARY_DIR}/lib/variants)
# A directory with no reader library in it.
file(MAKE_DIRECTORY ${_qv_reader_variants}/none)

qv_add_jni_suite(reader_jni_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_jni_test.cpp ${_qv_reader_support})
target_include_directories(reader_jni_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_dependencies(reader_jni_test qvfpdd)

add_executable(reader_load_test ${CMAKE_CURRENT_LIST_DIR}/reader_load_test.cpp ${_qv_reader_support})
set_target_properties(reader_load_test PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(reader_load_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(reader_load_test PRIVATE qv_jni_harness_main qv_jni_harness qvmx)
target_link_options(reader_load_test PRIVATE LINKER:--no-as-needed)
add_dependencies(reader_load_test qvkovirel_jni qvkovirel_java qvfpdd qvfpdd_no_led_ctrl qvfpdd_no_several)
# The processing stand-in is found through the program's own run path, the reader stand-in
# (or none) through LD_LIBRARY_PATH alone.
foreach(_case IN ITEMS "NoReaderLibrary|none" "ReaderWithoutLedCtrl|no-led-ctrl"
                       "ReaderWithoutSeveral|no-several" "ReaderLoading|")
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _suite)
  list(GET _case 1 _dir)
  if(_dir)
    set(_path ${_qv_reader_variants}/${_dir})
  else()
    set(_path ${_qv_reader_libs})
  endif()
  gtest_discover_tests(reader_load_test TEST_FILTER "${_suite}.*" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${_path}" LABELS jni)
endforeach()

add_executable(reader_unload_test ${CMAKE_CURRENT_LIST_DIR}/reader_unload_test.cpp)
target_link_libraries(reader_unload_test PRIVATE GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(reader_unload_test PRIVATE QV_TEST_MODULE="$<TARGET_FILE:qvkovirel_jni>")
add_dependencies(reader_unload_test qvkovirel_jni qvmx qvfpdd)
gtest_discover_tests(reader_unload_test DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${_qv_reader_libs}" LABELS jni)
