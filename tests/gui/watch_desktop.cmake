# Notifications, the tray with automatic runs and the watch list dialog against the desktop
# stand-in. Each group runs on a session bus and X display of its own (desktop-session.sh),
# with the stand-in playing the roles the group needs.
if(TARGET rh_gui_watch)
  find_package(X11 REQUIRED)
  add_executable(desktop_stand_in ${CMAKE_CURRENT_LIST_DIR}/desktop_stand_in.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_stand_in_xembed.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_stand_in_xembed.h)
  target_link_libraries(desktop_stand_in PRIVATE rh_options Qt6::Core Qt6::DBus X11::X11)

  add_executable(test_watch_desktop ${CMAKE_CURRENT_LIST_DIR}/test_watch_desktop.cpp)
  target_link_libraries(test_watch_desktop PRIVATE rh_options rh_gui_watch rh_test_doubles Qt6::Test)
  target_include_directories(test_watch_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  set(watch_groups
    "notify|notifications|notification_names_the_program_and_the_words click_on_a_notification_raises_the_window markup_is_escaped_only_where_the_service_reads_it no_service_means_not_delivered_and_no_box watched_words_notify_once_per_new_hit"
    "no_tray||without_a_tray_nothing_is_offered"
    "tray|notifications tray|tray_icon_registers_with_the_host_and_offers_the_menu schedule_choice_from_the_menu_is_kept_in_schedule_ini icon_and_menu_bring_the_window_back run_now_and_quit_from_the_menu scheduled_runs_start_by_themselves_and_are_skipped_during_another_operation hidden_to_tray_says_so_once unreadable_schedule_file_is_left_alone"
    "xembed|xembed|balloon_where_only_an_xembed_tray_runs"
    "late|notifications late|late_service_is_asked_without_holding_the_window"
    "silent|notifications silent xembed|silent_or_deaf_service_is_passed_over_for_the_balloon"
    "no_notify|notifications no-notify xembed|silent_or_deaf_service_is_passed_over_for_the_balloon"
    "silent_bare|notifications silent|silent_service_is_noted_in_the_report_once_given_up"
    "dialog||watch_list_dialog_round_trip watch_list_dialog_cancel_and_failures source_report_notes_what_the_watch_list_could_not_do watch_list_dialog_keeps_the_bytes_of_untouched_lines watch_list_dialog_of_a_hundred_thousand_words")
  foreach(group IN LISTS watch_groups)
    string(REPLACE "|" ";" parts "${group}")
    list(GET parts 0 name)
    list(GET parts 1 roles)
    list(GET parts 2 functions)
    separate_arguments(functions)
    add_test(NAME gui_watch_desktop.${name}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session.sh $<TARGET_FILE:test_watch_desktop> ${functions})
    set_tests_properties(gui_watch_desktop.${name} PROPERTIES LABELS "gui" TIMEOUT 120
      ENVIRONMENT "RH_DESKTOP_STAND_IN=$<TARGET_FILE:desktop_stand_in>;RH_STAND_IN_ROLES=${roles}")
  endforeach()
endif()

# Both main windows with the watch list, the notifications and the tray, against the stand-in
# services and the desktop stand-in.
if(TARGET rh_gui_watch AND TARGET rc_window)
  add_executable(test_watch_ripplecast ${CMAKE_CURRENT_LIST_DIR}/test_watch_ripplecast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_env.h ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h)
  target_include_directories(test_watch_ripplecast PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_watch_ripplecast PRIVATE rh_options rc_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  set(watch_rc_groups
    "notify|notifications|watched_words_notify_once_per_new_hit watch_list_button_opens_the_dialog"
    "schedule|notifications tray|scheduled_run_extracts_without_a_box scheduled_run_is_skipped_during_a_manual_run"
    "tray|notifications tray|hidden_in_the_tray_a_new_word_notifies_and_the_click_brings_it_back"
    "end|notifications tray|end_button_closes_for_good_with_automatic_runs_on"
    "bare||without_tray_or_service_the_window_behaves_as_before")
  foreach(group IN LISTS watch_rc_groups)
    string(REPLACE "|" ";" parts "${group}")
    list(GET parts 0 name)
    list(GET parts 1 roles)
    list(GET parts 2 functions)
    separate_arguments(functions)
    add_test(NAME gui_watch_ripplecast.${name}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session.sh $<TARGET_FILE:test_watch_ripplecast> ${functions})
    set_tests_properties(gui_watch_ripplecast.${name} PROPERTIES LABELS "gui;services" TIMEOUT 180
      FIXTURES_REQUIRED services
      ENVIRONMENT "RH_DESKTOP_STAND_IN=$<TARGET_FILE:desktop_stand_in>;RH_STAND_IN_ROLES=${roles};RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()

if(TARGET rh_gui_watch AND TARGET hl_window)
  add_executable(test_watch_heatlist ${CMAKE_CURRENT_LIST_DIR}/test_watch_heatlist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_env.h ${CMAKE_CURRENT_LIST_DIR}/heatlist_env.h
    ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
  target_include_directories(test_watch_heatlist PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_watch_heatlist PRIVATE rh_options hl_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  set(watch_hl_groups
    "notify|notifications|watched_words_notify_once_per_new_hit"
    "schedule|notifications tray|scheduled_run_collects_without_a_box scheduled_run_is_skipped_during_a_manual_run"
    "tray|notifications tray|hidden_in_the_tray_a_new_word_notifies_and_the_click_brings_it_back"
    "bare||without_tray_or_service_the_window_behaves_as_before")
  foreach(group IN LISTS watch_hl_groups)
    string(REPLACE "|" ";" parts "${group}")
    list(GET parts 0 name)
    list(GET parts 1 roles)
    list(GET parts 2 functions)
    separate_arguments(functions)
    add_test(NAME gui_watch_heatlist.${name}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session.sh $<TARGET_FILE:test_watch_heatlist> ${functions})
    set_tests_properties(gui_watch_heatlist.${name} PROPERTIES LABELS "gui;services;browser"
      TIMEOUT 180 FIXTURES_REQUIRED services
      ENVIRONMENT "RH_DESKTOP_STAND_IN=$<TARGET_FILE:desktop_stand_in>;RH_STAND_IN_ROLES=${roles};RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
