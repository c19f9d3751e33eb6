# Sanitizer options for every test of a sanitized build. ctest reads the generated script
# below before it runs any test of a directory and sets the options in its own
# environment, which every test inherits, including the tests that gtest_discover_tests adds
# at test time. A test that needs other options sets its own ENVIRONMENT property, which
# wins.
include_guard(GLOBAL)

set(QV_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan-jvm.supp)
set(QV_TSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/tsan.supp)

# Options for one sanitizer: ours first, then whatever the caller's environment already
# had (ASan and friends take the last of repeated options, so a developer's own win).
set(_qv_env "")
function(qv_sanitizer_option var value)
  set(_saved QV_CALLER_${var})
  string(APPEND _qv_env "if(NOT DEFINED ENV{${_saved}})\n  set(ENV{${_saved}} \"\$ENV{${var}}\")\nendif()\n")
  string(APPEND _qv_env "set(ENV{${var}} \"${value}:\$ENV{${_saved}}\")\n")
  set(_qv_env "${_qv_env}" PARENT_SCOPE)
endfunction()

if("address" IN_LIST QV_SANITIZE)
  # The JVM uses SIGSEGV itself; ASan's default handling copes with it (its report of a real
  # fault still carries the source line), so handle_segv stays as it is.
  qv_sanitizer_option(ASAN_OPTIONS "detect_leaks=1:check_initialization_order=1:strict_string_checks=1")
  qv_sanitizer_option(LSAN_OPTIONS "suppressions=${QV_LSAN_SUPPRESSIONS}:print_suppressions=0")
endif()
if("undefined" IN_LIST QV_SANITIZE OR "address" IN_LIST QV_SANITIZE)
  qv_sanitizer_option(UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")
endif()
if("thread" IN_LIST QV_SANITIZE)
  # With the embedded JVM: its signal handlers and its own, uninstrumented threads.
  set(_qv_tsan "report_signal_unsafe=0:ignore_noninstrumented_modules=1:halt_on_error=1")
  if(EXISTS ${QV_TSAN_SUPPRESSIONS})
    string(APPEND _qv_tsan ":suppressions=${QV_TSAN_SUPPRESSIONS}")
  endif()
  qv_sanitizer_option(TSAN_OPTIONS "${_qv_tsan}")
endif()

# A test that starts a plain `java` launcher (not an embedded JVM) which loads a sanitized
# module adds these to its ENVIRONMENT: the ASan runtime must be loaded first, and
# LeakSanitizer cannot stop the launcher's threads at exit (measured: it dies with a fatal
# error), so leaks are checked in the embedded-JVM suites only.
set(QV_SANITIZER_JAVA_ENV "")
if("address" IN_LIST QV_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE _qv_asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(EXISTS "${_qv_asan_rt}")
    list(APPEND QV_SANITIZER_JAVA_ENV "LD_PRELOAD=${_qv_asan_rt}"
      "ASAN_OPTIONS=detect_leaks=0:check_initialization_order=1:strict_string_checks=1")
  endif()
endif()

if(_qv_env)
  set(QV_SANITIZER_TEST_ENV_FILE ${PROJECT_BINARY_DIR}/qv_sanitizer_env.cmake)
  file(WRITE ${QV_SANITIZER_TEST_ENV_FILE} "# Generated: sanitizer options for every test.\n${_qv_env}")

  # Every directory of the tree, once all of them exist: ctest may be started in any.
  function(qv_sanitizer_env_everywhere dir)
    set_property(DIRECTORY ${dir} APPEND PROPERTY TEST_INCLUDE_FILES ${QV_SANITIZER_TEST_ENV_FILE})
    get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(_s IN LISTS _subs)
      qv_sanitizer_env_everywhere(${_s})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qv_sanitizer_env_everywhere ${PROJECT_SOURCE_DIR})
endif()

# The leak set-up itself, checked: suppressed where it should be, reporting elsewhere.
if("address" IN_LIST QV_SANITIZE)
  function(qv_sanitizer_config_tests)
    add_executable(lsan_config_test ${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan_config_test.cpp)
    add_test(NAME sanitizers.lsan_suppresses_jvm_allocations COMMAND lsan_config_test jvm)
    add_test(NAME sanitizers.lsan_reports_other_leaks COMMAND lsan_config_test ours)
    set_tests_properties(sanitizers.lsan_reports_other_leaks PROPERTIES
      PASS_REGULAR_EXPRESSION "LeakSanitizer: detected memory leaks")
    set_tests_properties(sanitizers.lsan_suppresses_jvm_allocations sanitizers.lsan_reports_other_leaks
      PROPERTIES LABELS sanitizers)
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qv_sanitizer_config_tests)
endif()
