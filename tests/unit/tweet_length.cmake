# The tweet length counter against the post's own cut.
if(TARGET rc_twitter)
  rh_add_unit_test(test_tweet_length
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tweet_length.cpp
    LIBS rc_twitter)
endif()
