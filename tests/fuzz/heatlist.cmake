# libFuzzer targets for Heatlist's parsers: the ranking walk over whatever parses, and the
# hot-trends anchor cut with the list-file round trip. The stand-in feeds seed the first.
if(TARGET hl_core)
  foreach(name heatlist_walk heatlist_text)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE rh_options hl_core)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set(hl_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
    file(MAKE_DIRECTORY ${hl_corpus})
    set(hl_seeds)
    if(name STREQUAL "heatlist_walk")
      set(hl_seeds ${PROJECT_SOURCE_DIR}/tests/services/fixtures/heatlist)
    endif()
    # New inputs go to the first folder; the fixtures are only read.
    add_test(NAME fuzz.${name} COMMAND fuzz_${name} -max_total_time=10 -rss_limit_mb=2048
      ${hl_corpus} ${hl_seeds})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
  endforeach()
endif()
