# Keyword history store against the real SQLite on real files, a writer killed mid-transaction
# included.
if(TARGET rc_history)
  rh_add_unit_test(test_history
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_history_store.cpp
    LIBS rc_history SQLite::SQLite3)
endif()
