# Heatlist's main window: the window on the offscreen platform against the stand-in services,
# the real program (and Ripplecast's, when it is built) for the single-instance checks, and the
# collection runs with the real browser engine (each process makes its own HOME with an NSS
# database trusting the stand-ins' CA). Each run case is a test of its own.
if(TARGET hl_window AND TARGET heatlist)
  add_executable(test_heatlist_main ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heatlist_env.h)
  target_include_directories(test_heatlist_main PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_heatlist_main PRIVATE rh_options hl_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  set(hl_env "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};RH_HEATLIST_BIN=$<TARGET_FILE:heatlist>")
  if(TARGET ripplecast)
    list(APPEND hl_env "RH_RIPPLECAST_BIN=$<TARGET_FILE:ripplecast>")
  endif()
  set(hl_groups
    "start:gate_closed_ends_and_keeps_files_as_loaded start_with_profile data_files_of_the_program_folder controls_as_the_form_has_them page_choice_shows_news_button_on_the_first_page_only"
    "lists:lists_survive_a_restart list_bytes_outside_code_page_932_are_kept list_file_edges unreadable_list_file_is_left_alone copy_whole_list_and_selected_entries web_search_per_selected_entry news_opens_each_selected_row refused_navigation_stops_the_run"
    "maker:advertisement_picture advertisement_clicks update_check_on_request companion_hand_over_before_the_updater"
    "programs:second_copy_exits_and_ripplecast_runs_beside")
  foreach(group IN LISTS hl_groups)
    string(REPLACE ":" ";" parts "${group}")
    list(GET parts 0 name)
    list(GET parts 1 functions)
    separate_arguments(functions)
    add_test(NAME gui_heatlist_main.${name} COMMAND test_heatlist_main ${functions})
    set_tests_properties(gui_heatlist_main.${name} PROPERTIES LABELS "gui;services" TIMEOUT 120
      FIXTURES_REQUIRED services ENVIRONMENT "${hl_env};QT_QPA_PLATFORM=offscreen")
  endforeach()

  add_executable(test_heatlist_run ${CMAKE_CURRENT_LIST_DIR}/test_heatlist_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heatlist_env.h ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
  target_include_directories(test_heatlist_run PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_heatlist_run PRIVATE rh_options hl_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  foreach(case IN ITEMS whole_run_fills_all_lists stop_during_third_feed_then_run_again
                        engine_ends_with_each_run
                        stop_during_the_page_wait page_that_never_completes page_that_cannot_load
                        page_with_a_stalled_picture_fills_the_table
                        close_during_a_run news_button_follows_the_users_page_only
                        anchors_give_exactly_their_rows)
    add_test(NAME gui_heatlist_run.${case} COMMAND test_heatlist_run ${case})
    set_tests_properties(gui_heatlist_run.${case} PROPERTIES LABELS "gui;services;browser"
      TIMEOUT 120 FIXTURES_REQUIRED services
      ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
