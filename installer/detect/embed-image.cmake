# Turns a binary image into a C++ source defining DetectionDriverImage and its size.
# cmake -DIMAGE=file -DOUTPUT=file.cpp -P embed-image.cmake
file(READ ${IMAGE} hex HEX)
string(LENGTH "${hex}" chars)
math(EXPR size "${chars} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
"#include \"detect/DetectionDriverImage.h\"\n\n"
"const unsigned char DetectionDriverImage[] = {\n${bytes}\n};\n"
"const unsigned long DetectionDriverImageSize = ${size};\n")
