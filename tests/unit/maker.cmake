# Maker services and browser mode: the logic without Qt, then the window side against the
# stand-in maker servers.
if(TARGET rh_common)
  rh_add_unit_test(test_maker_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_maker_core.cpp
    LIBS rh_common)
endif()
if(TARGET rh_test_doubles AND TARGET hl_core)
  rh_add_unit_test(test_maker SERVICES SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_maker.cpp
    LIBS rh_gui rh_test_doubles rh_net hl_core)
endif()
