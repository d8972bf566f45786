# The memory of Heatlist's whole process tree before and after its collection runs, read from
# outside while a program of its own (startup_probe_heatlist, made by startup.cmake) runs them.
# Needs a display: tools/test-session.sh bench_heatlist_memory.
if(TARGET hl_window)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(bench_heatlist_memory ${CMAKE_CURRENT_LIST_DIR}/bench_heatlist_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_tree.h)
  target_include_directories(bench_heatlist_memory PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_heatlist_memory PRIVATE RH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_heatlist_memory PRIVATE rh_options rh_common Qt6::Core
    benchmark::benchmark nlohmann_json::nlohmann_json)
endif()
