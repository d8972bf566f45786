# The embedded browser's check of a chain against the deployment's CA file, with the stand-ins'
# certificates.
if(TARGET rh_trust_chain)
  rh_add_unit_test(test_trust_chain SERVICES SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trust_chain.cpp
    LIBS rh_trust_chain OpenSSL::Crypto nlohmann_json::nlohmann_json)
endif()
