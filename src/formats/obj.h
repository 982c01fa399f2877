// Wavefront OBJ, the points and faces of it and what they carry: reader, writer and the
// turning of one face.
#pragma once

#include "formats/mesh_io.h"

namespace polywind {

// Reads an OBJ from in; a line ends at "\n", "\r\n" or a lone "\r". A point is "v x y z",
// then a weight or the three numbers of a colour, or neither; anything else behind them fails
// naming the line. A face corner is v, v/vt, v//vn or v/vt/vn, each index from 1, or from -1 back
// from the last of its kind so far, and a face may only use what is defined before it (for
// triangles, only a corner's point is looked up). For the whole mesh, vt (u and v) and vn go to
// tables of their own that the corners name, and the colours of the points come along; every other
// statement is counted as skipped.
bool read_obj(in_stream& in, mesh_target& to, read_failure& why);
// True when the first statement of head (n bytes) is one only OBJ has.
bool obj_head(const char* head, std::size_t n);
// m (indexed, not a soup) as OBJ: "v x y z" (and the colour's r g b) for every point, "vt u v"
// and "vn x y z" for each texture coordinate and normal, and "f" with the corners of each face
// (v/vt/vn as m has them). False when out fails.
bool write_obj(const mesh_data& m, const sink& out);
// The face whose line begins at text turned: its corners in the order first, last, ...,
// second, each word whole (v/vt/vn together), the spaces between them where they stood, and
// the rest of the line as it was. Appends what replaces text[0 .. n) to turned and gives n;
// 0 when text holds less than the line and ended is false; no_face when it is no face of
// corners corners.
std::size_t turn_obj_face(std::string_view text, bool ended, std::size_t corners,
                          std::string& turned, std::vector<text_span>& words);

} // namespace polywind
