# Flags and switches shared by every target of the tree.
include_guard(GLOBAL)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

option(QV_BUILD_TESTS "Build the test suites" ON)
set(QV_SANITIZE "" CACHE STRING "Sanitizers: empty, address;undefined, thread, fuzzer")
option(QV_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()
# Release with asserts: optimised, but assert() stays on.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # dlclose must really unload the module and the stand-ins in the unload tests.
  add_compile_options(-fno-gnu-unique)
endif()

if(WIN32)
  set(QV_WINDOWS ON)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # The DLLs and the test programs carry their own C++ runtime.
  # -static takes libgcc, libstdc++ and winpthread from their archives, only what is used:
  # winpthread linked whole would bring its own version resource, which collides with ours.
  set(QV_WIN_STATIC_RUNTIME -static)
else()
  set(QV_WINDOWS OFF)
endif()

if(QV_SANITIZE)
  string(REPLACE ";" "," _qv_san "${QV_SANITIZE}")
  add_compile_options(-fsanitize=${_qv_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_qv_san})
  # The sanitizers' run-time options (suppressions, halt on error) for every ctest test.
  include(${PROJECT_SOURCE_DIR}/tests/sanitizers/sanitizers.cmake)
endif()

# The JDK: derive JAVA_HOME from the javac on PATH when it is not given.
if(NOT DEFINED JAVA_HOME)
  if(DEFINED ENV{JAVA_HOME})
    set(JAVA_HOME $ENV{JAVA_HOME})
  else()
    find_program(_qv_javac javac REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    file(REAL_PATH ${_qv_javac} _qv_javac_real)
    get_filename_component(_qv_jbin ${_qv_javac_real} DIRECTORY)
    get_filename_component(JAVA_HOME ${_qv_jbin} DIRECTORY)
  endif()
endif()
set(JAVA_HOME ${JAVA_HOME} CACHE PATH "JDK used for javac and jni.h")
set(ENV{JAVA_HOME} ${JAVA_HOME})

# jni.h for both forms; on Windows our own jni_md.h (dllexport, __stdcall) replaces Linux's.
add_library(qv_jni_headers INTERFACE)
if(QV_WINDOWS)
  target_include_directories(qv_jni_headers SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/cmake/win ${JAVA_HOME}/include)
else()
  target_include_directories(qv_jni_headers SYSTEM INTERFACE ${JAVA_HOME}/include ${JAVA_HOME}/include/linux)
  find_library(QV_LIBJVM jvm PATHS ${JAVA_HOME}/lib/server NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()

# The 40 natives, one per line: the export table of both forms must be exactly this list.
set(QV_EXPORTS_FILE ${PROJECT_SOURCE_DIR}/src/module/exports.txt)

# The module's layers (src/<layer>/): each layer's target hands its users an include root of
# its own that holds its folder alone (a link in the build tree), so `#include "<layer>/x.h"`
# compiles only in a target that links that layer: a file that reaches a layer its target
# does not link (one above it, or beside it) fails to compile.
function(qv_layer_includes target layer)
  set(_root ${PROJECT_BINARY_DIR}/layers/${layer})
  if(NOT IS_SYMLINK ${_root}/${layer})
    file(MAKE_DIRECTORY ${_root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${_root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${_root})
endfunction()
