// Polygon File Format (PLY), ASCII and binary of either byte order: reader and writer.
#pragma once

#include "formats/mesh_io.h"

namespace polywind {

// Reads a PLY from in: x, y, z of the vertex element (any numeric type, among any other
// properties), the vertex_indices (or vertex_index) list of the face element (any integer
// types, indices from 0); other elements and properties are skipped (an element of no
// property at once, whatever its count), and what follows the last element is not read. The
// vertex element must come before the face element. No count is trusted beyond the bytes
// that follow: nothing is allocated for instances not yet read.
bool read_ply(in_stream& in, appender& out, read_failure& why);
// True when head (n bytes) opens with the line "ply".
bool ply_head(const char* head, std::size_t n);
// Binary little endian unless ascii: float x y z, then a uchar-counted int list for each
// triangle. False when out fails, or the list holds more than most_welded triangles.
bool write_ply(std::span<const polygon> list, bool ascii, const sink& out);

} // namespace polywind
