# The JNIEnv stand-in for Windows test programs (no JVM under Wine), and its own tests.
add_library(qv_fake_jni STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_jni/fake_jni.cpp)
target_include_directories(qv_fake_jni PUBLIC ${CMAKE_CURRENT_LIST_DIR}/fake_jni)
target_link_libraries(qv_fake_jni PUBLIC qv_jni_headers)

qv_wine_gtest(win_fake_jni_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_jni/fake_jni_test.cpp
  LIBRARIES qv_fake_jni)
