# The local stand-in services: started once by a CTest fixture, stopped at the end.
# Tests that need them read ${RH_SERVICES_DIR}/ports.json (service name -> URL base).
set(RH_SERVICES_DIR ${CMAKE_BINARY_DIR}/services-run)
find_program(RH_PYTHON NAMES python3 REQUIRED)
add_test(NAME services.start
  COMMAND ${RH_PYTHON} ${PROJECT_SOURCE_DIR}/tests/services/control.py start ${RH_SERVICES_DIR})
add_test(NAME services.stop
  COMMAND ${RH_PYTHON} ${PROJECT_SOURCE_DIR}/tests/services/control.py stop ${RH_SERVICES_DIR})
set_tests_properties(services.start PROPERTIES FIXTURES_SETUP services LABELS "services;unit")
set_tests_properties(services.stop PROPERTIES FIXTURES_CLEANUP services LABELS "services;unit")
