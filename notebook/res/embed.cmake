# Writes OUT, a header that holds each BMP as a byte array
# named kMdPicture_<file name without extension>; PICTURES_DIR holds them.
file(GLOB PICTURES ${PICTURES_DIR}/*.bmp)
list(SORT PICTURES)
file(WRITE ${OUT} "// Made at build time from notebook/res/pictures; do not edit.\n#pragma once\n\n")
foreach(f ${PICTURES})
  get_filename_component(name ${f} NAME_WE)
  file(READ ${f} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  file(APPEND ${OUT} "inline constexpr unsigned char kMdPicture_${name}[] = {${body}};\n")
endforeach()
