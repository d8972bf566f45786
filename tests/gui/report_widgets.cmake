# The "取得状況" dialog and the "NEW" badge of both programs (offscreen, no services).
if(TARGET rh_gui)
  add_executable(test_report_widgets ${CMAKE_CURRENT_LIST_DIR}/test_report_widgets.cpp)
  target_link_libraries(test_report_widgets PRIVATE rh_options rh_gui Qt6::Test)
  add_test(NAME gui_report_widgets COMMAND test_report_widgets)
  set_tests_properties(gui_report_widgets PROPERTIES LABELS "gui" TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
