# Install rules of both programs, in two layouts:
# - component "programs" (what `cmake --install` and the .deb install): executables in bin/, the
#   browser engine module and the network helper in lib/ripplecast-heatlist/, each program's package folder
#   share/<program>/ (a distributor's deploy.ini and init.tbx go there), desktop entries, icons of
#   the hicolor theme, AppStream metainfo and manual pages;
# - component "portable" (only in the .tar.gz): one folder per program with the executable, the
#   engine module, the network helper, a start script and a deploy.ini template, plus make-profile.
# The programs find the package folder as ../share/<program> from their real bin/ folder, so
# these destinations are fixed; the module's folder is compiled into the browser.
set(RH_APP_ID_PREFIX "io.github.ripplecast_heatlist" CACHE STRING
  "Reverse-DNS prefix of the desktop entries, icons and AppStream ids")
set(RH_PACKAGE_NAME ripplecast-heatlist)
set(RH_RIPPLECAST_ID "${RH_APP_ID_PREFIX}.Ripplecast")
set(RH_HEATLIST_ID "${RH_APP_ID_PREFIX}.Heatlist")
# A private module: lib/<multiarch>/<package>, as Debian keeps them (and no ldconfig for it).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(RH_ENGINE_DESTINATION lib/${CMAKE_LIBRARY_ARCHITECTURE}/${RH_PACKAGE_NAME})
else()
  set(RH_ENGINE_DESTINATION lib/${RH_PACKAGE_NAME})
endif()
set(RH_RIPPLECAST_VERSION 4.07)
set(RH_HEATLIST_VERSION 1.00)
# The Debian 12 packages a portable copy needs (what the .deb's dependencies come to).
set(RH_RUNTIME_PACKAGES "libqt6widgets6 libqt6network6 libqt6webenginewidgets6 libqt6charts6 libqt6keychain1 libcurl4 libxml2 libsecret-1-0 libsqlite3-0 libicu72 libssl3")
set(rh_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(rh_gen ${CMAKE_BINARY_DIR}/packaging)
set(rh_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

target_compile_definitions(rh_browser PRIVATE RH_BROWSER_ENGINE_INSTALLED="../${RH_ENGINE_DESTINATION}")
target_compile_definitions(rc_window PRIVATE RH_HISTORY_MODULE_INSTALLED="../${RH_ENGINE_DESTINATION}")
target_compile_definitions(ripplecast PRIVATE RH_DESKTOP_ID="${RH_RIPPLECAST_ID}")
target_compile_definitions(heatlist PRIVATE RH_DESKTOP_ID="${RH_HEATLIST_ID}")

# --- installed layout -------------------------------------------------------------------------
install(TARGETS ripplecast heatlist make-profile RUNTIME DESTINATION bin COMPONENT programs)
install(TARGETS rh_browser_engine ripplecast_history LIBRARY DESTINATION ${RH_ENGINE_DESTINATION}
  PERMISSIONS ${rh_module_permissions} COMPONENT programs)

find_program(RH_GZIP gzip REQUIRED)
set(rh_gzipped)
# gzip -n: no name or time stamp, so that the package is the same from the same sources.
function(rh_gzip_file src out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${RH_GZIP} -9nc ${src} > ${out}
    DEPENDS ${src} VERBATIM)
  set(rh_gzipped ${rh_gzipped} ${out} PARENT_SCOPE)
endfunction()

foreach(prog ripplecast heatlist)
  string(TOUPPER ${prog} up)
  set(id ${RH_${up}_ID})
  install(FILES ${rh_pkg}/share/README DESTINATION share/${prog} COMPONENT programs)
  configure_file(${rh_pkg}/desktop/${prog}.desktop.in ${rh_gen}/${id}.desktop @ONLY)
  install(FILES ${rh_gen}/${id}.desktop DESTINATION share/applications COMPONENT programs)
  configure_file(${rh_pkg}/metainfo/${prog}.metainfo.xml.in ${rh_gen}/${id}.metainfo.xml @ONLY)
  install(FILES ${rh_gen}/${id}.metainfo.xml DESTINATION share/metainfo COMPONENT programs)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/${prog}-${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${id}.png COMPONENT programs)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/${prog}.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME ${id}.svg COMPONENT programs)
endforeach()

foreach(page ripplecast heatlist make-profile)
  rh_gzip_file(${rh_pkg}/man/${page}.1 ${rh_gen}/${page}.1.gz)
  install(FILES ${rh_gen}/${page}.1.gz DESTINATION share/man/man1 COMPONENT programs)
endforeach()

set(RH_PACKAGE_VERSION ${PROJECT_VERSION})
set(RH_PACKAGE_MAINTAINER "The Ripplecast and Heatlist team <packages@ripplecast-heatlist.invalid>"
  CACHE STRING "Maintainer of the .deb: name <address>")
configure_file(${rh_pkg}/debian/changelog.in ${rh_gen}/changelog @ONLY)
rh_gzip_file(${rh_gen}/changelog ${rh_gen}/changelog.gz)
install(FILES ${rh_pkg}/debian/copyright ${rh_gen}/changelog.gz
  DESTINATION share/doc/${RH_PACKAGE_NAME} COMPONENT programs)
add_custom_target(rh_packaging_files ALL DEPENDS ${rh_gzipped})

# --- portable folders -------------------------------------------------------------------------
foreach(prog ripplecast heatlist)
  set(RH_PROGRAM ${prog})
  configure_file(${rh_pkg}/portable/start.sh.in ${rh_gen}/${prog}-start.sh @ONLY)
  install(TARGETS ${prog} RUNTIME DESTINATION ${prog} COMPONENT portable EXCLUDE_FROM_ALL)
  install(TARGETS rh_browser_engine LIBRARY DESTINATION ${prog}
    PERMISSIONS ${rh_module_permissions} COMPONENT portable EXCLUDE_FROM_ALL)
  if(prog STREQUAL "ripplecast")
    install(TARGETS ripplecast_history LIBRARY DESTINATION ${prog}
      PERMISSIONS ${rh_module_permissions} COMPONENT portable EXCLUDE_FROM_ALL)
  endif()
  install(PROGRAMS ${rh_gen}/${prog}-start.sh DESTINATION ${prog} RENAME start.sh
    COMPONENT portable EXCLUDE_FROM_ALL)
  install(FILES ${rh_pkg}/portable/deploy.ini.example DESTINATION ${prog}
    COMPONENT portable EXCLUDE_FROM_ALL)
endforeach()
configure_file(${rh_pkg}/portable/README.txt ${rh_gen}/README.txt @ONLY)
install(TARGETS make-profile RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES ${rh_gen}/README.txt DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
