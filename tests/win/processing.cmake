# The processing natives of the DLL end to end under Wine, through the JNIEnv stand-in.
add_library(qv_win_module_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/common/module_fixture.cpp)
target_link_libraries(qv_win_module_fixture PUBLIC qv_test_constants qv_win_support qv_fake_jni gtest qvkovirel_jni_headers)
add_dependencies(qv_win_module_fixture qvkovirel_java)

qv_wine_gtest(win_processing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/processing/processing_test.cpp
  LIBRARIES qv_win_module_fixture kit_synth
  DEPENDS qvkovirel_jni qvmx)
