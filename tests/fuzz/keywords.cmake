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
# libFuzzer target for the readers of the user's sources (feeds, Mastodon answers, sources.ini,
# OPML), seeded with the stand-ins' own.
if(TARGET rc_keywords)
  add_executable(fuzz_user_sources ${CMAKE_CURRENT_LIST_DIR}/fuzz_user_sources.cpp)
  target_link_libraries(fuzz_user_sources PRIVATE rh_options rc_keywords)
  target_compile_options(fuzz_user_sources PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_user_sources PRIVATE -fsanitize=fuzzer)
  set(rc_sources_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_user_sources)
  file(MAKE_DIRECTORY ${rc_sources_corpus})
  add_test(NAME fuzz.user_sources COMMAND fuzz_user_sources -max_total_time=10 -rss_limit_mb=2048
    ${rc_sources_corpus} ${PROJECT_SOURCE_DIR}/tests/services/fixtures/sources)
  set_tests_properties(fuzz.user_sources PROPERTIES LABELS fuzz)
endif()
