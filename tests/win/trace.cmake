# Tracing as only Windows shows it, under Wine: the real registry, the process-id mutex, the
# version resource in the header, file naming, sharing with a second process, unload.
qv_wine_gtest(win_trace_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace/trace_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/import_patch.cpp
  LIBRARIES qv_win_module_fixture qv_win_tracing
  DEPENDS qvkovirel_jni qvmx
  RESOURCE_LOCK wine_registry
  OWN_MAIN)
target_compile_definitions(win_trace_test PRIVATE QV_VERSION="${PROJECT_VERSION}")
