# The reader side's parsers of outside bytes: reader texts from a reader library's records
# (src/reader), and the stand-in reader library's configuration text (kit/qvfpdd).
qv_fuzz_target(reader_text SOURCES ${QV_FUZZ_DIR}/reader_text_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/reader/modified_utf8.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
qv_fuzz_target(qvfpdd_config SOURCES ${QV_FUZZ_DIR}/qvfpdd_config_fuzz.cpp ${CMAKE_SOURCE_DIR}/kit/qvfpdd/src/config.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/kit/qvfpdd/src ${CMAKE_SOURCE_DIR}/kit/qvfpdd/include ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_SOURCE_DIR}/kit/common)
