# Installing the launcher as a desktop program: the program in bin/, its desktop
# entry (which also claims the orvex: link scheme) in share/applications/, its
# icons in the hicolor theme, its manual page and the package documents Debian
# asks for. CPack makes a Debian package of exactly these files; build that with
# -DORVEX_PACKAGE=ON, so the packaged launcher leaves updates to the package manager.
include(GNUInstallDirs)

set(ORVEX_APP_ID orvex-launcher)
install(TARGETS orvex-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package) also drops the sections Debian's own strip
# removes: the compiler's notes are of no use to anyone running the program.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvex-launcher\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${PROJECT_SOURCE_DIR}/config/orvex-launcher.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon files by their pixel size; "@2x" of 128 is the 256 pixel icon.
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${ORVEX_APP_ID}.png)
endforeach()

# Debian wants the copyright file, and the changelog (its version is the
# project's) and the manual page compressed with "gzip -9n".
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
set(manpage_gz ${CMAKE_CURRENT_BINARY_DIR}/${ORVEX_APP_ID}.1.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_command(OUTPUT ${manpage_gz}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/${ORVEX_APP_ID}.1 > ${manpage_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${ORVEX_APP_ID}.1
  VERBATIM)
add_custom_target(orvex_package_docs ALL DEPENDS ${changelog_gz} ${manpage_gz})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORVEX_APP_ID})
install(FILES ${manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVEX_APP_ID})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Project Dunel")
set(CPACK_PACKAGE_CONTACT "orvex launcher developers <developers@orvex-launcher.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for the native orvex game program")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keeps player profiles, installs verified versions of the game program,\nmanages mods and the mod catalogue, and opens orvex: invite links.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)  # "games" is for programs in /usr/games
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the shared libraries the program links, plus the
# desktop opener "Open folder" starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
