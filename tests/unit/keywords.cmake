# Trend keywords: the feed walk and title rule, the tally, the list files (no services), and
# the feed sources and GetAll against the stand-in feed hosts.
if(TARGET rc_keywords)
  rh_add_unit_test(test_keywords
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_feed_walk.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_tally.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_keyword_list.cpp
    LIBS rc_keywords ICU::uc ICU::i18n)
  rh_add_unit_test(test_get_all SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_get_all.cpp
    LIBS rc_keywords)
endif()
