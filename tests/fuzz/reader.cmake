# The reader side's parsers of outside bytes: reader texts from a reader library's records
# (src/reader), and the stand-in reader library's configuration text (kit/qvfpdd).
qv_fuzz_target(reader_text SOURCES ${QV_FUZZ_DIR}/reader_text_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/reader/modified_utf8.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
qv_fuzz_target(qvfpdd_config SOURCES ${QV_FUZZ_DIR}/qvfpdd_config_fuzz.cpp ${PROJECT_SOURCE_DIR}/kit/qvfpdd/src/config.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/kit/qvfpdd/src ${PROJECT_SOURCE_DIR}/kit/qvfpdd/include ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/kit/common/control ${PROJECT_SOURCE_DIR}/kit/common/reader_front)
