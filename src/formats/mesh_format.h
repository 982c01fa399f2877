// The mesh formats polywind-mesh reads and writes, the tool's text, STL, OBJ, PLY and OFF: their
// names, their extensions, and what a file's first bytes plainly are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace polywind {

enum class mesh_format { text, stl, obj, ply, off };

// How a format's numbers are laid out: as text, or packed binary of a byte order. The tool's
// text, OBJ and OFF are text only; STL is text or little endian; PLY is any of the three.
enum class encoding { text, little_endian, big_endian };

// A format and its encoding: what a file was read as, and what a result is written as.
struct mesh_kind {
    mesh_format format = mesh_format::text;
    encoding numbers = encoding::text;
};
inline bool operator==(mesh_kind a, mesh_kind b)
{
    return a.format == b.format && a.numbers == b.numbers;
}

// The format a --from/--to word names: "text" "txt" "stl" "obj" "ply" "off", any case.
std::optional<mesh_format> format_named(std::string_view name);

// What a file name says of its content: the format its extension names (any case), behind one
// ".gz" that says the file is compressed. extension is the one looked at ("stl", "3mf"), empty
// when the name has none (".stl" alone is a hidden file's name, not an extension); format is
// empty when there is none or it names no format.
struct named_format {
    std::optional<mesh_format> format;
    std::string extension;
    bool gzip = false;
};
named_format format_of_name(std::string_view path);
// The extensions a result can be named with, for messages: ".txt, .stl, .obj, .ply, .off".
const char* written_extensions();

// "text", "STL", "OBJ", "PLY", "OFF".
const char* format_label(mesh_format f);
// The lower-case word --from and --to take for f: "text", "stl", ...
const char* format_word(mesh_format f);
// Whether f can be written with its numbers as e (text: every format; binary: STL little
// endian only, PLY either byte order).
bool holds_encoding(mesh_format f, encoding e);

// What the first n bytes of an input plainly are, if anything, as a format and a phrase for
// messages ("a binary STL", "an ASCII STL", "a PLY", "an OFF", "an OBJ", "polygon text"):
// binary STL by its size rule (size: the input's length, when known) before any magic word its
// free 80-byte header may open with, PLY by its magic line, ASCII STL by a "solid" line of text
// (behind a UTF-8 byte-order mark too), OFF by its keyword, OBJ by a first statement of its
// own, text by numbers alone (an OFF without its keyword looks the same, and is not told
// apart). Without a size, a head of at least 84 bytes that is not text, whose count allows its
// length, is taken for a binary STL on a stream.
struct sniffed {
    mesh_format format;
    encoding numbers;
    const char* phrase;
};
std::optional<sniffed> sniff(const char* head, std::size_t n, std::optional<std::uint64_t> size);
// The bytes sniff needs to tell the formats apart.
inline constexpr std::size_t sniff_bytes = 4096;

// True when the n bytes at p hold nothing but white space (an empty text: a mesh of none).
bool only_white_space(const char* p, std::size_t n);

} // namespace polywind
