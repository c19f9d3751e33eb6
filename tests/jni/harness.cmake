# The embedded-JVM harness shared by every JNI suite (tests/jni/harness), and
# qv_add_jni_suite() to make a suite:
#   qv_add_jni_suite(<name> SOURCES ... [LIBS ...] [LIBRARY_PATH <dir>...]
#                    [ENVIRONMENT VAR=value ...] [LABELS ...] [NO_DISCOVERY])
# builds test program <name> (gtest, one JVM per process, -Xcheck:jni), links the processing
# stand-in (its control is in process and the module's libqvmx.so need is met), exports
# qv_test_alloc_fail from the program, builds the module first, and registers each test
# with ctest: LD_LIBRARY_PATH is LIBRARY_PATH (for stand-in variants) before the build's
# lib dir, then the ENVIRONMENT entries; labels are jni and LABELS. A suite that registers
# its tests otherwise gives NO_DISCOVERY.
add_library(qv_jni_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/harness/jvm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harness/objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harness/kit_control.cpp)
target_include_directories(qv_jni_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_jni_harness PUBLIC qv_test_constants qv_jni_headers GTest::gtest ${QV_LIBJVM} ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_definitions(qv_jni_harness PRIVATE
  QV_TEST_JAR="${QV_JAR}"
  QV_TEST_MODULE="$<TARGET_FILE:qvkovirel_jni>")
add_dependencies(qv_jni_harness qvkovirel_java)

add_library(qv_jni_harness_main STATIC ${CMAKE_CURRENT_LIST_DIR}/harness/harness_main.cpp)
target_link_libraries(qv_jni_harness_main PUBLIC qv_jni_harness)

function(qv_add_jni_suite name)
  cmake_parse_arguments(S "NO_DISCOVERY" "" "SOURCES;LIBS;LIBRARY_PATH;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${S_SOURCES})
  # The program's exported qv_test_alloc_fail is the module's allocation seam.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${name} PRIVATE qv_jni_harness_main qv_jni_harness qvmx ${S_LIBS})
  # Keep libqvmx.so needed even by a program that calls none of it: the module's own need
  # is then met by the copy already loaded.
  target_link_options(${name} PRIVATE LINKER:--no-as-needed)
  add_dependencies(${name} qvkovirel_jni qvkovirel_java)
  if(S_NO_DISCOVERY)
    return()
  endif()
  list(APPEND S_LIBRARY_PATH ${PROJECT_BINARY_DIR}/lib)
  list(JOIN S_LIBRARY_PATH ":" _path)
  set(_env "LD_LIBRARY_PATH=${_path}" ${S_ENVIRONMENT})
  set(_labels jni ${S_LABELS})
  qv_discover_tests(${name} TEST_LIST ${name}_discovered)
  # Test discovery splits list-valued properties apart, so they are set afterwards by a
  # script ctest reads after the discovered tests.
  set(_props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${_props}
    "if(DEFINED ${name}_discovered)\n"
    "  set_tests_properties(\${${name}_discovered} PROPERTIES\n"
    "    ENVIRONMENT [==[${_env}]==] LABELS [==[${_labels}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props})
endfunction()

qv_add_jni_suite(qv_jni_harness_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/harness/harness_test.cpp)
