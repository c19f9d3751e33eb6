# The image half of the stand-in processing library. The self-contained record, QvFid and
# coder sources are built in too, so the tests can write and read records byte for byte.
set(_qvmx_images_src ${PROJECT_SOURCE_DIR}/kit/qvmx/src)
add_executable(kit_qvmx_images_test ${CMAKE_CURRENT_LIST_DIR}/kit_qvmx_images_test.cpp
  ${_qvmx_images_src}/fid_record.cpp ${_qvmx_images_src}/qvfid.cpp ${_qvmx_images_src}/qvz_codec.cpp
  ${_qvmx_images_src}/wsq_decoder.cpp ${_qvmx_images_src}/wsq_huffman.cpp ${_qvmx_images_src}/wsq_markers.cpp
  ${_qvmx_images_src}/wsq_wavelet.cpp)
target_include_directories(kit_qvmx_images_test PRIVATE ${_qvmx_images_src})
target_link_libraries(kit_qvmx_images_test PRIVATE qvmx kit_synth GTest::gtest_main Threads::Threads)
qv_discover_tests(kit_qvmx_images_test)
