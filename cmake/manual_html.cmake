# Makes the manual page HTML for the Windows package, where no man reads it:
#   cmake -DMANDOC=mandoc -DPAGE=man/dabforge.1 -DSTYLE=man/dabforge.css -DHTML=doc/dabforge.html -P manual_html.cmake
# The stylesheet goes inside the page, after mandoc's own, since the page
# travels alone in the .zip. A page mandoc cannot render fails the build
# rather than leave a broken file.
# mandoc's HTML leaves out the empty lines of an example, which the manual
# says are shown as they are; .sp, the same in roff, it keeps.
file(READ "${PAGE}" page)
while(page MATCHES "\n\n")
  string(REPLACE "\n\n" "\n.sp\n" page "${page}")
endwhile()
file(WRITE "${HTML}.1" "${page}")
execute_process(COMMAND "${MANDOC}" -T html "${HTML}.1" OUTPUT_VARIABLE html RESULT_VARIABLE status)
file(REMOVE "${HTML}.1")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc -T html ${PAGE} failed (${status})")
endif()
file(READ "${STYLE}" style)
string(FIND "${html}" "</head>" head_end)
if(head_end LESS 0)
  message(FATAL_ERROR "mandoc -T html ${PAGE} gave no </head> to put the stylesheet before")
endif()
string(SUBSTRING "${html}" 0 ${head_end} head)
string(SUBSTRING "${html}" ${head_end} -1 rest)
file(WRITE "${HTML}.part" "${head}  <style>\n${style}  </style>\n${rest}")
file(RENAME "${HTML}.part" "${HTML}")
