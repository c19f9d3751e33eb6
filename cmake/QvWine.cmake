# Running the Windows form's test programs under Wine.
#
# Every program runs through cmake/win/wine-run.sh (the cross-compiling emulator), which sets
# the environment and uses the prefix ${PROJECT_BINARY_DIR}/wineprefix (it finds the build tree
# from the working directory, which ctest keeps inside it; QV_WINEPREFIX overrides). A ctest fixture
# makes the prefix and keeps one wineserver for the whole run (wine.warm-up), then stops it
# (wine.stop); every Wine test requires the fixture "wine".
include_guard(GLOBAL)
include(QvTesting)

set(QV_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/win/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE_RUN})
# Test programs land here, apart from the DLLs in bin/: each loads what it needs by path,
# so no DLL of ours is found by accident beside the program.
set(QV_WINE_TEST_DIR ${PROJECT_BINARY_DIR}/bin/wine-tests)

add_test(NAME wine.warm-up COMMAND ${QV_WINE_RUN} --warm-up)
add_test(NAME wine.stop COMMAND ${QV_WINE_RUN} --stop)
set_tests_properties(wine.warm-up PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 180
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine TIMEOUT 60
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})

# qv_wine_gtest(<target> SOURCES <file>... [LIBRARIES <lib>...] [DEPENDS <target>...]
#               [RESOURCE_LOCK <name>...] [OWN_MAIN])
# A GoogleTest program for Windows, linked statically, each of its cases a ctest test run
# under Wine in its own process (cases are listed when ctest starts, so building needs no
# Wine). DEPENDS names the DLLs it loads at run time; RESOURCE_LOCK serialises cases that
# share something of the prefix, such as the registry. OWN_MAIN: the program has its own
# main() (for instance to serve as a second process of its tests).
function(qv_wine_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 A "OWN_MAIN" "" "SOURCES;LIBRARIES;DEPENDS;RESOURCE_LOCK")
  add_executable(${target} ${A_SOURCES})
  if(A_OWN_MAIN)
    target_link_libraries(${target} PRIVATE ${A_LIBRARIES} gtest)
  else()
    target_link_libraries(${target} PRIVATE ${A_LIBRARIES} qv_gtest_main)
  endif()
  target_link_options(${target} PRIVATE -static)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_WINE_TEST_DIR}
    CROSSCOMPILING_EMULATOR ${QV_WINE_RUN})
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
  set(props FIXTURES_REQUIRED wine LABELS wine)
  if(A_RESOURCE_LOCK)
    list(JOIN A_RESOURCE_LOCK "\\;" locks)
    list(APPEND props RESOURCE_LOCK ${locks})
  endif()
  qv_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "wine."
    PROPERTIES ${props} TIMEOUT 120)
endfunction()
