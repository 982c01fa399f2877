// Polygon File Format (PLY), ASCII and binary of either byte order: reader, writer and the
// turning of one face.
#pragma once

#include "formats/mesh_io.h"

#include <memory>

namespace polywind {

// Reads a PLY from in: x, y, z of the vertex element (any numeric type, among any other
// properties), the vertex_indices (or vertex_index) list of the face element (any integer
// types, indices from 0); the vertex element must come before the face element, and what
// follows the face element is not read. The whole mesh also keeps the vertices' nx ny nz,
// texture coordinates (s t, u v, texture_u texture_v or texture_s texture_t) and red green
// blue [alpha], the faces' red green blue [alpha] and a face list texcoord of two numbers a
// corner; every other element and property is counted as skipped.
bool read_ply(in_stream& in, mesh_target& to, read_failure& why);
// True when head (n bytes) opens with the line "ply".
bool ply_head(const char* head, std::size_t n);
// The encoding the format line within head names (text when there is none).
encoding ply_encoding(const char* head, std::size_t n);
// m (indexed, not a soup, one texture coordinate and normal a point) as PLY, numbers as
// numbers says: float x y z, nx ny nz, s t, red green blue (alpha) as uchar when m's colours
// are bytes (float otherwise), then each face's vertex_indices (uchar-counted int) and colour.
// False when out fails.
bool write_ply(const mesh_data& m, encoding numbers, const sink& out);

// The layout of a PLY's faces, as the turner needs it, read from the header once more, and what
// the turner keeps from face to face.
struct ply_layout;
struct ply_layout_deleter {
    void operator()(ply_layout* l) const;
};
using ply_layout_ptr = std::unique_ptr<ply_layout, ply_layout_deleter>;
// Reads the header at in, handing each of its lines, with its end, to copy; null on a header
// that is not a PLY's (why says where).
ply_layout_ptr read_ply_layout(in_stream& in, out_stream& copy, read_failure& why);
// The face that begins at bytes turned: its vertex_indices in the order first, last, ...,
// second, and every other list of the face that holds a whole number of values a corner
// (a texcoord of two) turned alike, a corner's values staying together; all else as it was.
// Appends what replaces bytes[0 .. n) to turned and gives n; 0 when bytes hold less than the
// face and ended is false; no_face when it is no face of corners corners.
std::size_t turn_ply_face(ply_layout& layout, std::string_view bytes, bool ended,
                          std::size_t corners, std::string& turned);

} // namespace polywind
