# CPack: the .deb of the installed layout (component "programs", prefix /usr, dependencies from
# dpkg-shlibdeps) and the .tar.gz of the portable folders (component "portable").
# tools/make-package.sh builds both; see README.md.
set(CPACK_PACKAGE_NAME ${RH_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ripplecast and Heatlist team")
set(CPACK_PACKAGE_CONTACT "${RH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese trend keyword and ranking tools")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL programs portable)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_PACKAGE_NAME ${RH_PACKAGE_NAME})
find_program(RH_DPKG dpkg)
if(RH_DPKG)
  execute_process(COMMAND ${RH_DPKG} --print-architecture OUTPUT_VARIABLE RH_DEB_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# QtKeychain opens libsecret by name, so dpkg-shlibdeps cannot see it; CPack adds what it
# finds to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# Loaded by name at run time, so dpkg-shlibdeps cannot see them: Japanese glyphs, a secret store.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gnome-keyring | kwalletmanager")
# The body; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Ripplecast extracts trend keywords from twenty Japanese ranking and
buzzword feeds, ranks them by how many titles they occur in, and carries
a small Twitter client.

Heatlist collects a hot-trends page and eight search-ranking feeds into
nine tabs and keeps them between runs.")

# Each generator takes its own component and prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/CPackGenerators.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_COMPONENTS_ALL programs)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
elseif(CPACK_GENERATOR STREQUAL \"TGZ\")
  set(CPACK_COMPONENTS_ALL portable)
  set(CPACK_PACKAGE_FILE_NAME ${RH_PACKAGE_NAME}-${PROJECT_VERSION}-portable-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
")
include(CPack)
