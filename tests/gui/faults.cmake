# The fault table of the data files: fault_writer runs the programs' loaders and savers in a
# process of its own; the preloaded shim kills it (SIGKILL) at a chosen point of a save. In a
# D-Bus session without a Secret Service.
if(TARGET rc_window AND TARGET hl_core)
  add_executable(fault_writer ${CMAKE_CURRENT_LIST_DIR}/fault_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_data.h)
  target_link_libraries(fault_writer PRIVATE rh_options rc_window hl_core
    nlohmann_json::nlohmann_json)
  # Plain C without the sanitizers: it is preloaded into other processes.
  add_library(fault_kill_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/fault_kill_shim.c)
  target_link_libraries(fault_kill_shim PRIVATE ${CMAKE_DL_LIBS})
  add_executable(test_faults ${CMAKE_CURRENT_LIST_DIR}/test_faults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_data.h)
  target_link_libraries(test_faults PRIVATE rh_options rc_window hl_core GTest::gtest
    nlohmann_json::nlohmann_json)
  add_dependencies(test_faults fault_writer fault_kill_shim)
  add_test(NAME faults_data_files
    COMMAND dbus-run-session --config-file=${CMAKE_CURRENT_LIST_DIR}/bare-session.conf --
      $<TARGET_FILE:test_faults>)
  set_tests_properties(faults_data_files PROPERTIES LABELS "faults" TIMEOUT 600
    ENVIRONMENT "RH_FAULT_WRITER=$<TARGET_FILE:fault_writer>;RH_FAULT_SHIM=$<TARGET_FILE:fault_kill_shim>;QT_QPA_PLATFORM=offscreen")
endif()

# Both programs as real processes on the X display: copies started together, and a pipe in
# place of a data file. x_windows finds and closes their windows through the X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RH_XCB IMPORTED_TARGET xcb)
if(TARGET rc_window AND TARGET hl_core AND TARGET ripplecast AND TARGET heatlist AND RH_XCB_FOUND)
  add_executable(x_windows ${CMAKE_CURRENT_LIST_DIR}/x_windows.cpp)
  target_link_libraries(x_windows PRIVATE rh_options PkgConfig::RH_XCB)
  add_executable(test_program_starts ${CMAKE_CURRENT_LIST_DIR}/test_program_starts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_data.h)
  target_include_directories(test_program_starts PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_program_starts PRIVATE rh_options rc_window hl_core Qt6::Test
    nlohmann_json::nlohmann_json)
  add_dependencies(test_program_starts x_windows ripplecast heatlist)
  add_test(NAME faults_program_starts COMMAND test_program_starts)
  set_tests_properties(faults_program_starts PROPERTIES LABELS "faults;gui;services" TIMEOUT 600
    FIXTURES_REQUIRED services
    ENVIRONMENT "RH_SERVICES_DIR=${RH_SERVICES_DIR};RH_SOURCE_DIR=${PROJECT_SOURCE_DIR};RH_X_WINDOWS=$<TARGET_FILE:x_windows>;RH_RIPPLECAST_BIN=$<TARGET_FILE:ripplecast>;RH_HEATLIST_BIN=$<TARGET_FILE:heatlist>")
endif()
