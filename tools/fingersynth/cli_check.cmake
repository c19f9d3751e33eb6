# Runs the fingersynth tool as a user would: cmake -DTOOL=<fingersynth> -DDIR=<scratch dir> -P cli_check.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/gallery)

function(run expected_rc)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "fingersynth ${ARGN}: exit ${rc}, expected ${expected_rc}")
  endif()
endfunction()

function(expect_size path size)
  file(SIZE ${path} actual)
  if(NOT actual EQUAL size)
    message(FATAL_ERROR "${path}: ${actual} bytes, expected ${size}")
  endif()
endfunction()

# One raw image: width * height bytes, the same for the same seeds, other for another impression.
run(0 --finger 3 --impression 1 --width 100 --height 80 --out ${DIR}/a.raw)
run(0 --finger 3 --impression 1 --width 100 --height 80 --out ${DIR}/b.raw)
run(0 --finger 3 --impression 2 --width 100 --height 80 --out ${DIR}/c.raw)
expect_size(${DIR}/a.raw 8000)
file(SHA256 ${DIR}/a.raw ha)
file(SHA256 ${DIR}/b.raw hb)
file(SHA256 ${DIR}/c.raw hc)
if(NOT ha STREQUAL hb OR ha STREQUAL hc)
  message(FATAL_ERROR "same seeds must give the same image, another impression another")
endif()

# PGM: the header, then the same pixels.
run(0 --finger 3 --impression 1 --width 100 --height 80 --format pgm --out ${DIR}/a.pgm)
expect_size(${DIR}/a.pgm 8014)
file(READ ${DIR}/a.pgm header LIMIT 14 HEX)
if(NOT header STREQUAL "50350a3130302038300a3235350a")
  message(FATAL_ERROR "PGM header: ${header}")
endif()

# A gallery of 3 fingers x 2 impressions from finger 5 on.
run(0 --gallery ${DIR}/gallery --fingers 3 --impressions 2 --first 5 --width 64 --height 64)
file(GLOB made ${DIR}/gallery/*)
list(LENGTH made n)
if(NOT n EQUAL 6)
  message(FATAL_ERROR "gallery: ${n} files, expected 6")
endif()
expect_size(${DIR}/gallery/finger_00007_01.raw 4096)

# Refused: bad values and missing arguments (2), a file that cannot be written (1).
run(2 --finger 3 --width 0 --out ${DIR}/x.raw)
run(2 --finger 3 --width 5000 --out ${DIR}/x.raw)
run(2 --finger -1 --out ${DIR}/x.raw)
run(2 --finger 3 --format tiff --out ${DIR}/x.raw)
run(2 --finger 3)
run(2 --gallery ${DIR}/gallery)
run(2 --bogus 1)
run(1 --finger 3 --out ${DIR}/no/such/dir/x.raw)
if(EXISTS ${DIR}/x.raw)
  message(FATAL_ERROR "a refused run wrote its file")
endif()
