# The embedded browser and the token flow's browser window, with the real engine against the
# stand-in services (each process makes its own HOME, most with an NSS database for their CA).
# The browser window needs the Ripplecast edit control (src/ripplecast); without that module only
# the browser layer is tested.
if(NOT TARGET rc_sub2 AND TARGET rc_tcb_edit)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/ripplecast/sub2 ${CMAKE_BINARY_DIR}/rc_sub2)
endif()

function(rh_browser_test_exe name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE rh_options rh_browser Qt6::Test nlohmann_json::nlohmann_json)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
endfunction()

function(rh_browser_test test exe)
  add_test(NAME ${test} COMMAND ${exe} ${ARGN})
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED services LABELS "gui;services;browser"
    TIMEOUT 120 ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

rh_browser_test_exe(test_browser ${CMAKE_CURRENT_LIST_DIR}/test_browser.cpp ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
rh_browser_test(browser.engine test_browser)
rh_browser_test(browser.untrusted test_browser untrusted)
rh_browser_test(browser.no_engine test_browser no_engine)
rh_browser_test(browser.unprepared test_browser unprepared)
# The deployment's CA file trusted without any NSS database.
rh_browser_test_exe(test_browser_ca ${CMAKE_CURRENT_LIST_DIR}/test_browser_ca.cpp ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
rh_browser_test(browser.deployment_ca test_browser_ca)
if(TARGET rc_sub2)
  rh_browser_test_exe(test_tfrm_sub2 ${CMAKE_CURRENT_LIST_DIR}/test_tfrm_sub2.cpp ${CMAKE_CURRENT_LIST_DIR}/browser_env.h)
  target_link_libraries(test_tfrm_sub2 PRIVATE rc_sub2)
  rh_browser_test(browser.sub2.waits test_tfrm_sub2 waits)
  rh_browser_test(browser.sub2.pages test_tfrm_sub2 pages)
  rh_browser_test(browser.sub2.session test_tfrm_sub2 session)
endif()
