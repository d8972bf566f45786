# Cipher and distribution profile. Both tests use OpenSSL's Blowfish as an independent reference.
if(TARGET rh_common)
  rh_add_unit_test(test_cipher SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cipher.cpp
    LIBS rh_common OpenSSL::Crypto)
  rh_add_unit_test(test_profile SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_profile.cpp
    LIBS rh_common OpenSSL::Crypto)
  if(TARGET make-profile)
    # The built distributor tool, run once by the profile test.
    target_compile_definitions(test_profile PRIVATE RH_MAKE_PROFILE="$<TARGET_FILE:make-profile>")
    add_dependencies(test_profile make-profile)
  endif()
endif()
