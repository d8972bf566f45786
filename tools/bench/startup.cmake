# Ripplecast's start-up (first paint, resident memory) against a bare Qt window, each in fresh
# processes of startup_probe.
if(TARGET rc_window)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
  target_link_libraries(startup_probe PRIVATE rh_options rc_window)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_startup PRIVATE RH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_startup PRIVATE rh_options rh_common benchmark::benchmark
    nlohmann_json::nlohmann_json)
  add_dependencies(bench_startup startup_probe)
  # The floor of the live starts: links Qt Widgets alone.
  add_executable(startup_probe_bare ${CMAKE_CURRENT_LIST_DIR}/startup_probe_bare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_probe.h)
  target_link_libraries(startup_probe_bare PRIVATE rh_options Qt6::Widgets)
  add_dependencies(bench_startup startup_probe_bare)
  # The floor of the memory figures: the same window after one https request by libcurl.
  add_executable(startup_probe_bare_https ${CMAKE_CURRENT_LIST_DIR}/startup_probe_bare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_probe.h)
  target_link_libraries(startup_probe_bare_https PRIVATE rh_options Qt6::Widgets CURL::libcurl)
  target_compile_definitions(startup_probe_bare_https PRIVATE RH_PROBE_HTTPS)
  add_dependencies(bench_startup startup_probe_bare_https)
endif()
# Heatlist's entry sequence, as the program starts.
if(TARGET hl_window AND TARGET bench_startup)
  add_executable(startup_probe_heatlist ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
  target_link_libraries(startup_probe_heatlist PRIVATE rh_options hl_window)
  target_compile_definitions(startup_probe_heatlist PRIVATE RH_PROBE_HEATLIST)
  add_dependencies(bench_startup startup_probe_heatlist)
endif()
# The same start with the browser window linked in but never made, as a program linking TfrmSub2
# directly would start; its engine module (Qt WebEngine) stays unloaded.
if(TARGET rc_sub2)
  add_executable(startup_probe_browser ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
  target_link_libraries(startup_probe_browser PRIVATE rh_options rc_window rc_sub2)
  target_compile_definitions(startup_probe_browser PRIVATE RH_PROBE_BROWSER)
  add_dependencies(bench_startup startup_probe_browser)
endif()
# The bare window with the embedded browser in it, never navigating: what merely having the
# browser in a program costs at start.
if(TARGET rh_browser)
  add_executable(startup_probe_widget ${CMAKE_CURRENT_LIST_DIR}/startup_probe_widget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_probe.h)
  target_link_libraries(startup_probe_widget PRIVATE rh_options rh_browser)
  if(TARGET bench_startup)
    add_dependencies(bench_startup startup_probe_widget)
  endif()
endif()
# The program that the memory benchmark of Heatlist's runs drives.
if(TARGET bench_heatlist_memory AND TARGET startup_probe_heatlist)
  add_dependencies(bench_heatlist_memory startup_probe_heatlist)
endif()
