// A mesh as its file carries it: the points, the faces as polygons that index them, and the
// normals, texture coordinates and colours the file gives. Each is one contiguous array of
// plain values, so that a program can hand it on (to NumPy, say) without copying. Every reader
// can fill it and every writer takes it; what a format cannot hold is counted by dropped_by,
// never lost in silence.
#pragma once

#include "base/polygon_list.h"
#include "base/types.h"
#include "formats/mesh_format.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace polywind {

struct texcoord {
    float u, v;
};
// A colour's channels from 0 to 1; alpha is 1 where the file gives none.
struct colour {
    float r, g, b, a;
};
// How a file gave its colours: as whole numbers from 0 to 255, each channel then exactly k / 255
// here, or as fractions of 1. A writer gives them back in the same form where it can.
enum class colour_form { bytes, fractions };

// No entry: a corner without a texture coordinate or normal of its own.
inline constexpr std::uint32_t no_entry = 0xffffffff;

// Something a file held that no writer takes, and how much: "OBJ group and material
// statements" (g, usemtl, s, ...), "values of the PLY vertex property confidence".
struct skipped_data {
    std::string what;
    std::uint64_t count = 0;
};

struct mesh_data {
    // ---- the shape ----
    std::vector<vector> points;
    // Corner c of the mesh is point corners[c]; or, in a soup (one point a corner, as STL and
    // the tool's text hold them), point c, and corners is empty.
    std::vector<std::uint32_t> corners;
    bool soup = false;
    // Face f holds corners face_start[f] .. face_start[f + 1] - 1 in winding order, so
    // face_start has one entry more than there are faces, 0 first. Empty when every face is a
    // triangle: face f is then corners 3f, 3f + 1, 3f + 2.
    std::vector<std::uint32_t> face_start;

    // ---- per point: each empty, or one entry for every point ----
    std::vector<vector> normals; // as the file gives them, not made unit
    std::vector<texcoord> texcoords;
    std::vector<colour> colours;
    colour_form colours_as = colour_form::fractions;
    bool colours_alpha = false; // the file gave an alpha channel

    // ---- per corner (OBJ's v/vt/vn) ----
    // When set (one for every corner), a corner names its own entry of texcoords or normals,
    // which are then tables of their own rather than one a point; no_entry for a corner
    // without one.
    std::vector<std::uint32_t> corner_texcoords;
    std::vector<std::uint32_t> corner_normals;

    // ---- per face: each empty, or one entry for every face ----
    std::vector<colour> face_colours;
    colour_form face_colours_as = colour_form::fractions;
    bool face_colours_alpha = false;
    std::vector<vector> facet_normals;     // the normals an STL stores
    std::vector<std::uint16_t> attributes; // a binary STL's attribute words

    std::string header; // a binary STL's 80 header bytes
    std::string name;   // an ASCII STL's first solid name
    // What the file held beyond all this.
    std::vector<skipped_data> skipped;
};

// The faces of m.
std::size_t face_count(const mesh_data& m);
// The corners of m (the points, for a soup).
std::size_t corner_count(const mesh_data& m);
// Where face f's corners begin and end.
inline std::size_t face_begin(const mesh_data& m, std::size_t f)
{
    return m.face_start.empty() ? 3 * f : m.face_start[f];
}
inline std::size_t face_end(const mesh_data& m, std::size_t f)
{
    return m.face_start.empty() ? 3 * f + 3 : m.face_start[f + 1];
}
// The point of corner c.
inline std::uint32_t corner_point(const mesh_data& m, std::size_t c)
{
    return m.soup ? std::uint32_t(c) : m.corners[c];
}

// Every face as the triangles of its fan, in face order, into list; faces gets where each
// face's triangles start (empty when every face is one). Throws std::bad_alloc.
void triangles_of(const mesh_data& m, polygon_list& list, face_map* faces = nullptr);
// A soup of list's triangles: each a face, its points in order.
mesh_data soup_of(std::span<const polygon> list);

// Each face f where turn[f] is set turned whole: corner 0 stays first and the others come in
// reverse order, each with its own texture coordinate and normal; one entry of turn a face.
// An STL's stored normal of a turned facet is negated where it is not zero.
void turn_faces(mesh_data& m, std::span<const std::uint8_t> turn);

// The faces whose corners' normals, summed, point against the normal of the face's winding
// (the right hand over its first three corners, so a turned face counts the other way); 0
// when m carries no normals.
std::uint64_t faces_against_normals(const mesh_data& m);

// The points of a soup welded: each point once, in the order of first use, where all 96 bits
// agree, and every per-point value with it. Ends with corners set; a mesh already indexed is
// left as it is. Throws std::bad_alloc; false when the points need more than 2^31 - 1 numbers.
bool weld_points(mesh_data& m);
// Every corner that names its own texture coordinate or normal made a point of its own where
// the point's first corner names others, so that each point carries one of each: for formats
// that hold them per point. Points keep their numbers; the new ones follow them. Throws
// std::bad_alloc.
void split_corners(mesh_data& m);

// One kind of data that a format cannot hold, and how much: "dropped 13,317 texture
// coordinates: STL holds none".
struct dropped_data {
    std::string what; // "texture coordinates"
    std::uint64_t count = 0;
    std::string why; // "STL holds none"
};
// What writing m as kind would drop, in the order above; what the reader skipped too.
std::vector<dropped_data> dropped_by(const mesh_data& m, mesh_kind kind);
// n with a comma every three digits: "13,317".
std::string grouped(std::uint64_t n);
// The line for d: "dropped 13,317 texture coordinates: STL holds none".
std::string dropped_text(const dropped_data& d);

} // namespace polywind
