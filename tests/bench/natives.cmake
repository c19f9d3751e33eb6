# The natives against their baselines (tests/bench/java, run by scripts/bench.sh):
#   lib/bench/libqvfpdd.so  a lean reader library the module loads by its plain name, so the
#                           reader natives are timed without the stand-in's test bookkeeping;
#   libqvbench_bare.so      bare JNI natives making the same library calls (baseline/bare.cpp);
#   qvbench.jar             the Java harness, the baselines' Java class and the JNA bindings.
# ctest runs the harness once with tiny batches (label bench): it checks that every variant
# fills the same values as the module, and times nothing that is asserted.
add_library(qvbench_reader SHARED ${CMAKE_CURRENT_LIST_DIR}/reader/bench_reader.cpp)
target_link_libraries(qvbench_reader PRIVATE qv_test_constants)
set_target_properties(qvbench_reader PROPERTIES OUTPUT_NAME qvfpdd
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/bench)

find_file(QV_JNA_JAR jna.jar PATHS /usr/share/java NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
file(GLOB_RECURSE _qv_bench_java CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/java/*.java)
if(QV_JNA_JAR)
  add_jar(qvbench_java
    SOURCES ${_qv_bench_java}
    INCLUDE_JARS qvkovirel_java ${QV_JNA_JAR}
    OUTPUT_NAME qvbench
    OUTPUT_DIR ${PROJECT_BINARY_DIR}/java
    GENERATE_NATIVE_HEADERS qvbench_jni_headers DESTINATION ${PROJECT_BINARY_DIR}/java/bench-headers)
  get_target_property(QV_BENCH_JAR qvbench_java JAR_FILE)

  add_library(qvbench_bare SHARED ${CMAKE_CURRENT_LIST_DIR}/baseline/bare.cpp)
  target_include_directories(qvbench_bare PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qvbench_bare PRIVATE qvbench_jni_headers qv_jni_headers qvmx kit_synth qv_pal ${CMAKE_DL_LIBS})

  add_custom_target(qvbench_natives DEPENDS qvbench_java qvbench_bare qvbench_reader qvkovirel_jni qvmx)

  # The command line scripts/bench.sh uses too: the lean reader first on the library path.
  set(QV_BENCH_JAVA_ENV
    "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib/bench:${PROJECT_BINARY_DIR}/lib"
    "QV_REGISTRY=${PROJECT_BINARY_DIR}/bench-no-registry.reg" ${QV_SANITIZER_JAVA_ENV})
  set(QV_BENCH_JAVA_ARGS
    -cp "${QV_JAR}:${QV_BENCH_JAR}:${QV_JNA_JAR}"
    "-Djava.library.path=${PROJECT_BINARY_DIR}/lib"
    "-Djna.library.path=${PROJECT_BINARY_DIR}/lib/bench:${PROJECT_BINARY_DIR}/lib")
  # A plain java launcher cannot load a TSan-built module (its run-time must come first, and
  # only the embedded-JVM suites run under TSan), so the TSan build registers no run.
  if("thread" IN_LIST QV_SANITIZE)
    return()
  endif()
  add_test(NAME bench.natives
    COMMAND ${Java_JAVA_EXECUTABLE} ${QV_BENCH_JAVA_ARGS} -Dbench.rounds=3 -Dbench.scale=0.005
      com.quenvora.kovirel.bench.Bench)
  set_tests_properties(bench.natives PROPERTIES LABELS bench ENVIRONMENT "${QV_BENCH_JAVA_ENV}")
  # The memory run, small: every status right and no JNI global reference left behind; the
  # heap limit is wide here, as a short run is within the JVM's own noise.
  add_test(NAME bench.memory
    COMMAND ${Java_JAVA_EXECUTABLE} -Xint -XX:NativeMemoryTracking=summary ${QV_BENCH_JAVA_ARGS}
      -Dmemory.calls=20000 -Dmemory.limit=1048576 com.quenvora.kovirel.bench.MemoryRun)
  set_tests_properties(bench.memory PROPERTIES LABELS bench ENVIRONMENT "${QV_BENCH_JAVA_ENV}")
  # WSQ against the JVM's PNG decoder, small: the harness's own checks (the PNG holds the
  # same pixels, every call succeeds); nothing timed is asserted.
  add_test(NAME bench.wsq
    COMMAND ${Java_JAVA_EXECUTABLE} ${QV_BENCH_JAVA_ARGS} -Dbench.rounds=3 -Dbench.scale=0.05
      -Dbench.wsq=${PROJECT_SOURCE_DIR}/tests/data/wsq/sample.wsq com.quenvora.kovirel.bench.WsqBench)
  set_tests_properties(bench.wsq PROPERTIES LABELS bench ENVIRONMENT "${QV_BENCH_JAVA_ENV}")
endif()
