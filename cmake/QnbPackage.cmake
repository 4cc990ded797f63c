# Installation and the Debian package.
#
#   cmake --install build --prefix /usr          the four programs in bin/,
#                                                the manual pages in share/man/man1
#   (cd build && cpack -G DEB)                   build/qnb_<version>_<arch>.deb
#
# The package's dependencies come from the shared libraries the installed
# programs link (dpkg-shlibdeps: libc, libstdc++, libgcc, ncursesw/tinfo);
# cups-client is recommended for the lp/lpstat printer route.
include(GNUInstallDirs)

install(TARGETS qnb_z624 qnbdbf qnbdemo qnbnav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The sender's systemd units (not enabled: qnbnav(1) says how).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/qnbnav.service
              ${PROJECT_SOURCE_DIR}/packaging/systemd/qnbnav.timer
        DESTINATION lib/systemd/system)

# The online invoice report's schemas (MIT), with their licences beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/third_party/nav-osa-3.0/schemas
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/qnb/nav)
install(FILES ${PROJECT_SOURCE_DIR}/third_party/nav-osa-3.0/LICENCE-Online-Invoice.md
              ${PROJECT_SOURCE_DIR}/third_party/nav-osa-3.0/LICENCE-Common.md
              ${PROJECT_SOURCE_DIR}/third_party/nav-osa-3.0/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/qnb/nav)

# Manual pages, compressed as Debian ships them.
set(qnb_man_pages qnb_z624 qnbdbf qnbdemo qnbnav)
find_program(QNB_GZIP gzip REQUIRED)
set(qnb_man_outputs "")
foreach(page ${qnb_man_pages})
  set(src ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${QNB_GZIP} -9 -n -c ${src} > ${out}
    DEPENDS ${src}
    COMMENT "Compressing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND qnb_man_outputs ${out})
endforeach()
add_custom_target(qnb_man ALL DEPENDS ${qnb_man_outputs})
install(FILES ${qnb_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's copyright and changelog files, which every package carries.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qnb)
set(qnb_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${qnb_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${QNB_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > ${qnb_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
  VERBATIM)
add_custom_target(qnb_changelog ALL DEPENDS ${qnb_changelog})
install(FILES ${qnb_changelog} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qnb)

set(QNB_PACKAGE_MAINTAINER "QNB maintainers <qnb-admin@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME qnb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QNB_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode invoicing and stock program for shared dBASE tables")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Debian revision 1 of the upstream version: qnb_1.0.0-1_amd64.deb. Its
# changelog entry is packaging/changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
# The synopsis is the summary; CPack indents the lines of the description.
set(CPACK_PACKAGE_DESCRIPTION
    "Invoice entry with stock posting for a Hungarian trading business. Several
workstations share dBASE III tables with .ntx indexes on one network drive,
coordinating through record and file locks; all text is code page 852.
The package holds the program qnb_z624, the administrator's tool qnbdbf
and the demo installer qnbdemo.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
