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
  set(watch_groups
    "notify|notifications|notification_names_the_program_and_the_words click_on_a_notification_raises_the_window markup_is_escaped_only_where_the_service_reads_it no_service_means_not_delivered_and_no_box watched_words_notify_once_per_new_hit"
    "no_tray||without_a_tray_nothing_is_offered"
    "tray|notifications tray|tray_icon_registers_with_the_host_and_offers_the_menu schedule_choice_from_the_menu_is_kept_in_schedule_ini icon_and_menu_bring_the_window_back run_now_and_quit_from_the_menu scheduled_runs_start_by_themselves_and_are_skipped_during_another_operation hidden_to_tray_says_so_once unreadable_schedule_file_is_left_alone"
    "xembed|xembed|balloon_where_only_an_xembed_tray_runs"
    "dialog||watch_list_dialog_round_trip watch_list_dialog_cancel_and_failures")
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
