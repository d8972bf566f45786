# The shared Qt layer: wait pump, error box, dialogs, images, application set-up (under a
# display), the single instance (two real copies of a helper) and the secret store (a keyring
# session of its own).
add_executable(test_gui_base test_gui_base.cpp)
target_link_libraries(test_gui_base PRIVATE rh_options rh_gui rh_test_doubles Qt6::Test)
add_test(NAME gui_base COMMAND test_gui_base)

add_executable(single_instance_helper single_instance_helper.cpp)
target_link_libraries(single_instance_helper PRIVATE rh_options rh_gui)
add_executable(test_single_instance test_single_instance.cpp)
target_link_libraries(test_single_instance PRIVATE rh_options Qt6::Core Qt6::Test)
add_test(NAME gui_single_instance COMMAND test_single_instance)
set_tests_properties(gui_single_instance PROPERTIES
  ENVIRONMENT "RH_SINGLE_INSTANCE_HELPER=$<TARGET_FILE:single_instance_helper>;QT_QPA_PLATFORM=offscreen")

add_executable(test_secret_store test_secret_store.cpp)
target_link_libraries(test_secret_store PRIVATE rh_options rh_gui Qt6::Test)
add_test(NAME gui_secret_store
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh $<TARGET_FILE:test_secret_store>)

set_tests_properties(gui_base gui_single_instance gui_secret_store PROPERTIES
  LABELS "gui" TIMEOUT 120)

# The place of a label set many times a second (the extraction's progress label).
add_executable(test_label_holder test_label_holder.cpp)
target_link_libraries(test_label_holder PRIVATE rh_options rh_gui Qt6::Test)
add_test(NAME gui_label_holder COMMAND test_label_holder)
set_tests_properties(gui_label_holder PROPERTIES LABELS "gui" TIMEOUT 60)

# ./run.sh's demo on a machine without a display: its own Xvfb, bus and keyring end with it,
# and HOME is left as it was (run-demo.sh works with the build/ of the source tree).
if(TARGET ripplecast AND TARGET heatlist AND TARGET x_windows AND
   CMAKE_BINARY_DIR STREQUAL "${PROJECT_SOURCE_DIR}/build")
  foreach(prog ripplecast heatlist)
    add_test(NAME demo.session_${prog}
      COMMAND ${RH_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check_demo.py ${prog}
        $<TARGET_FILE:x_windows>)
    set_tests_properties(demo.session_${prog} PROPERTIES LABELS "gui;demo" TIMEOUT 240
      ENVIRONMENT "RH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endif()
