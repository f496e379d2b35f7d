# Renders the manual page for a browser, with mandoc's style sheet and our
# own rules after it inside the page, which then needs no other file:
# cmake -D mandoc=PROGRAM -D in=PAGE -D css=FILE -D out=FILE -P manual-html.cmake
execute_process(COMMAND ${mandoc} -T html ${in} OUTPUT_VARIABLE html
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "mandoc could not render ${in}")
endif()
file(READ ${css} rules)
string(FIND "${html}" "  </style>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "mandoc's page has no style sheet to add to")
endif()
string(SUBSTRING "${html}" 0 ${at} head)
string(SUBSTRING "${html}" ${at} -1 tail)
file(WRITE ${out} "${head}${rules}${tail}")
