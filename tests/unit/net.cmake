# HttpClient against the local stand-in services.
if(TARGET rh_net)
  rh_add_unit_test(test_http_client SERVICES
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_client.cpp
    LIBS rh_net)
endif()
