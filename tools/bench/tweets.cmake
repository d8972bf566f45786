# A tweet search of 100 statuses with their pictures in Ripplecast's window against the same
# requests by plain libcurl in the same run. Needs a display or QT_QPA_PLATFORM=offscreen:
# tools/test-session.sh bench_tweets.
if(TARGET rc_window)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_tweets ${CMAKE_CURRENT_LIST_DIR}/bench_tweets.cpp)
  target_include_directories(bench_tweets PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_tweets PRIVATE RH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_tweets PRIVATE rh_options rc_window rh_test_doubles benchmark::benchmark
    CURL::libcurl nlohmann_json::nlohmann_json)
endif()
