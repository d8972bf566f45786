# The history window over a generated year of runs, and the tweet length counter, offscreen.
if(TARGET rc_history_window)
  add_executable(test_history_window ${CMAKE_CURRENT_LIST_DIR}/test_history_window.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/history_year.h)
  target_include_directories(test_history_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_history_window PRIVATE rh_options rc_history_window rc_history Qt6::Test)
  add_test(NAME gui_history_window COMMAND test_history_window)
  set_tests_properties(gui_history_window PROPERTIES
    LABELS "gui" TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Tokyo")
endif()
if(TARGET rc_tweet_widgets)
  add_executable(test_tweet_counter ${CMAKE_CURRENT_LIST_DIR}/test_tweet_counter.cpp)
  target_link_libraries(test_tweet_counter PRIVATE rh_options rc_tweet_widgets Qt6::Test)
  add_test(NAME gui_tweet_counter COMMAND test_tweet_counter)
  set_tests_properties(gui_tweet_counter PROPERTIES
    LABELS "gui" TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The history and the tweet counter in Ripplecast's main window, against the stand-in feeds.
if(TARGET rc_window)
  add_executable(test_ripplecast_history ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_history.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h)
  target_include_directories(test_ripplecast_history PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_history PRIVATE rh_options rc_window rh_test_doubles Qt6::Charts
    Qt6::Test nlohmann_json::nlohmann_json SQLite::SQLite3)
  add_test(NAME gui_ripplecast_history COMMAND test_ripplecast_history)
  set_tests_properties(gui_ripplecast_history PROPERTIES
    LABELS "gui;services" TIMEOUT 180 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endif()
