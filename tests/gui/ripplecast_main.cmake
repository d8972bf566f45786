# Ripplecast's main window against the stand-in services, in a keyring session of its own, and
# the real program for the second-copy check.
if(TARGET rc_window AND TARGET ripplecast)
  add_executable(test_ripplecast_main ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_main.cpp)
  target_include_directories(test_ripplecast_main PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_main PRIVATE rh_options rc_window rh_test_doubles Qt6::Test qt6keychain
    nlohmann_json::nlohmann_json)
  add_test(NAME gui_ripplecast_main
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyring-session.sh $<TARGET_FILE:test_ripplecast_main>)
  set_tests_properties(gui_ripplecast_main PROPERTIES
    LABELS "gui;services" TIMEOUT 180 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};RH_RIPPLECAST_BIN=$<TARGET_FILE:ripplecast>;QT_QPA_PLATFORM=offscreen")
endif()

# The tweet tab against the stand-in Twitter API (no secret store, no browser engine needed).
if(TARGET rc_window)
  add_executable(test_ripplecast_tweets ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_tweets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h)
  target_include_directories(test_ripplecast_tweets PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_tweets PRIVATE rh_options rc_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  add_test(NAME gui_ripplecast_tweets COMMAND test_ripplecast_tweets)
  set_tests_properties(gui_ripplecast_tweets PROPERTIES
    LABELS "gui;services" TIMEOUT 120 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
  # A close that comes through the X server while a post holds the window.
  if(TARGET x_windows)
    add_test(NAME gui_ripplecast_tweets.close_during_post
      COMMAND test_ripplecast_tweets closing_during_a_post_ends_it_first)
    set_tests_properties(gui_ripplecast_tweets.close_during_post PROPERTIES
      LABELS "gui;services" TIMEOUT 120 FIXTURES_REQUIRED services
      ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};RH_X_WINDOWS=$<TARGET_FILE:x_windows>")
  endif()
endif()

# Whole token flows through the browser window (the real engine, a HOME of its own whose NSS
# database trusts the stand-ins' CA), one process per group.
if(TARGET rc_window)
  add_executable(test_ripplecast_token ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_token.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
  target_include_directories(test_ripplecast_token PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_token PRIVATE rh_options rc_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  foreach(group flow pin stall)
    add_test(NAME gui_ripplecast_token.${group} COMMAND test_ripplecast_token ${group})
    set_tests_properties(gui_ripplecast_token.${group} PROPERTIES
      LABELS "gui;services;browser" TIMEOUT 120 FIXTURES_REQUIRED services
      ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()

# The token flow with a browser window played by the test, against the stand-in API.
if(TARGET rc_window)
  add_executable(test_token_flow ${CMAKE_CURRENT_LIST_DIR}/test_token_flow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h)
  target_include_directories(test_token_flow PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_token_flow PRIVATE rh_options rc_window rh_test_doubles Qt6::Test
    nlohmann_json::nlohmann_json)
  add_test(NAME gui_token_flow COMMAND test_token_flow)
  set_tests_properties(gui_token_flow PROPERTIES
    LABELS "gui;services" TIMEOUT 120 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endif()
