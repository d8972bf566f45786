# Opening the history window and charting one keyword over a generated year of hourly runs,
# against a bare chart view painting the same points. Needs a display or
# QT_QPA_PLATFORM=offscreen: tools/test-session.sh build/tools/bench/bench_history.
if(TARGET rc_history_window)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_history ${CMAKE_CURRENT_LIST_DIR}/bench_history.cpp)
  target_include_directories(bench_history PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_history PRIVATE rh_options rc_history_window rc_history rh_gui
    benchmark::benchmark)
endif()
