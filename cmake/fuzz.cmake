# libFuzzer targets. With KORV_FUZZ on (configure with CXX=clang++) every
# library is built with the fuzzing instrumentation, so that a fuzz target
# links the libraries it fuzzes by target name and still sees their coverage.
option(KORV_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(KORV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# korv_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS dir)
# Builds a libFuzzer target when KORV_FUZZ is on.
# `make fuzz` runs each for FUZZ_SECONDS; `make test` runs each briefly.
function(korv_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT KORV_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  if(NOT TARGET korv_fuzzers)
    add_custom_target(korv_fuzzers)
  endif()
  add_dependencies(korv_fuzzers ${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # fuzz/run.sh reads what to run, and with which seeds, from this list.
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${CMAKE_CURRENT_BINARY_DIR}/${name} ${F_CORPUS}\n")
  # libFuzzer writes new inputs into the first corpus folder: a build-tree
  # folder, so the seed corpus in the repository stays as committed.
  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  file(MAKE_DIRECTORY ${work_corpus})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=5 -rss_limit_mb=2048 ${work_corpus} ${F_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;no-asan")
endfunction()
