# Ripplecast's tweet tab on a Mastodon account of the stand-in server (offscreen, secrets in
# memory), and the authorisation through the real browser window with the secrets in a keyring
# of its own.
if(TARGET rc_window)
  add_executable(test_ripplecast_mastodon ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_mastodon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h ${CMAKE_CURRENT_LIST_DIR}/mastodon_env.h)
  target_include_directories(test_ripplecast_mastodon PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_mastodon PRIVATE rh_options rc_window rh_test_doubles
    Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME gui_ripplecast_mastodon COMMAND test_ripplecast_mastodon)
  set_tests_properties(gui_ripplecast_mastodon PROPERTIES
    LABELS "gui;services" TIMEOUT 180 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endif()

if(TARGET rc_window)
  add_executable(test_mastodon_browser ${CMAKE_CURRENT_LIST_DIR}/test_mastodon_browser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h ${CMAKE_CURRENT_LIST_DIR}/mastodon_env.h
    ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
  target_include_directories(test_mastodon_browser PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_mastodon_browser PRIVATE rh_options rc_window rh_test_doubles
    Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME gui_mastodon_browser.story
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyring-session.sh $<TARGET_FILE:test_mastodon_browser> story)
  add_test(NAME gui_mastodon_browser.pages COMMAND test_mastodon_browser pages)
  set_tests_properties(gui_mastodon_browser.story gui_mastodon_browser.pages PROPERTIES
    LABELS "gui;services;browser" TIMEOUT 180 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endif()
