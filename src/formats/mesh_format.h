// The mesh formats polywind-mesh reads and writes: the tool's text, STL, OBJ, PLY and OFF.
// Readers keep the file's face order and each face's corner order; a face of k corners becomes
// the k - 2 triangles (c0, c1, c2), (c0, c2, c3), ... in that order. Writers weld points only
// where all 96 bits agree.
#pragma once

#include "base/polygon_list.h"
#include "base/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace polywind {

enum class mesh_format { text, stl, obj, ply, off };

// The format a --from/--to word names: "text" "txt" "stl" "obj" "ply" "off", any case.
std::optional<mesh_format> format_named(std::string_view name);
// The format a file name's extension names, any case; text for ".txt", for any other
// extension, for none and for standard input ("-").
mesh_format format_of_path(std::string_view path);
// "text", "STL", "OBJ", "PLY", "OFF".
const char* format_label(mesh_format f);

// What the first n bytes of a file plainly are, if anything, as a format and a phrase for
// messages ("a binary STL", "an ASCII STL", "a PLY", "an OFF", "an OBJ", "polygon text"):
// binary STL by its size rule (needs size, the file's length) before any magic word its free
// 80-byte header may open with, PLY by its magic line, ASCII STL by a "solid" line of text
// (behind a UTF-8 byte-order mark too), OFF by its keyword, OBJ by a first statement of its
// own, text by numbers alone (an OFF without its keyword looks the same, and is not told
// apart).
struct sniffed {
    mesh_format format;
    const char* phrase;
};
std::optional<sniffed> sniff(const char* head, std::size_t n, std::optional<std::uint64_t> size);

// Why a file could not be read. where: "byte 1184", "line 12", or empty for the file as a
// whole; what: "face index 9 out of range (8 vertices)". io: reading the source failed, as
// opposed to it holding something that is not the format.
struct read_failure {
    std::string where;
    std::string what;
    bool io = false;
};
// "where: what", or what alone.
std::string failure_text(const read_failure& why);

// Reads the whole mesh from in as format f into list (emptied first), streamed: binary
// formats are never held whole, and nothing is allocated before the data for it has come.
// size: the input's length when known (decides binary STL against ASCII by its size rule).
// Fails, naming both, when the first bytes plainly are another format. On failure list is
// empty and why is set. Coordinates read as single precision keep their bits; doubles and
// decimals go to the nearest float. Throws std::bad_alloc when memory runs out.
bool read_mesh(mesh_format f, const source& in, std::optional<std::uint64_t> size,
               polygon_list& list, read_failure& why);

// Writes list to out as format f: binary STL and PLY unless ascii (PLY binary is little
// endian, float coordinates, int indices; OBJ, OFF and text are text anyway). Numbers in
// OBJ, OFF, PLY and STL text are the shortest that read back as the same float (a NaN reads
// back as a NaN of its sign, its payload lost); the tool's text keeps its six decimals.
// False when out fails, or the list is too long for the format (binary STL: 2^32 - 1
// triangles; OBJ, OFF, PLY: 2^31 - 1 points).
bool write_mesh(mesh_format f, std::span<const polygon> list, bool ascii, const sink& out);

// How a conversion ended; the exit status the command line gives it in brackets.
enum class convert_result {
    done,       // (0) every byte handed to out
    bad_input,  // (3) in is not a mesh of format from: why says where and what
    unreadable, // reading in failed: why.what says so
    unwritable, // out failed, or the mesh is too long for format to
};
// Reads in (size as for read_mesh) as from and writes it to out as to; nothing reaches out
// unless the whole input has been read. The caller prefixes why with the file's name.
convert_result convert_mesh(const source& in, std::optional<std::uint64_t> size, mesh_format from,
                            mesh_format to, bool ascii, const sink& out, read_failure& why);

} // namespace polywind
