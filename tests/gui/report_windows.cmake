# "取得状況", "前回比" and the NEW badges in both main windows against the stand-ins. Heatlist's
# runs use the real browser engine (each process makes its own HOME with an NSS database
# trusting the stand-ins' CA); each case is a test of its own.
if(TARGET rc_window)
  add_executable(test_ripplecast_report ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h ${CMAKE_CURRENT_LIST_DIR}/report_env.h)
  target_include_directories(test_ripplecast_report PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_report PRIVATE rh_options rc_window rh_test_doubles
    Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME gui_ripplecast_report COMMAND test_ripplecast_report)
  set_tests_properties(gui_ripplecast_report PROPERTIES
    LABELS "gui;services" TIMEOUT 120 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endif()

if(TARGET hl_window)
  add_executable(test_heatlist_report ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heatlist_env.h ${CMAKE_CURRENT_LIST_DIR}/browser_env.h
    ${CMAKE_CURRENT_LIST_DIR}/report_env.h)
  target_include_directories(test_heatlist_report PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_heatlist_report PRIVATE rh_options hl_window rh_test_doubles
    Qt6::Test nlohmann_json::nlohmann_json)
  foreach(case IN ITEMS report_of_a_deployment_with_broken_feeds
                        second_run_marks_exactly_the_new_entries stopped_run_report page_failures
                        run_in_which_every_source_failed_keeps_the_lists)
    add_test(NAME gui_heatlist_report.${case} COMMAND test_heatlist_report ${case})
    # These run on the shared X display, whose clipboard is one for all: tests that copy and
    # read it back run one at a time.
    set_tests_properties(gui_heatlist_report.${case} PROPERTIES LABELS "gui;services;browser"
      TIMEOUT 120 FIXTURES_REQUIRED services RESOURCE_LOCK x_clipboard
      ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
