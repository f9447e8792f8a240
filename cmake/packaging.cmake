# Installation and packages: the tool, its manual page, the copyright file
# and the changelog, as a .deb and a .tar.gz whose version is the project's;
# on Windows the tool, its manual as HTML and a README.txt, as a .zip.
include(GNUInstallDirs)

# Writes text to destination only when that changes it, as configure_file
# does, so that nothing made from it is made again for nothing; a change to
# source configures again.
function(dabforge_write_configured source destination text)
  set(old "")
  if(EXISTS ${destination})
    file(READ ${destination} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${destination} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# The manual page with the version and the release date put in, for the
# platform built: in man/dabforge.1.in the lines between ".\" {posix" and
# ".\" }" are the POSIX page's alone, those between ".\" {windows" and
# ".\" }" the Windows page's (made HTML below); the mark lines are in
# neither. Written only when that changes it, as configure_file does.
function(dabforge_manual_page source destination)
  file(READ ${source} page)
  string(CONFIGURE "${page}" page @ONLY)
  if(WIN32)
    set(kept windows)
    set(dropped posix)
  else()
    set(kept posix)
    set(dropped windows)
  endif()
  # Each mark becomes a byte no manual page holds, alone on its line, so
  # that a block is matched up to its own end.
  string(ASCII 28 kept_mark)
  string(ASCII 29 dropped_mark)
  string(ASCII 31 end_mark)
  string(REPLACE "\n.\\\" {${kept}" "\n${kept_mark}" page "${page}")
  string(REPLACE "\n.\\\" {${dropped}" "\n${dropped_mark}" page "${page}")
  string(REPLACE "\n.\\\" }" "\n${end_mark}" page "${page}")
  string(REGEX REPLACE "${dropped_mark}\n[^${end_mark}]*${end_mark}\n" "" page "${page}")
  string(REGEX REPLACE "${kept_mark}\n([^${end_mark}]*)${end_mark}\n" "\\1" page "${page}")
  if(page MATCHES "[${kept_mark}${dropped_mark}${end_mark}]|\n\\.\\\\\" {")
    message(FATAL_ERROR "${source}: a platform block without its end, inside another, "
                        "or marked other than {posix or {windows")
  endif()
  dabforge_write_configured(${source} ${destination} "${page}")
endfunction()
dabforge_manual_page(${CMAKE_CURRENT_SOURCE_DIR}/man/dabforge.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/dabforge.1)

# The changelog is a record, so it is written by hand; the build only makes
# sure that its newest entry is this version on this date.
file(STRINGS packaging/changelog dabforge_changelog_heads REGEX "^dabforge ")
file(STRINGS packaging/changelog dabforge_changelog_trailers REGEX "^ -- ")
list(GET dabforge_changelog_heads 0 dabforge_changelog_head)
list(GET dabforge_changelog_trailers 0 dabforge_changelog_trailer)
# The date as the changelog writes it: 2026-12-22 is "22 Dec 2026".
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" dabforge_date_parts "${DABFORGE_RELEASE_DATE}")
set(dabforge_release_day_year "${CMAKE_MATCH_3};${CMAKE_MATCH_1}")
string(REGEX REPLACE "^0" "" dabforge_release_month "${CMAKE_MATCH_2}")
set(dabforge_months - Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET dabforge_months ${dabforge_release_month} dabforge_release_month_name)
list(INSERT dabforge_release_day_year 1 ${dabforge_release_month_name})
list(JOIN dabforge_release_day_year " " dabforge_changelog_date)
if(NOT dabforge_changelog_head STREQUAL "dabforge (${PROJECT_VERSION}) unstable; urgency=medium"
   OR NOT dabforge_changelog_trailer MATCHES ", ${dabforge_changelog_date} ")
  message(FATAL_ERROR "packaging/changelog must begin with the entry for ${PROJECT_VERSION}, "
                      "released ${dabforge_changelog_date} (DABFORGE_RELEASE_DATE)")
endif()

# Every time stamp in the packages is the moment the changelog gives the
# release, in seconds since 1970 (SOURCE_DATE_EPOCH), so that two builds of
# one commit give the same bytes wherever and whenever they run.
string(REGEX MATCH ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$"
  dabforge_changelog_moment "${dabforge_changelog_trailer}")
if(NOT dabforge_changelog_moment)
  message(FATAL_ERROR "packaging/changelog: no date as \"Tue, 22 Dec 2026 00:00:00 +0000\" in \"${dabforge_changelog_trailer}\"")
endif()
list(FIND dabforge_months ${CMAKE_MATCH_2} dabforge_month)
# Days since 1970-01-01 of the proleptic Gregorian date, the year counted
# from March so that the leap day comes last.
set(dabforge_year ${CMAKE_MATCH_3})
if(dabforge_month LESS_EQUAL 2)
  math(EXPR dabforge_year "${dabforge_year} - 1")
  math(EXPR dabforge_month_from_march "${dabforge_month} + 9")
else()
  math(EXPR dabforge_month_from_march "${dabforge_month} - 3")
endif()
math(EXPR dabforge_day_of_year "(153 * ${dabforge_month_from_march} + 2) / 5 + ${CMAKE_MATCH_1} - 1")
math(EXPR dabforge_days "365 * ${dabforge_year} + ${dabforge_year} / 4 - ${dabforge_year} / 100 + ${dabforge_year} / 400 + ${dabforge_day_of_year} - 719468")
math(EXPR DABFORGE_SOURCE_DATE_EPOCH
  "${dabforge_days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6} - (${CMAKE_MATCH_7}1) * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")

# The release as the CI scripts read it, from this one declaration.
configure_file(cmake/release.env.in release.env @ONLY)

if(WIN32)
  # Windows opens neither a manual page nor a gzip file: the .zip holds, in
  # its one folder, the program, the manual made HTML by mandoc with its
  # stylesheet inside (man/dabforge.css), a README.txt
  # and the copyright and changelog as text with Windows line ends.
  find_program(DABFORGE_MANDOC mandoc)
  if(NOT DABFORGE_MANDOC)
    message(FATAL_ERROR "The Windows build makes its manual as HTML with mandoc (on Debian: apt-get install mandoc)")
  endif()
  set(dabforge_manual_html ${CMAKE_CURRENT_BINARY_DIR}/doc/dabforge.html)
  add_custom_command(OUTPUT ${dabforge_manual_html}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${DABFORGE_MANDOC} -DPAGE=${CMAKE_CURRENT_BINARY_DIR}/man/dabforge.1
      -DSTYLE=${CMAKE_CURRENT_SOURCE_DIR}/man/dabforge.css -DHTML=${dabforge_manual_html}
      -P ${CMAKE_CURRENT_LIST_DIR}/manual_html.cmake
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/dabforge.1 ${CMAKE_CURRENT_SOURCE_DIR}/man/dabforge.css
      ${CMAKE_CURRENT_LIST_DIR}/manual_html.cmake VERBATIM)
  add_custom_target(dabforge_docs ALL DEPENDS ${dabforge_manual_html})

  # Writes source to destination with CR LF line ends, only when that
  # changes it; in a template (.in), @PROJECT_VERSION@ and the like are put in.
  function(dabforge_windows_text source destination)
    file(READ ${source} text)
    if(source MATCHES "\\.in$")
      string(CONFIGURE "${text}" text @ONLY)
    endif()
    string(REPLACE "\n" "\r\n" text "${text}")
    dabforge_write_configured(${source} ${destination} "${text}")
  endfunction()
  set(dabforge_windows_texts)
  foreach(dabforge_text README.txt:packaging/README-windows.txt.in copyright.txt:packaging/copyright
                        changelog.txt:packaging/changelog)
    string(REGEX REPLACE ":.*" "" dabforge_name ${dabforge_text})
    string(REGEX REPLACE ".*:" "" dabforge_source ${dabforge_text})
    dabforge_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/${dabforge_source} ${CMAKE_CURRENT_BINARY_DIR}/doc/${dabforge_name})
    list(APPEND dabforge_windows_texts ${CMAKE_CURRENT_BINARY_DIR}/doc/${dabforge_name})
  endforeach()

  install(TARGETS dabforge RUNTIME DESTINATION .)
  install(FILES ${dabforge_manual_html} ${dabforge_windows_texts} DESTINATION .)
