# Turns files into a C++ source of byte arrays, so the program carries them and reads no file
# at run time. cmake -DOUT=file.cpp -DNAMES="a|b" -DFILES="path_a|path_b" -P embed.cmake
# (| between items: a ; would split the argument on its way through add_custom_command).
# Each NAME becomes `const char NAME[]` (NUL-terminated, for convenience) and
# `const std::size_t NAME_size` (without the NUL).
set(text "// Made by cmake/embed.cmake from src/page/; edit those files, not this one.\n#include <cstddef>\nnamespace polywind {\n")
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # \x escapes in string literals: a brace list of 0x.. would narrow into a signed char.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(REGEX REPLACE "(([\\]x..){40})" "\\1\"\n\"" bytes "${bytes}")
  string(APPEND text "extern const char ${name}[] =\n\"${bytes}\";\n")
  string(APPEND text "extern const std::size_t ${name}_size = ${size};\n")
endforeach()
string(APPEND text "} // namespace polywind\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
