# XmlDocument over libxml2.
if(TARGET rh_xml)
  rh_add_unit_test(test_xml_document
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xml_document.cpp
    LIBS rh_xml)
endif()
