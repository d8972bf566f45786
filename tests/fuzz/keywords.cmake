# libFuzzer target for the feed walk (parse, walk both shapes, title rule) and the tally over
# what comes out of it. The known feeds seed the corpus.
if(TARGET rc_keywords)
  add_executable(fuzz_feed_walk ${CMAKE_CURRENT_LIST_DIR}/fuzz_feed_walk.cpp)
  target_link_libraries(fuzz_feed_walk PRIVATE rh_options rc_keywords)
  target_compile_options(fuzz_feed_walk PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_feed_walk PRIVATE -fsanitize=fuzzer)
  set(rc_feed_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_feed_walk)
  file(MAKE_DIRECTORY ${rc_feed_corpus})
  # New inputs go to the first folder; the fixtures are only read.
  add_test(NAME fuzz.feed_walk COMMAND fuzz_feed_walk -max_total_time=10 -rss_limit_mb=2048
    ${rc_feed_corpus} ${PROJECT_SOURCE_DIR}/tests/services/fixtures/feeds)
  set_tests_properties(fuzz.feed_walk PROPERTIES LABELS fuzz)
endif()
