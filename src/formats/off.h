// Object File Format (OFF): reader, writer and the turning of one face.
#pragma once

#include "formats/mesh_io.h"

namespace polywind {

// Reads an OFF from in: the keyword ([ST][C][N]OFF) or none, the counts "points faces [edges]"
// on its line or the next, a point a line, a face a line ("k i1 .. ik", indices from 0, a
// colour behind them); "#" starts a comment. For triangles only the coordinates and indices
// count. The whole mesh also keeps what the keyword says a point carries behind its
// coordinates, in this order: a normal (N), a colour of three or four numbers (C), a texture
// coordinate (ST); and a face's colour of three or four numbers. Colours of whole numbers are
// taken as 0 .. 255, others as fractions of 1.
bool read_off(in_stream& in, mesh_target& to, read_failure& why);
// True when the first word of head (n bytes) past comments is an OFF keyword.
bool off_head(const char* head, std::size_t n);
// m (indexed, not a soup) as OFF: the keyword that names what the points carry ("OFF", "COFF",
// "STCNOFF"...), the counts, a point a line with its normal, colour and texture coordinate,
// and "k i1 .. ik" a face with its colour. False when out fails.
bool write_off(const mesh_data& m, const sink& out);
// The face whose line begins at text turned: its corner indices in the order first, last, ...,
// second, the spaces between them where they stood, the count and the rest of the line as they
// were. Appends what replaces text[0 .. n) to turned and gives n; 0 when text holds less than
// the line and ended is false; no_face when it is no face of corners corners.
std::size_t turn_off_face(std::string_view text, bool ended, std::size_t corners,
                          std::string& turned, std::vector<text_span>& words);

} // namespace polywind
