# Renders the manual page for a browser on Windows, with mandoc's style
# sheet and our own rules after it inside the page, which then needs no
# other file. The text between the lines `.\" {unix` and `.\" unix}` is
# Unix's alone and left out; that between `.\" {windows` and
# `.\" windows}`, which the lines `.ig` and `..` just inside them hide
# from the Unix page, is Windows' alone and kept. The page is checked as
# zeplo.1 itself is, and every line ends in CR LF as in the zip's other
# texts:
# cmake -D mandoc=PROGRAM -D in=PAGE -D css=FILE -D out=FILE -P manual-html.cmake
cmake_minimum_required(VERSION 3.25)

# Each part of the text in the variable VAR from the line BEGIN to the
# line END is left out, or with KEEP only those lines are.
function(parts var begin end keep)
  set(page "${${var}}")
  set(kept "")
  while(TRUE)
    string(FIND "${page}" "${begin}" at)
    if(at EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${page}" 0 ${at} before)
    string(APPEND kept "${before}")
    string(LENGTH "${begin}" n)
    math(EXPR at "${at} + ${n}")
    string(SUBSTRING "${page}" ${at} -1 page)
    string(FIND "${page}" "${end}" at)
    string(SUBSTRING "${page}" 0 ${at} inside)
    string(FIND "${inside}" "${begin}" again)
    if(at EQUAL -1 OR NOT again EQUAL -1)
      message(FATAL_ERROR "${in}: a part that does not end: ${begin}")
    endif()
    if(keep)
      string(APPEND kept "${inside}")
    endif()
    string(LENGTH "${end}" n)
    math(EXPR at "${at} + ${n}")
    string(SUBSTRING "${page}" ${at} -1 page)
  endwhile()
  string(APPEND kept "${page}")
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()

file(READ ${in} page)
parts(page ".\\\" {unix\n" ".\\\" unix}\n" FALSE)
parts(page ".\\\" {windows\n.ig\n" "..\n.\\\" windows}\n" TRUE)
foreach(mark "{unix" "unix}" "{windows" "windows}")
  string(FIND "${page}" "\n.\\\" ${mark}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${in}: a part marked ${mark} that is not closed, "
      "or not hidden from the Unix page by .ig and ..")
  endif()
endforeach()
file(WRITE ${out}.1 "${page}")
# The Windows page has text of its own, which zeplo.1's own check of the
# manual does not see.
execute_process(COMMAND ${mandoc} -T lint -W warning ${out}.1
  OUTPUT_VARIABLE lint ERROR_VARIABLE lint RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${out}.1)
  message(FATAL_ERROR "the Windows manual made from ${in}:\n${lint}")
endif()
execute_process(COMMAND ${mandoc} -T html ${out}.1 OUTPUT_VARIABLE html
  RESULT_VARIABLE failed)
file(REMOVE ${out}.1)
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
string(REPLACE "\n" "\r\n" html "${head}${rules}${tail}")
file(WRITE ${out} "${html}")
