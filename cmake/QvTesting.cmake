# Registering GoogleTest programs with ctest.
include_guard(GLOBAL)
include(GoogleTest)

# qv_discover_tests(<target> [gtest_discover_tests options...])
# gtest_discover_tests with the house defaults: a discovery timeout of 60 s (Wine and the
# sanitizers start slowly), and ctest names without the printed parameter value: a case is
# named by its suite's name generator alone, so the names are readable and the same on every
# run (a struct parameter prints as its bytes, pointers included).
#
# Under ASan, a program that embeds a JVM (it links the JNI harness) goes without
# LeakSanitizer's check at exit: that stop-the-world runs while the JVM's threads are alive and
# has died in its own tracer there ("Tracer caught signal 11") after every test had passed,
# now in one suite, now in another. ASan's other checks stay on. Leaks in those flows are
# covered by the heap-steady suite (tests/jni/leaks_test.cpp, counted in the plain build) and
# by LeakSanitizer in every suite without a JVM.
set(QV_JVM_TEST_ENV_MOD "")
if("address" IN_LIST QV_SANITIZE)
  set(QV_JVM_TEST_ENV_MOD "ASAN_OPTIONS=string_append::detect_leaks=0")
endif()

function(qv_discover_tests target)
  set(_jvm "")
  get_target_property(_libs ${target} LINK_LIBRARIES)
  if(QV_JVM_TEST_ENV_MOD AND "qv_jni_harness" IN_LIST _libs)
    set(_jvm PROPERTIES ENVIRONMENT_MODIFICATION "${QV_JVM_TEST_ENV_MOD}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${ARGN} ${_jvm})
endfunction()

# The same for a JVM-embedding program registered with add_test (the benchmarks' smoke runs).
function(qv_jvm_test_properties)
  if(QV_JVM_TEST_ENV_MOD)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${QV_JVM_TEST_ENV_MOD}")
  endif()
endfunction()
