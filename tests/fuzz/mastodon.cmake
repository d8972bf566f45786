# libFuzzer target for what the Mastodon client reads from a server: the status pages, the other
# answers, the HTML of a status as text, the length count and the time stamps.
if(TARGET rc_mastodon)
  add_executable(fuzz_mastodon ${CMAKE_CURRENT_LIST_DIR}/fuzz_mastodon.cpp)
  target_link_libraries(fuzz_mastodon PRIVATE rh_options rc_mastodon)
  target_compile_options(fuzz_mastodon PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_mastodon PRIVATE -fsanitize=fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus_mastodon)
  add_test(NAME fuzz.mastodon
    COMMAND fuzz_mastodon -max_total_time=10 -rss_limit_mb=2048
      ${CMAKE_CURRENT_BINARY_DIR}/corpus_mastodon ${CMAKE_CURRENT_LIST_DIR}/seeds/mastodon)
  set_tests_properties(fuzz.mastodon PROPERTIES LABELS fuzz)
endif()
