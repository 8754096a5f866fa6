# Writes a binary file as a C++ array (IN: the binary, OUT: the source, HEADER: its header, NAME: the
# array's name).
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include \"${HEADER}\"\n"
     "const unsigned char ${NAME}[] = {${bytes}};\n")
