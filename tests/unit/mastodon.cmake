# Mastodon client core: the pieces without the network, and the exchanges against the stand-in
# server (which checks bearer tokens, PKCE and Idempotency-Key itself).
if(TARGET rc_mastodon)
  rh_add_unit_test(test_mastodon_core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mastodon_core.cpp
    LIBS rc_mastodon)
  rh_add_unit_test(test_mastodon_service SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mastodon_service.cpp
    LIBS rc_mastodon nlohmann_json::nlohmann_json)
endif()
