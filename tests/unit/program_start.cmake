# What a program decides before its window: the program folder of a portable or an installed
# copy, the session bus it may use, and the command-line options it answers by itself.
if(TARGET rh_common)
  rh_add_unit_test(test_program_start
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_program_folder.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_session_bus.cpp
    LIBS rh_common)
endif()
