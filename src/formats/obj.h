// Wavefront OBJ, the points and faces of it: reader and writer.
#pragma once

#include "formats/mesh_io.h"

namespace polywind {

// Reads the v and f statements of an OBJ from in; a line ends at "\n", "\r\n" or a lone "\r".
// A point is three coordinates, then a weight or the three numbers of a colour, or neither;
// anything else behind them fails naming the line. A corner is v, v/vt, v//vn or v/vt/vn, its
// index from 1, or from -1 back from the last point so far. A face may only use points
// defined before it. Other statements are skipped.
bool read_obj(in_stream& in, appender& out, read_failure& why);
// True when the first statement of head (n bytes) is one only OBJ has.
bool obj_head(const char* head, std::size_t n);
// Each distinct point once as "v x y z", then "f a b c" for each triangle. False when out
// fails, or the list holds more than most_welded triangles.
bool write_obj(std::span<const polygon> list, const sink& out);

} // namespace polywind
