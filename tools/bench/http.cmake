# One https request after 5 s of idleness through HttpClient against a bare libcurl handle.
if(TARGET rh_net)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_http ${CMAKE_CURRENT_LIST_DIR}/bench_http.cpp)
  target_include_directories(bench_http PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_http PRIVATE RH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_http PRIVATE rh_options rh_net benchmark::benchmark CURL::libcurl
    nlohmann_json::nlohmann_json)
endif()
