# The watch list at a hundred thousand lines: a run's matching (watch.lst changed or not) and
# opening the "ウォッチリスト" dialog, against floors measured in the same run. Needs a display or
# QT_QPA_PLATFORM=offscreen: tools/test-session.sh build/tools/bench/bench_watch.
if(TARGET rh_gui_watch AND TARGET rh_test_doubles)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_watch ${CMAKE_CURRENT_LIST_DIR}/bench_watch.cpp)
  target_include_directories(bench_watch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_watch PRIVATE rh_options rh_gui_watch rh_test_doubles
    benchmark::benchmark)
endif()
