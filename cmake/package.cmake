# The licence as the package's copyright file, a changelog, and the Debian
# package that `make package` builds with CPack (a Release build configured
# with -DBUILD_TESTING=OFF, see the Makefile).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# Debian policy 12.7 wants a changelog in the documentation directory,
# compressed with gzip -9n.
set(korv_changelog ${CMAKE_BINARY_DIR}/changelog)
file(WRITE ${korv_changelog}
     "korvelin (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}: a Debian package with manual pages and an\n"
     "    AppStream description; runs as a native Wayland client.\n\n"
     " -- The KORVELIN authors <korvelin@korvelin.org>  Tue, 22 Dec 2026 00:00:00 +0000\n")
add_custom_command(
  OUTPUT ${korv_changelog}.gz
  COMMAND ${GZIP} -9n -c ${korv_changelog} > ${korv_changelog}.gz
  DEPENDS ${korv_changelog}
  COMMENT "Compressing the changelog")
add_custom_target(korv_changelog ALL DEPENDS ${korv_changelog}.gz)
install(FILES ${korv_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The KORVELIN authors <korvelin@korvelin.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "process viewer and killer for the desktop")
# The extended description below the summary: CPack indents its lines and
# writes an empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KORVELIN shows the running processes as a parent and child tree, the
details of the selected one (program file, process id, priority, parent,
threads and the shared libraries its program file names), ends a process
after the user has confirmed it, and takes a new snapshot on request.

korvelin-snapshot prints the same tree, or the details of every process,
as text.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Wayland platform plugin is loaded at run time, so dpkg-shlibdeps cannot
# see it; without it the program still runs under X11.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# "Retry as administrator" is offered only where pkexec is installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS pkexec)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
