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
