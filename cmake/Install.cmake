# The installed layout (GNUInstallDirs) and the Debian packages built from it by CPack:
#   smsdesk      the client, smsdesk-cli, desktop entry, metainfo, icons, the code sound
#   smsdesk-sim  the simulator under libexec, for demos and tests (component "sim")
include(GNUInstallDirs)

# Installing (and packaging) needs only the installed targets, not the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(SMSDESK_APP_ID io.github.smsdesk.SmsDesk)
set(SMSDESK_DATA ${PROJECT_SOURCE_DIR}/data)

if(TARGET smsdesk)
  install(TARGETS smsdesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
  install(FILES ${SMSDESK_DATA}/${SMSDESK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
  install(FILES ${SMSDESK_DATA}/${SMSDESK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
  install(FILES ${SMSDESK_DATA}/icons/${SMSDESK_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
  foreach(size 48 128 256)
    install(FILES ${SMSDESK_DATA}/icons/${SMSDESK_APP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${SMSDESK_APP_ID}.png COMPONENT app)
  endforeach()
  # The code sound, played by the desktop's event-sound library from this file.
  install(FILES ${PROJECT_SOURCE_DIR}/src/gui/resources/sounds/code.wav
          DESTINATION ${CMAKE_INSTALL_DATADIR}/smsdesk/sounds COMPONENT app)
endif()
if(TARGET smsdesk-cli)
  install(TARGETS smsdesk-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
endif()
if(TARGET smsdesk-sim)
  install(TARGETS smsdesk-sim RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/smsdesk COMPONENT sim)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/sim/scenarios/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/smsdesk-sim/scenarios COMPONENT sim)

set(CPACK_PACKAGE_NAME smsdesk)
set(CPACK_PACKAGE_VENDOR smsdesk)
set(CPACK_PACKAGE_CONTACT "smsdesk maintainers <smsdesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for an SMS verification-code platform")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL app sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packaged programs are stripped; their debug information goes to separate -dbgsym
# packages (smsdesk-dbgsym_*.ddeb, found by build id under /usr/lib/debug), installed only
# by whoever needs backtraces. CPackDeb splits only unstripped files, so CPACK_STRIP_FILES
# stays off: it would strip them first and lose the debug information.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_APP_PACKAGE_NAME smsdesk)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME smsdesk-sim)
# Opened at run time (dlopen), so the shared-library scan cannot see them: libcurl carries
# every request, libsecret keeps the remembered password, libcanberra plays the code sound.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "libcurl4 (>= 7.74), libsecret-1-0, libcanberra0")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "sound-theme-freedesktop")
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "")
set(CPACK_COMPONENT_APP_DESCRIPTION
    "Desktop client for an SMS verification-code platform\n Takes mobile numbers, waits for their verification SMS and code, and\n announces codes on the desktop; smsdesk-cli offers the same to scripts.")
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "Simulated platform for smsdesk\n A local stand-in for the platform, for demonstrations and tests.")
include(CPack)
