# Watch list and schedule files, matching after case folding, new hits, notification text.
if(TARGET rh_watch)
  rh_add_unit_test(test_watch
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_watch.cpp
    LIBS rh_watch)
endif()
if(TARGET rh_watch AND TARGET rc_keywords AND TARGET hl_core)
  rh_add_unit_test(test_watch_entries
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_watch_entries.cpp
    LIBS rc_keywords hl_core)
endif()
