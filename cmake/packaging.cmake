# Installation and packages: the tool and its manual page, as a .deb and a
# .tar.gz whose version is the project's.
include(GNUInstallDirs)

install(TARGETS dabforge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/dabforge.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME dabforge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quondrix")
set(CPACK_PACKAGE_CONTACT "Quondrix <dabforge@quondrix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write xBase (Clipper 5) source from a dBASE III table's structure")
set(CPACK_PACKAGE_DESCRIPTION
    "Dabforge reads the header of a dBASE III table and writes a fragment of \
Clipper 5 source: one private variable per field with its initialisation, \
load and store, and a structure array for creating a table of the same \
structure. It shows a summary of the header on screen.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The binary is normally static and needs nothing; where the build falls back
# to dynamic linking, dpkg-shlibdeps names the runtime libraries it links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
