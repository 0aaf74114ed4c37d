# Gives the template FILE.new the creation date DATE instead of the time of
# extraction, and moves it to FILE.
file(READ "${FILE}.new" text)
string(REGEX REPLACE "\n\"POT-Creation-Date: [^\n]*\\\\n\"\n"
       "\n\"POT-Creation-Date: ${DATE}\\\\n\"\n" fixed "${text}")
if(fixed STREQUAL text AND NOT text MATCHES "POT-Creation-Date: ${DATE}")
  message(FATAL_ERROR "${FILE}.new has no POT-Creation-Date line")
endif()
file(WRITE "${FILE}" "${fixed}")
file(REMOVE "${FILE}.new")
