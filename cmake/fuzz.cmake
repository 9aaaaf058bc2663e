# Fuzz targets: one libFuzzer program per parser of outside input, with a
# seed corpus committed beside it in fuzz/corpus/<name>/.
#
# sdk_fuzz_target(name SOURCES ... USES ...) builds fuzz_<name>, linking
# what its USES reach as a test does, and lists it with its corpus in
# ${CMAKE_BINARY_DIR}/fuzz-targets.txt for scripts/fuzz.sh. The target
# fuzz_targets builds them all.
add_custom_target(fuzz_targets)
set(SDK_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${SDK_FUZZ_LIST} "")

function(sdk_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;USES" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE sdk_headers sdk_test_support fuzz_support)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  _sdk_linked(${target} test USES ${A_USES})
  add_dependencies(fuzz_targets ${target})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus ${corpus}")
  endif()
  file(APPEND ${SDK_FUZZ_LIST} "${name} ${CMAKE_BINARY_DIR}/bin/${target} ${corpus}\n")
endfunction()
