// Object File Format (OFF): reader and writer.
#pragma once

#include "formats/mesh_io.h"

namespace polywind {

// Reads an OFF from in: the keyword (OFF, COFF, NOFF, CNOFF, STOFF...) or none, the counts
// "points faces [edges]" on its line or the next, a point a line (three coordinates, colours
// and normals behind them skipped), a face a line ("k i1 .. ik", indices from 0, a colour
// behind them skipped); "#" starts a comment.
bool read_off(in_stream& in, appender& out, read_failure& why);
// True when the first word of head (n bytes) past comments is an OFF keyword.
bool off_head(const char* head, std::size_t n);
// "OFF", the counts, each distinct point once, "3 a b c" for each triangle. False when out
// fails, or the list holds more than most_welded triangles.
bool write_off(std::span<const polygon> list, const sink& out);

} // namespace polywind
