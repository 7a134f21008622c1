# Turns a text file into a C++ byte array: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P this
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${SYMBOL}'s source text at build time; edit the text, not this file.\n"
  "#include <cstddef>\n"
  "namespace lmx {\n"
  "extern const unsigned char ${SYMBOL}[] = {${bytes}0};\n"
  "extern const size_t ${SYMBOL}Size = ${size};\n"
  "}  // namespace lmx\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
