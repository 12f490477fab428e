# Writes the bytes of the file INPUT as a C++ string literal to OUTPUT, every byte as \xHH
# (so that no byte of the text needs quoting), one literal a line of the text:
#   cmake -DINPUT=FILE -DOUTPUT=FILE -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
string(REPLACE "\\x0a" "\\x0a\"\n\"" lines "${escaped}")
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from ${INPUT}.\n\"${lines}\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
