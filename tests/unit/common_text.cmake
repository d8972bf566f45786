# Shared text core: fields, trims, code page, clock, percent-encoding, files, INI, deployment.
rh_add_unit_test(test_common_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_codepage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ini_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_quoted_csv.cpp
  LIBS rh_common)
