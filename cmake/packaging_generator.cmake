# Read by cpack for each generator it runs: every entry of every package is
# dated when the changelog says the release was made, and the .deb gets the
# lintian override besides the files every package holds.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_DABFORGE_SOURCE_DATE_EPOCH})
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DABFORGE_LINTIAN_PROJECT)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_DABFORGE_LINTIAN_PROJECT})
endif()
