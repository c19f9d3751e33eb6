# Registering GoogleTest programs with ctest.
include_guard(GLOBAL)
include(GoogleTest)

# qv_discover_tests(<target> [gtest_discover_tests options...])
# gtest_discover_tests with the house defaults: a discovery timeout of 60 s (Wine and the
# sanitizers start slowly), and ctest names without the printed parameter value: a case is
# named by its suite's name generator alone, so the names are readable and the same on every
# run (a struct parameter prints as its bytes, pointers included).
function(qv_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${ARGN})
endfunction()
