# A Mastodon page of 100 statuses read into the panels' texts, against a bare JSON parse and a
# bare libxml2 HTML parse of the same page; the length count of a full status.
if(TARGET rc_mastodon)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_mastodon ${CMAKE_CURRENT_LIST_DIR}/bench_mastodon.cpp)
  target_link_libraries(bench_mastodon PRIVATE rh_options rc_mastodon benchmark::benchmark
    LibXml2::LibXml2 nlohmann_json::nlohmann_json)
endif()
