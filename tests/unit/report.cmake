# What a run reports: the source report, Ripplecast's "前回比" and Heatlist's new entries.
if(TARGET rh_report)
  rh_add_unit_test(test_source_report
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_source_report.cpp
    LIBS rh_report)
endif()
if(TARGET rc_keywords)
  rh_add_unit_test(test_keyword_report
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_list_change.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_feed_names.cpp
    LIBS rc_keywords)
endif()
if(TARGET hl_core)
  rh_add_unit_test(test_new_entries
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_new_entries.cpp
    LIBS hl_core)
endif()
if(TARGET rc_keywords AND TARGET hl_core)
  rh_add_unit_test(test_report_services SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_report_services.cpp
    LIBS rc_keywords hl_core)
endif()
