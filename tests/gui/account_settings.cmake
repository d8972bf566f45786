# Ripplecast's account settings, and its main window, against real Secret Services on a bare
# session bus: the test starts none, GNOME Keyring, or the helper that never answers.
if(TARGET rc_window)
  add_executable(silent_secret_service ${CMAKE_CURRENT_LIST_DIR}/silent_secret_service.cpp)
  target_link_libraries(silent_secret_service PRIVATE rh_options Qt6::DBus)
  add_executable(test_account_settings ${CMAKE_CURRENT_LIST_DIR}/test_account_settings.cpp)
  target_include_directories(test_account_settings PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_account_settings PRIVATE rh_options rc_window rh_test_doubles Qt6::DBus Qt6::Test
    nlohmann_json::nlohmann_json)
  add_test(NAME gui_account_settings
    COMMAND dbus-run-session --config-file=${CMAKE_CURRENT_LIST_DIR}/bare-session.conf --
      $<TARGET_FILE:test_account_settings>)
  set_tests_properties(gui_account_settings PROPERTIES LABELS "gui" TIMEOUT 300
    ENVIRONMENT "RH_SILENT_SECRETS=$<TARGET_FILE:silent_secret_service>;QT_QPA_PLATFORM=offscreen")
endif()
