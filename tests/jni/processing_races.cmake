# Processing natives while other threads change their arguments or call the library too, in
# two programs (processing_races_main.cpp): with -Xcheck:jni, and without it, where native
# memory is measured as well. Threads, so the TSan build runs them too.
set(_races_sources ${CMAKE_CURRENT_LIST_DIR}/processing_races_main.cpp ${CMAKE_CURRENT_LIST_DIR}/processing_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processing_races_test.cpp)
qv_add_jni_suite(qv_jni_processing_races_test SOURCES ${_races_sources} LIBS kit_synth qv_records
  LABELS processing tsan)
qv_add_jni_suite(qv_jni_processing_races_unchecked_test SOURCES ${_races_sources} LIBS kit_synth qv_records
  LABELS processing tsan)
target_compile_definitions(qv_jni_processing_races_unchecked_test PRIVATE QV_RACES_UNCHECKED
  QV_RACES=RacesWithoutJniChecks)
