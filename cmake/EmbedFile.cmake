# Turns a file into a C++ source defining `const std::string_view NAMESPACE::SYMBOL` with the
# file's bytes. Run as a script: cmake -DIN=file -DOUT=file.cpp -DNAMESPACE=ns -DSYMBOL=name
# -P EmbedFile.cmake (see corvane_embed in the top-level CMakeLists.txt).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
# One string literal of hexadecimal escapes per 16 bytes (any byte value is fine there).
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
string(REPEAT "\\\\x.." 16 run)
string(REGEX REPLACE "(${run})" "\\1\"\n    \"" bytes "${bytes}")
set(bytes "    \"${bytes}\"")
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}.tmp"
"// Made from ${name} at build time.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n"
"namespace {\nconstexpr char kBytes[] =\n${bytes};\n}  // namespace\n\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}(kBytes, ${size});\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
