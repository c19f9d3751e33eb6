# The reader suites. The module loads libqvfpdd.so by plain name, so LD_LIBRARY_PATH decides
# which stand-in (if any) it finds: the test programs never link the stand-in, and each
# loading case is registered with its own library path. Every test runs in its own process.
set(_qv_reader_support ${CMAKE_CURRENT_LIST_DIR}/reader_support.cpp)
set(_qv_reader_libs ${PROJECT_BINARY_DIR}/lib)
set(_qv_reader_variants ${PROJECT_BINARY_DIR}/lib/variants)
# A directory with no reader library in it.
file(MAKE_DIRECTORY ${_qv_reader_variants}/none)

# A reader suite whose test suites each run with their own library path:
# CASES "<gtest suite>|<variant dir, or empty for the full stand-in>" ... [LABEL <label>]
function(qv_reader_cases target)
  cmake_parse_arguments(R "" "LABEL" "SOURCES;LIBS;CASES" ${ARGN})
  if(NOT R_LABEL)
    set(R_LABEL jni)
  endif()
  add_executable(${target} ${R_SOURCES} ${_qv_reader_support})
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE qv_jni_harness_main qv_jni_harness qvmx ${R_LIBS})
  target_link_options(${target} PRIVATE LINKER:--no-as-needed)
  add_dependencies(${target} qvkovirel_jni qvkovirel_java qvfpdd qvfpdd_no_led_ctrl qvfpdd_no_several)
  # The processing stand-in is found through the program's own run path, the reader
  # stand-in (or none) through LD_LIBRARY_PATH alone.
  foreach(_case IN LISTS R_CASES)
    string(REPLACE "|" ";" _case "${_case}")
    list(GET _case 0 _suite)
    list(GET _case 1 _dir)
    if(_dir)
      set(_path ${_qv_reader_variants}/${_dir})
    else()
      set(_path ${_qv_reader_libs})
    endif()
    qv_discover_tests(${target} TEST_FILTER "${_suite}.*"
      PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${_path}" LABELS ${R_LABEL})
  endforeach()
endfunction()

# The natives over the full stand-in; with threads (a capture cancelled from another), so the
# TSan build runs them too.
qv_reader_cases(reader_jni_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_jni_test.cpp CASES "*|" LABEL tsan)
# Init and Exit racing reader calls on other threads.
qv_reader_cases(reader_lifecycle_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_lifecycle_test.cpp CASES "*|"
  LABEL tsan)
qv_reader_cases(reader_load_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_load_test.cpp
  CASES "NoReaderLibrary|none" "ReaderWithoutLedCtrl|no-led-ctrl" "ReaderWithoutSeveral|no-several" "ReaderLoading|")
qv_reader_cases(reader_trace_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_trace_test.cpp LIBS trc3_reader
  CASES "TraceNoLibrary|none" "TraceWithoutLedCtrl|no-led-ctrl" "TraceWithoutSeveral|no-several" "ReaderTrace|")

add_executable(reader_unload_test ${CMAKE_CURRENT_LIST_DIR}/reader_unload_test.cpp)
target_link_libraries(reader_unload_test PRIVATE GTest::gtest_main qv_test_constants trc3_reader ${CMAKE_DL_LIBS})
target_compile_definitions(reader_unload_test PRIVATE QV_TEST_MODULE="$<TARGET_FILE:qvkovirel_jni>")
add_dependencies(reader_unload_test qvkovirel_jni qvmx qvfpdd)
set(_qv_unload_env_mod "")
if("address" IN_LIST QV_SANITIZE)
  # Unloading the module leaves the platform layer's process-long tables behind (kept on
  # purpose for threads still running while a process ends), and once the module is gone
  # their allocations cannot be named in a suppression. The stand-in's own cleanup at unload
  # is checked by every reader JNI suite, whose processes end with it unloaded.
  set(_qv_unload_env_mod ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=0")
endif()
qv_discover_tests(reader_unload_test
  PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${_qv_reader_libs}" ${_qv_unload_env_mod} LABELS jni)
