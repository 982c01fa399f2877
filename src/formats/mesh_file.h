// A mesh file in any format: read as triangles (for the check and the walk) or whole (for a
// conversion), written from either, and edited: the faces it turns rewritten, every other byte
// as it was.
#pragma once

#include "base/polygon_list.h"
#include "base/types.h"
#include "formats/mesh_data.h"
#include "formats/mesh_format.h"
#include "formats/mesh_io.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace polywind {

// Where a mesh file's bytes come from.
struct mesh_source {
    source stream;                     // every byte from the first on
    positional_source at;              // a regular file's bytes by offset; empty otherwise
    std::optional<std::uint64_t> size; // the bytes in all, when known
};

struct read_request {
    std::optional<mesh_format> format; // none: what the first bytes plainly are
    unsigned threads = 0;              // the threads a reader may use; 0: every processor
    bool face_offsets = false;         // note where each face begins, for edit_faces
};

// A mesh read as triangles: every face as the triangles of its fan, in face order.
struct triangle_mesh {
    mesh_kind kind; // what it was read as
    polygon_list triangles;
    face_map faces; // where each face's triangles start; empty when every face is one
    // Where each face begins in the file, with face_offsets; a binary STL's need no note
    // (facet f begins at 84 + 50 f).
    std::vector<std::uint64_t> face_at;
};
// The faces of m and the corners of face f.
std::size_t face_count(const triangle_mesh& m);
std::size_t corners_of(const triangle_mesh& m, std::size_t f);

// Reads the mesh from in as triangles into out, streamed: binary formats are never held
// whole, and nothing is allocated before the data for it has come. With a format asked for,
// fails naming both when the first bytes plainly are another one (why.other says which); by
// content, an input of white space alone (or none) is the tool's text of 0 triangles, and one
// that is plainly no format fails. Coordinates read as single precision keep their bits;
// doubles and decimals go to the nearest float. On failure out.triangles is empty and why is
// set. Throws std::bad_alloc when memory runs out.
bool read_triangles(const mesh_source& in, const read_request& how, triangle_mesh& out,
                    read_failure& why);
// The same, the whole mesh with what it carries (see mesh_data.h) into out; kind is what the
// file was read as.
bool read_whole(const mesh_source& in, const read_request& how, mesh_data& out, mesh_kind& kind,
                read_failure& why);

// m written as kind (holds_encoding(kind.format, kind.numbers)). OBJ, OFF and PLY weld a soup
// first (points the same only where all 96 bits are) and PLY and OFF split the corners that
// name their own texture coordinates or normals, in m itself; the tool's text and STL write
// each face as the triangles of its fan. Numbers as text are the shortest that read back as
// the same float (a NaN reads back as a NaN of its sign, its payload lost), but the tool's
// text's six decimals. What kind cannot hold is left out (see dropped_by). False when out
// fails, or the mesh is too long for the format (binary STL: 2^32 - 1 triangles; OBJ, OFF, PLY:
// 2^31 - 1 points). Throws std::bad_alloc.
bool write_whole(mesh_data& m, mesh_kind kind, const sink& out);
// Triangles written as kind, as write_whole writes them.
bool write_triangles(std::span<const polygon> list, mesh_kind kind, const sink& out);

// How many of list's coordinates the tool's six-decimal text would change: those whose text
// reads back as another float. On threads threads (0: every processor).
std::uint64_t six_decimal_changes(std::span<const polygon> list, unsigned threads = 0);

// Per face of faces (each triangle of turn its own face when faces.start is empty): 1 where
// every triangle of its fan is set in turn, 0 where none is; a face whose triangles are set
// only in part stays 0 and goes to split, in order.
std::vector<std::uint8_t> faces_turned(std::span<const std::uint8_t> turn, const face_map& faces,
                                       std::vector<std::size_t>& split);

enum class edit_result {
    done,       // every byte handed to out
    unreadable, // reading again failed
    changed,    // the bytes read again are not those read first
    unwritable, // out failed
};
// The file read first as read (with face_offsets), from again (its bytes from the first once
// more), written to out with each face f where turn[f] is set turned whole (corner 0 first,
// the others in reverse order, with all they carry) and every other byte as it was; see the
// format's turner for what a turned face holds. turn holds one entry a face. The tool's text is
// no format to edit.
edit_result edit_faces(const source& again, const triangle_mesh& read,
                       std::span<const std::uint8_t> turn, const sink& out);

// ---- short forms ---------------------------------------------------------------------------

// Reads in as format f into list (emptied first); size as in mesh_source.
bool read_mesh(mesh_format f, const source& in, std::optional<std::uint64_t> size,
               polygon_list& list, read_failure& why);
// list as format f: binary STL and PLY (little endian) unless ascii.
bool write_mesh(mesh_format f, std::span<const polygon> list, bool ascii, const sink& out);

// How a conversion ended; the exit status the command line gives it in brackets.
enum class convert_result {
    done,       // (0) every byte handed to out
    bad_input,  // (3) in is not a mesh of format from: why says where and what
    unreadable, // reading in failed: why.what says so
    unwritable, // out failed, or the mesh is too long for format to
};
// Reads in (size as for read_mesh) whole as from and writes it to out as to (binary STL and
// PLY unless ascii); nothing reaches out unless the whole input has been read. The caller
// prefixes why with the file's name.
convert_result convert_mesh(const source& in, std::optional<std::uint64_t> size, mesh_format from,
                            mesh_format to, bool ascii, const sink& out, read_failure& why);

} // namespace polywind
