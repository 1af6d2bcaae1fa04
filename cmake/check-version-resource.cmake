# Fails unless PROGRAM's version resource gives VERSION as its file and product version,
# in the numbers and in the strings. Reads the resources back with the resource compiler.
execute_process(COMMAND "${RC_COMPILER}" -J coff -O rc -i "${PROGRAM}"
                OUTPUT_VARIABLE resources RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the resources of ${PROGRAM}")
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(LENGTH parts count)
while(count LESS 4)
  list(APPEND parts 0)
  math(EXPR count "${count} + 1")
endwhile()
list(JOIN parts ", " numbers)

set(expected
    "FILEVERSION ${numbers}"
    "PRODUCTVERSION ${numbers}"
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "VALUE \"OriginalFilename\", \"Pellucine.exe\"")
set(missing "")
foreach(line IN LISTS expected)
  string(FIND "${resources}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missing "${line}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  string(REGEX MATCH "VERSIONINFO.*" found "${resources}")
  message(FATAL_ERROR "the version resource lacks:\n  ${missing}\nit reads:\n${found}")
endif()
message(STATUS "Pellucine.exe carries version ${VERSION}")
