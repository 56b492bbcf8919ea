# Turns the catalogue's data file into a C++ include: the file's bytes as an
# array, parsed by the library when the catalogue is first used.
#   cmake -DIN=messages.txt -DOUT=messages_data.inc -P embed.cmake
if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "embed.cmake: IN and OUT must be set")
endif()
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "embed.cmake: ${IN} does not exist")
endif()
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "embed.cmake: ${IN} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One output line per line of the data file.
string(REPLACE "0x0a," "0x0a,\n" bytes "${bytes}")
set(text "// Generated from ${IN} by embed.cmake; do not edit.\n")
string(APPEND text "static const unsigned char kMessageData[] = {\n${bytes}0x00};\n")
string(APPEND text "static const size_t kMessageDataSize = ${size};\n")
# Write through a temporary file so that an interrupted run leaves no half file.
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
