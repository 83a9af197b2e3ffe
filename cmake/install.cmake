# What `cmake --install` puts in place, and the Debian package that CPack makes of it
# (`cpack -G DEB` in the build folder): the program and its manual page vaultless(1).
include(GNUInstallDirs)
install(TARGETS vaultless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  # Compressed as Debian keeps manual pages: gzip -9n stores no name or time, so every build
  # makes the same bytes.
  set(man_page ${CMAKE_BINARY_DIR}/vaultless.1.gz)
  add_custom_command(
    OUTPUT ${man_page}
    COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/man/vaultless.1' > '${man_page}'"
    DEPENDS ${CMAKE_SOURCE_DIR}/man/vaultless.1
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vaultless)
  set(CPACK_PACKAGE_VERSION 1.15)
  set(CPACK_PACKAGE_CONTACT "vaultless developers <vaultless@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "how much data on each drive is not backed up yet")
  set(CPACK_PACKAGE_DESCRIPTION
      "A DOS text-mode backup-status utility on Linux: it sums the sizes of the\n\
files whose DOS attribute byte is exactly archive, on host directories\n\
(user.DOSATTRIB, as Samba stores it) and FAT disk images, and shows a drive\n\
table and whether a tape backup is due.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The libraries it was linked with, as dpkg-shlibdeps finds them, and those it loads when it
  # reads a container, which dpkg-shlibdeps cannot see (src/platform/containers).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_property(container_packages GLOBAL PROPERTY vaultless_container_packages)
  if(container_packages)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${container_packages}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "attr, mtools")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
