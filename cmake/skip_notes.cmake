# Run by ctest before and after the tests (CTestCustom.cmake): with
# ACTION=clear it empties the folder NOTES, where skipped tests leave why they
# skipped (tests/skip_notes.cc); otherwise it prints those notes.
if(ACTION STREQUAL "clear")
  file(REMOVE_RECURSE "${NOTES}")
  file(MAKE_DIRECTORY "${NOTES}")
  return()
endif()
file(GLOB notes "${NOTES}/*")
if(NOT notes)
  return()
endif()
set(text "\nWhy they were skipped:\n")
foreach(note IN LISTS notes)
  file(READ "${note}" line)
  string(APPEND text "\t${line}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${text}")
