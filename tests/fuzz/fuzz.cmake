# Fuzz targets for every parser of outside input. With QV_FUZZ (the linux-fuzz preset,
# clang) each is a libFuzzer program built with ASan and UBSan; otherwise each is the same
# target function with a small replay main. Either way ctest replays the seed corpus in
# tests/fuzz/corpus/<name>/ (label fuzz-replay); scripts/fuzz.sh runs the fuzzers for a set
# time.
set(QV_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(QV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer): use the linux-fuzz preset")
endif()

add_custom_target(fuzz_all)

# qv_fuzz_target(<name> SOURCES <files...> [INCLUDES <dirs...>] [LIBS <targets...>])
function(qv_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;INCLUDES;LIBS;DEFINES" ${ARGN})
  set(exe fuzz_${name})
  set(corpus ${QV_FUZZ_DIR}/corpus/${name})
  if(QV_FUZZ)
    add_executable(${exe} ${F_SOURCES})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer,address,undefined)
    # -runs=0: run each corpus input once, then stop.
    add_test(NAME fuzz_replay.${name} COMMAND ${exe} -runs=0 ${corpus})
  else()
    add_executable(${exe} ${F_SOURCES} ${QV_FUZZ_DIR}/replay_main.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${exe} ${corpus})
  endif()
  target_include_directories(${exe} PRIVATE ${QV_FUZZ_DIR} ${F_INCLUDES})
  target_compile_definitions(${exe} PRIVATE ${F_DEFINES})
  if(F_LIBS)
    target_link_libraries(${exe} PRIVATE ${F_LIBS})
  endif()
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz-replay)
  add_dependencies(fuzz_all ${exe})
endfunction()

set(_qvmx_src ${PROJECT_SOURCE_DIR}/kit/qvmx/src)
set(_qvmx_inc ${PROJECT_SOURCE_DIR}/kit/qvmx/include ${_qvmx_src} ${PROJECT_SOURCE_DIR}/include)

# The stand-in processing library's record parsers, each built from its own source.
qv_fuzz_target(fmd_record SOURCES ${QV_FUZZ_DIR}/fmd_record_fuzz.cpp ${_qvmx_src}/fmd_record.cpp
  INCLUDES ${_qvmx_inc})
qv_fuzz_target(fid_record SOURCES ${QV_FUZZ_DIR}/fid_record_fuzz.cpp ${_qvmx_src}/fid_record.cpp
  INCLUDES ${_qvmx_inc})
qv_fuzz_target(qvfid SOURCES ${QV_FUZZ_DIR}/qvfid_fuzz.cpp ${_qvmx_src}/qvfid.cpp INCLUDES ${_qvmx_inc})
qv_fuzz_target(qvz SOURCES ${QV_FUZZ_DIR}/qvz_fuzz.cpp ${_qvmx_src}/qvz_codec.cpp INCLUDES ${_qvmx_inc})
qv_fuzz_target(wsq SOURCES ${QV_FUZZ_DIR}/wsq_fuzz.cpp ${_qvmx_src}/wsq_decoder.cpp ${_qvmx_src}/wsq_encoder.cpp
  ${_qvmx_src}/wsq_huffman.cpp ${_qvmx_src}/wsq_markers.cpp ${_qvmx_src}/wsq_wavelet.cpp INCLUDES ${_qvmx_inc})

# The whole processing stand-in through its library calls that take records with a length:
# the library's own source list (kit/qvmx/CMakeLists.txt), relative names made absolute.
get_target_property(_qvmx_all qvmx SOURCES)
get_target_property(_qvmx_dir qvmx SOURCE_DIR)
list(TRANSFORM _qvmx_all PREPEND ${_qvmx_dir}/ REGEX "^[^/$]")
qv_fuzz_target(qvmx_api SOURCES ${QV_FUZZ_DIR}/qvmx_api_fuzz.cpp ${_qvmx_all} ${PROJECT_SOURCE_DIR}/kit/common/control/kit_control.cpp
  INCLUDES ${_qvmx_inc} ${PROJECT_SOURCE_DIR}/kit/common/control DEFINES QVMX_BUILDING_LIBRARY LIBS Threads::Threads)

# The Linux registry file reader (src/pal/posix).
qv_fuzz_target(registry SOURCES ${QV_FUZZ_DIR}/registry_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/pal/posix/registry_parse.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)

# The trace file reader of trc3dump and the tests (tools/trc3dump), with the timeline, the
# summary and the page's text escapes built on it.
set(_trc3 ${PROJECT_SOURCE_DIR}/tools/trc3dump)
qv_fuzz_target(trc3 SOURCES ${QV_FUZZ_DIR}/trc3_fuzz.cpp ${_trc3}/trc3_reader.cpp ${_trc3}/trc3_timeline.cpp
  ${_trc3}/trc3_summary.cpp ${_trc3}/trc3_text.cpp ${PROJECT_SOURCE_DIR}/src/trace/cipher.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${_trc3} ${PROJECT_SOURCE_DIR}/tests/unit)

# Writes the seed corpora from the libraries' own writers (run by hand; the seeds are kept
# in the tree).
if(NOT QV_FUZZ)
  # The stand-in's writers compiled apart, so no src/ reaches their include path.
  add_library(fuzz_seeds_qvmx OBJECT ${_qvmx_src}/fmd_record.cpp ${_qvmx_src}/fid_record.cpp
    ${_qvmx_src}/qvfid.cpp ${_qvmx_src}/qvz_codec.cpp ${_qvmx_src}/wsq_decoder.cpp ${_qvmx_src}/wsq_encoder.cpp
    ${_qvmx_src}/wsq_huffman.cpp ${_qvmx_src}/wsq_markers.cpp ${_qvmx_src}/wsq_wavelet.cpp)
  target_include_directories(fuzz_seeds_qvmx PUBLIC ${_qvmx_inc})
  add_executable(fuzz_seeds ${QV_FUZZ_DIR}/seeds.cpp)
  target_link_libraries(fuzz_seeds PRIVATE fuzz_seeds_qvmx qvmx kit_synth qv_trace_cipher)

  # Limits of the registry reader that inputs of a fuzzer's size cannot reach.
  add_executable(registry_limits_test ${QV_FUZZ_DIR}/registry_limits_test.cpp
    ${PROJECT_SOURCE_DIR}/src/pal/posix/registry_parse.cpp)
  target_include_directories(registry_limits_test PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(registry_limits_test PRIVATE GTest::gtest_main Threads::Threads)
  qv_discover_tests(registry_limits_test)
endif()
