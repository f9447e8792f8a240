# Read by cpack for each generator it runs: the .deb gets the lintian
# override besides the files every package holds.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DABFORGE_LINTIAN_PROJECT)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_DABFORGE_LINTIAN_PROJECT})
endif()
