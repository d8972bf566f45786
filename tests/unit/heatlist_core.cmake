# Heatlist core: hot-trends anchors, the ranking walk, list files, search address and the
# advertisement's content type (no services); then the feeds and the advertisement fetch
# against the stand-ins.
if(TARGET hl_core)
  rh_add_unit_test(test_heatlist_core
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_hot_trends.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_ranking.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_list_files.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_actions.cpp
    LIBS hl_core)
  rh_add_unit_test(test_heatlist_services SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_services.cpp
    LIBS hl_core)
endif()