else()
  # Debian compresses manual pages and changelogs with gzip -9n: the best
  # compression, and no name or time stamp, so that a rebuild gives the same
  # bytes. Without gzip they are installed as they are.
  find_program(DABFORGE_GZIP gzip)
  set(dabforge_man_page ${CMAKE_CURRENT_BINARY_DIR}/man/dabforge.1)
  configure_file(packaging/changelog doc/changelog COPYONLY)
  set(dabforge_changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
  if(DABFORGE_GZIP)
    foreach(dabforge_doc dabforge_man_page dabforge_changelog)
      add_custom_command(OUTPUT ${${dabforge_doc}}.gz
        COMMAND ${DABFORGE_GZIP} -9nkf ${${dabforge_doc}}
        DEPENDS ${${dabforge_doc}} VERBATIM)
      set(${dabforge_doc} ${${dabforge_doc}}.gz)
    endforeach()
  endif()
  add_custom_target(dabforge_docs ALL DEPENDS ${dabforge_man_page} ${dabforge_changelog})

  install(TARGETS dabforge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' version strings (.comment) are of no use to the installed
  # tool; strip leaves them, so they go here, for cmake --install and cpack.
  if(CMAKE_OBJCOPY)
    install(CODE "
      set(dabforge_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dabforge\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${dabforge_installed}\"
        RESULT_VARIABLE dabforge_objcopy_status)
      if(NOT dabforge_objcopy_status EQUAL 0)
        message(FATAL_ERROR \"objcopy cannot remove .comment from \${dabforge_installed}\")
      endif()")
  endif()
  install(FILES ${dabforge_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/copyright ${dabforge_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The lintian override for the static link goes into the .deb alone
# (cmake/packaging_generator.cmake), and only when the link is static.
if(DABFORGE_LINKS_STATIC)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME dabforge COMPONENT lintian EXCLUDE_FROM_ALL)
  set(CPACK_DABFORGE_LINTIAN_PROJECT "${CMAKE_BINARY_DIR};${PROJECT_NAME};lintian;/")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging_generator.cmake)

set(CPACK_PACKAGE_NAME dabforge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quondrix")
set(CPACK_PACKAGE_CONTACT "Quondrix <dabforge@quondrix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write xBase (Clipper 5) source from a dBASE III table's structure")
# Lines under 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Dabforge reads the header of a dBASE III table and writes a fragment of
Clipper 5 source: one private variable per field with its initialisation,
load and store, and a structure array for creating a table of the same
structure. It shows a summary of the header on screen.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
# Reproducible packages: cpack dates every entry SOURCE_DATE_EPOCH
# (cmake/packaging_generator.cmake), the .deb's entries are sorted and owned
# by root, and the archives are written again sorted, owned by root, from
# what cpack put in them (cmake/reproducible_archive.cmake).
set(CPACK_DABFORGE_SOURCE_DATE_EPOCH ${DABFORGE_SOURCE_DATE_EPOCH})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible_archive.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The binary is normally static and needs nothing; where the build falls back
# to dynamic linking, dpkg-shlibdeps names the runtime libraries it links
# (and cpack then needs file and dpkg-dev).
if(DABFORGE_LINKS_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
