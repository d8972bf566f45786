# The user's keyword sources: addresses, sources.ini, the feed formats, Mastodon tags and OPML
# (no services); their fetch against the stand-ins.
if(TARGET rc_keywords)
  rh_add_unit_test(test_sources
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sources.cpp
    LIBS rc_keywords)
endif()
if(TARGET rc_keywords)
  rh_add_unit_test(test_source_fetch SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_source_fetch.cpp
    LIBS rc_keywords)
endif()
