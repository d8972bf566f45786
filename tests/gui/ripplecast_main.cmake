# Ripplecast's main window against the stand-in services, in a keyring session of its own, and
# the real program for the second-copy check.
if(TARGET rc_window AND TARGET ripplecast)
  add_executable(test_ripplecast_main ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_main.cpp)
  target_include_directories(test_ripplecast_main PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_ripplecast_main PRIVATE rh_options rc_window Qt6::Test qt6keychain
    nlohmann_json::nlohmann_json)
  add_test(NAME gui_ripplecast_main
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyring-session.sh $<TARGET_FILE:test_ripplecast_main>)
  set_tests_properties(gui_ripplecast_main PROPERTIES
    LABELS "gui;services" TIMEOUT 180 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};RH_RIPPLECAST_BIN=$<TARGET_FILE:ripplecast>;QT_QPA_PLATFORM=offscreen")
endif()
