# The Java constants of the kit's codes held against include/kit.
qv_add_jni_suite(qv_jni_vocabulary_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/vocabulary_test.cpp)
