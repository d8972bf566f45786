# Twitter client core: signer vectors and rules, the pieces without the network, and the whole
# exchanges against the stand-in API (which checks the signatures itself).
if(TARGET rc_twitter)
  rh_add_unit_test(test_signer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_signer.cpp
    LIBS rc_twitter OpenSSL::Crypto)
  rh_add_unit_test(test_twitter_core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_twitter_core.cpp
    LIBS rc_twitter)
  rh_add_unit_test(test_twitter_service SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_twitter_service.cpp
    LIBS rc_twitter nlohmann_json::nlohmann_json)
endif()
if(TARGET rc_twitter AND TARGET rc_keywords)
  rh_add_unit_test(test_twitter_api_client SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_twitter_api_client.cpp
    LIBS rc_twitter rc_keywords)
endif()
