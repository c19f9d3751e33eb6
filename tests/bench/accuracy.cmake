# The FVC protocol through the natives (accuracy_java, run on every set by
# scripts/accuracy.sh): extraction, every two templates compared, identification over a large
# gallery, DET curves. ctest holds one set's EER under a ceiling (deterministic, nothing
# timed is judged); the public sets sit beside the checkout, and the test skips without them.
set(QV_REALDATA "${PROJECT_SOURCE_DIR}/../shared/realdata" CACHE PATH
  "the public data sets (FVC sets in fvc/), beside the checkout; absent in a user's clone")
file(GLOB _qv_accuracy_java CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/accuracy_java/com/quenvora/kovirel/bench/*.java)
add_jar(qv_bench_accuracy_java
  SOURCES ${_qv_accuracy_java}
  INCLUDE_JARS qvkovirel_java
  OUTPUT_NAME qvaccuracy
  OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
get_target_property(QV_ACCURACY_JAR qv_bench_accuracy_java JAR_FILE)
add_custom_target(qv_accuracy DEPENDS qv_bench_accuracy_java qvkovirel_java qvkovirel_jni qvmx)

# A plain java launcher cannot load a TSan-built module (see natives.cmake).
if("thread" IN_LIST QV_SANITIZE)
  return()
endif()
# The EER of FVC2002 DB1_B through the natives, at most the ceiling: 0.17 % measured (one
# genuine pair in 280 is 0.36 %), with a margin for compilers and sanitizers that round
# floating point differently.
set(QV_ACCURACY_DB1_MAX_EER 1)
add_test(NAME accuracy.fvc2002_db1_eer
  COMMAND ${Java_JAVA_EXECUTABLE} -cp "${QV_JAR}:${QV_ACCURACY_JAR}" "-Djava.library.path=${PROJECT_BINARY_DIR}/lib"
    com.quenvora.kovirel.bench.Accuracy --gallery 0 --skip-absent --max-eer ${QV_ACCURACY_DB1_MAX_EER}
    ${QV_REALDATA}/fvc/fvc2002-db1)
set_tests_properties(accuracy.fvc2002_db1_eer PROPERTIES LABELS accuracy SKIP_RETURN_CODE 77
  ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib;QV_REGISTRY=${PROJECT_BINARY_DIR}/bench-no-registry.reg;${QV_SANITIZER_JAVA_ENV}")
