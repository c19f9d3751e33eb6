# Objects replaced while a reader call runs: the image object re-checked at the fill after a
# capture that waited, enumeration elements swapped (threads, so the TSan build runs it too).
qv_reader_cases(reader_fill_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_fill_test.cpp CASES "ImageFillRecheck|" "QueryElementSwap|"
  LABEL tsan)
