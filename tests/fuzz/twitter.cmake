# libFuzzer target for the Twitter client's readers of service answers (statuses, token
# answers, the PIN page) and the picture file names made from them. New inputs go to a corpus
# folder in the build tree; the seeds in the source tree are only read.
if(TARGET rc_twitter)
  add_executable(fuzz_status_parser ${CMAKE_CURRENT_LIST_DIR}/fuzz_status_parser.cpp)
  target_link_libraries(fuzz_status_parser PRIVATE rh_options rc_twitter)
  target_compile_options(fuzz_status_parser PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_status_parser PRIVATE -fsanitize=fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus_status_parser)
  add_test(NAME fuzz.status_parser
    COMMAND fuzz_status_parser -max_total_time=10 -rss_limit_mb=2048
      -dict=${CMAKE_CURRENT_LIST_DIR}/status_parser.dict
      ${CMAKE_CURRENT_BINARY_DIR}/corpus_status_parser ${CMAKE_CURRENT_LIST_DIR}/seeds/status_parser)
  set_tests_properties(fuzz.status_parser PROPERTIES LABELS fuzz)
endif()
