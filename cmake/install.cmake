# Installing the launcher as a desktop program: the program in bin/, its desktop
# entry (which also claims the orvex: link scheme) in share/applications/, its
# icons in the hicolor theme, and the package documents Debian asks for. CPack
# makes a Debian package of exactly these files.
include(GNUInstallDirs)

set(ORVEX_APP_ID orvex-launcher)
install(TARGETS orvex-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/config/orvex-launcher.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon files by their pixel size; "@2x" of 128 is the 256 pixel icon.
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${ORVEX_APP_ID}.png)
endforeach()

# Debian wants the copyright file and a changelog compressed with "gzip -9n".
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(orvex_package_docs ALL DEPENDS ${changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORVEX_APP_ID})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVEX_APP_ID})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Project Dunel")
set(CPACK_PACKAGE_CONTACT "orvex launcher maintainers <maintainers@users.noreply.c-seed-014b0532.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for the native orvex game program")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keeps player profiles, installs verified versions of the game program,\nmanages mods and the mod catalogue, and opens orvex: invite links.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)  # "games" is for programs in /usr/games
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the shared libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
