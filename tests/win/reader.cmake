# The reader natives of the DLL end to end under Wine with the stand-in qvfpdd.dll, tracing
# to a file set in the real registry (so its cases take the registry lock).
add_library(qv_win_tracing STATIC ${CMAKE_CURRENT_LIST_DIR}/common/tracing_support.cpp)
target_link_libraries(qv_win_tracing PUBLIC qv_win_support trc3_reader)

qv_wine_gtest(win_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader/reader_test.cpp
  LIBRARIES qv_win_module_fixture qv_win_tracing ole32
  DEPENDS qvkovirel_jni qvmx qvfpdd qvfpdd_no_led_ctrl qvfpdd_no_several
  RESOURCE_LOCK wine_registry)
