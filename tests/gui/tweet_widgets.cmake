# The tweet panels and the link-aware text box, on the offscreen platform.
if(TARGET rc_tweet_widgets)
  add_executable(test_tweet_widgets ${CMAKE_CURRENT_LIST_DIR}/test_tweet_widgets.cpp)
  target_link_libraries(test_tweet_widgets PRIVATE rh_options rc_tweet_widgets Qt6::Test)
  target_compile_definitions(test_tweet_widgets PRIVATE
    RH_TWITTER_FIXTURES="${PROJECT_SOURCE_DIR}/tests/services/fixtures/twitter")
  add_test(NAME gui_tweet_widgets COMMAND test_tweet_widgets)
  set_tests_properties(gui_tweet_widgets PROPERTIES
    LABELS "gui" TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
