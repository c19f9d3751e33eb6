# The WSQ codec of the processing stand-in, built from its own sources, against a real file
# made elsewhere (tests/data/wsq), and against the public files of ../shared/realdata when present.
set(_qvmx_wsq_src ${PROJECT_SOURCE_DIR}/kit/qvmx/src)
add_executable(kit_qvmx_wsq_test ${CMAKE_CURRENT_LIST_DIR}/kit_qvmx_wsq_test.cpp
  ${_qvmx_wsq_src}/wsq_decoder.cpp ${_qvmx_wsq_src}/wsq_encoder.cpp ${_qvmx_wsq_src}/wsq_huffman.cpp
  ${_qvmx_wsq_src}/wsq_markers.cpp ${_qvmx_wsq_src}/wsq_wavelet.cpp)
target_include_directories(kit_qvmx_wsq_test PRIVATE ${_qvmx_wsq_src} ${PROJECT_SOURCE_DIR}/kit/qvmx/include
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(kit_qvmx_wsq_test PRIVATE QV_WSQ_DATA="${PROJECT_SOURCE_DIR}/tests/data/wsq"
  QV_REALDATA="${QV_REALDATA}")
target_link_libraries(kit_qvmx_wsq_test PRIVATE kit_synth GTest::gtest_main)
gtest_discover_tests(kit_qvmx_wsq_test DISCOVERY_TIMEOUT 60)
