# The tally against ICU's own sort keys and std::sort of the same lines (an extraction like the
# stand-in feeds', and larger lists), and the feed walk against a bare libxml2 parse of the same
# feed.
if(TARGET rc_keywords)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_keywords ${CMAKE_CURRENT_LIST_DIR}/bench_keywords.cpp)
  target_link_libraries(bench_keywords PRIVATE rh_options rc_keywords benchmark::benchmark
    LibXml2::LibXml2 ICU::uc ICU::i18n)
  target_compile_definitions(bench_keywords PRIVATE
    RH_FEED_FIXTURES="${PROJECT_SOURCE_DIR}/tests/services/fixtures/feeds")
endif()
