# Run by cpack after each generator (CPACK_POST_BUILD_SCRIPTS). cpack lists
# an archive's entries in the order the file system gives them, records the
# builder as their owner, and gives the .deb's folders and members the modes
# the umask leaves; so each package is written again from its own contents:
# entries sorted by name, dated SOURCE_DATE_EPOCH, files 0644 and programs
# and folders 0755, owned by root (the .zip records no owner). The .deb is
# built again by dpkg-deb, which does all of that by itself.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.(deb|tar\\.gz|zip)$")
    continue()
  endif()
  set(work "${package}.contents")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  if(package MATCHES "\\.deb$")
    find_program(DABFORGE_DPKG_DEB dpkg-deb)
    if(NOT DABFORGE_DPKG_DEB)
      message(WARNING "no dpkg-deb: ${package} is left as cpack wrote it, and its modes follow the umask")
      continue()
    endif()
    # The files, and the control files in DEBIAN/.
    execute_process(COMMAND "${DABFORGE_DPKG_DEB}" --raw-extract "${package}" "${work}" RESULT_VARIABLE status)
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${package}" WORKING_DIRECTORY "${work}"
      RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  # Sorted by the bytes of their names (file(GLOB) sorts so).
  file(GLOB_RECURSE entries RELATIVE "${work}" LIST_DIRECTORIES true "${work}/*")
  file(GLOB top_entries RELATIVE "${work}" LIST_DIRECTORIES true "${work}/*")
  execute_process(COMMAND chmod -R u=rwX,go=rX . COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${work}")
  execute_process(COMMAND touch -h -d "@${CPACK_DABFORGE_SOURCE_DATE_EPOCH}" ${entries}
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${work}")
  if(package MATCHES "\\.deb$")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${CPACK_DABFORGE_SOURCE_DATE_EPOCH}
        "${DABFORGE_DPKG_DEB}" --root-owner-group -Zgzip -z9 --build "${work}" "${package}.part"
      OUTPUT_QUIET RESULT_VARIABLE statuses)
  elseif(package MATCHES "\\.tar\\.gz$")
    # gzip -n: no name or time stamp in the gzip header either.
    execute_process(
      COMMAND tar --sort=name --owner=root:0 --group=root:0 --mtime=@${CPACK_DABFORGE_SOURCE_DATE_EPOCH}
        --format=gnu -cf - ${top_entries}
      COMMAND gzip -9n
      OUTPUT_FILE "${package}.part" WORKING_DIRECTORY "${work}" RESULT_VARIABLE statuses)
  else()
    # -X leaves out the owner and the extra time fields; the DOS time the
    # format keeps is local time, so it is read in UTC.
    find_program(DABFORGE_ZIP zip)
    if(NOT DABFORGE_ZIP)
      message(FATAL_ERROR "the .zip is written with Info-ZIP's zip (on Debian: apt-get install zip)")
    endif()
    string(REPLACE ";" "\n" list "${entries}")
    file(WRITE "${package}.list" "${list}\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${DABFORGE_ZIP}" -X -9 -q "${package}.part" -@
      INPUT_FILE "${package}.list" WORKING_DIRECTORY "${work}" RESULT_VARIABLE statuses)
    file(REMOVE "${package}.list")
  endif()
  if(NOT statuses MATCHES "^0(;0)*$")
    message(FATAL_ERROR "cannot write ${package} again (${statuses})")
  endif()
  file(RENAME "${package}.part" "${package}")
  file(REMOVE_RECURSE "${work}")
endforeach()
