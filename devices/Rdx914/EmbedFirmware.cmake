# Writes the firmware image as a C++ array (IN: the binary, OUT: the source file).
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from the firmware image; do not edit.\n#include \"Qmf58Firmware.h\"\n"
     "const unsigned char kQmf58Firmware[QMF58_FIRMWARE_BYTES] = {${bytes}};\n")
