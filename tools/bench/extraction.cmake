# A whole keyword extraction in Ripplecast's window against its floor (the same requests on
# fresh connections by plain libcurl and the mandated pauses) in the same run. Needs a display:
# tools/test-session.sh bench_extraction.
if(TARGET rc_window)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_extraction ${CMAKE_CURRENT_LIST_DIR}/bench_extraction.cpp)
  target_include_directories(bench_extraction PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_extraction PRIVATE RH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_extraction PRIVATE rh_options rc_window rh_test_doubles
    benchmark::benchmark CURL::libcurl nlohmann_json::nlohmann_json)
endif()
