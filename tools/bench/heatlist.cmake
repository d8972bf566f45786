# Heatlist's collection run against its floor (page load + fixed settle + the eight feeds by
# plain libcurl) in the same run. Needs a display: tools/test-session.sh bench_heatlist.
if(TARGET hl_window)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_heatlist ${CMAKE_CURRENT_LIST_DIR}/bench_heatlist.cpp)
  target_include_directories(bench_heatlist PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${PROJECT_SOURCE_DIR}/tests/gui)
  target_compile_definitions(bench_heatlist PRIVATE RH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_heatlist PRIVATE rh_options hl_window rh_test_doubles benchmark::benchmark
    CURL::libcurl nlohmann_json::nlohmann_json)
endif()
