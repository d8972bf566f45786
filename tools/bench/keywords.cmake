# The tally against a plain sort of the same lines, and the feed walk against a bare libxml2
# parse of the same feed.
if(TARGET rc_keywords)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_keywords ${CMAKE_CURRENT_LIST_DIR}/bench_keywords.cpp)
  target_link_libraries(bench_keywords PRIVATE rh_options rc_keywords benchmark::benchmark
    LibXml2::LibXml2)
endif()
