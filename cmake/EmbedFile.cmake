# Turns a data file into a C++ source holding its bytes, for the library to carry it on every
# platform alike. Run as a script:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DNAME=identifier -DNAMESPACE=ns -P EmbedFile.cmake
# The source defines `const unsigned char NAME[]` and `const std::size_t NAME_bytes`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes a line keeps the generated file readable and each line short.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${input_name} at build time; edit the data file, not this one.\n"
  "#include <cstddef>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "extern const unsigned char ${NAME}[${byte_count}];\n"
  "extern const std::size_t ${NAME}_bytes;\n"
  "const unsigned char ${NAME}[${byte_count}] = {\n${bytes}\n};\n"
  "const std::size_t ${NAME}_bytes = ${byte_count};\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
