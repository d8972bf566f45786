# The user's keyword sources in the real window ("取得元の設定", extractions with them), and
# what the servers receive from an extraction without a sources.ini.
if(TARGET rc_window)
  add_executable(test_extraction_requests ${CMAKE_CURRENT_LIST_DIR}/test_extraction_requests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h)
  target_include_directories(test_extraction_requests PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_extraction_requests PRIVATE rh_options rc_window rh_test_doubles
    Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME gui_extraction_requests COMMAND test_extraction_requests)
  set_tests_properties(gui_extraction_requests PROPERTIES
    LABELS "gui;services" TIMEOUT 120 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endif()
if(TARGET rc_window)
  add_executable(test_ripplecast_sources ${CMAKE_CURRENT_LIST_DIR}/test_ripplecast_sources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ripplecast_env.h)
  target_include_directories(test_ripplecast_sources PRIVATE ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_ripplecast_sources PRIVATE rh_options rc_window rh_test_doubles
    Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME gui_ripplecast_sources COMMAND test_ripplecast_sources)
  set_tests_properties(gui_ripplecast_sources PROPERTIES
    LABELS "gui;services" TIMEOUT 180 FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endif()
