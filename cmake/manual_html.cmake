# Makes the manual page HTML for the Windows package, where no man reads it:
#   cmake -DMANDOC=mandoc -DPAGE=man/dabforge.1 -DHTML=doc/dabforge.html -P manual_html.cmake
# A page mandoc cannot render fails the build rather than leave a broken file.
execute_process(COMMAND "${MANDOC}" -T html "${PAGE}" OUTPUT_FILE "${HTML}.part" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${HTML}.part")
  message(FATAL_ERROR "mandoc -T html ${PAGE} failed (${status})")
endif()
file(RENAME "${HTML}.part" "${HTML}")
