// Mesh files of every format and variant with everything a real file carries besides its faces
// (normals, texture coordinates, colours, groups, comments, other properties and elements,
// headers, attribute words, odd spacing and line ends), written once with every face as it
// should be and once with some faces turned the other way, each turned face exactly as an
// edit turns it. Orienting the second must give the first, byte for byte.
#pragma once

#include "base/types.h"
#include "support/support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace polywind {

// A mesh as the test files index it: points with a normal, a texture coordinate and a colour
// each (channels 0 .. 255), and faces of three or more corners.
struct attribute_mesh {
    struct point {
        vector at, normal;
        float u, v;
        std::uint8_t rgba[4];
    };
    std::vector<point> points;
    std::vector<std::vector<std::uint32_t>> faces;
};

// A closed torus of rows x cols quads (split into two triangles each when triangles), every
// face wound alike; face 0 is wound as the rest, so orienting every piece keeps it.
attribute_mesh attribute_torus(int rows, int cols, bool triangles);
// The unit cube of six quads, wound outward.
attribute_mesh attribute_cube();

enum class file_kind { stl_binary, stl_ascii, obj, ply_ascii, ply_little, ply_big, off };
// "binary STL", "ASCII STL", "OBJ", ...
const char* kind_name(file_kind k);
// ".stl", ".obj", ".ply", ".off"
const char* kind_extension(file_kind k);

// m as k with every face f where turned[f] is set wound the other way round: corner 0 first,
// the others in reverse order, each with what it names, and what stands between the corners
// where it stood; an STL facet's normal negated (binary: the sign of each component that is
// not zero; ASCII: its text). A binary STL takes each face as the triangles of its fan (m's
// faces should be triangles then); ASCII STL writes a polygon as one facet.
std::string mesh_file(const attribute_mesh& m, file_kind k, const std::vector<bool>& turned);

// Every n-th face of m turned, from the one at first on.
std::vector<bool> every_nth(const attribute_mesh& m, std::size_t n, std::size_t first);

// bytes as one gzip stream, and the bytes a gzip stream inflates to.
std::string gzipped(const std::string& bytes);
std::string gunzipped(const std::string& bytes);

} // namespace polywind
