// STL, binary and ASCII: reader, writer and the turning of one facet.
#pragma once

#include "formats/mesh_io.h"

#include <optional>

namespace polywind {

// Reads an STL from in: binary when size follows the binary rule (84 + 50 per triangle), or
// the input does not open with a "solid" line of text; ASCII otherwise, read past a UTF-8
// byte-order mark. For triangles the
// normals, the 80-byte header and the attribute words are skipped; the whole mesh keeps them
// (a soup: three points a facet). An ASCII facet of k vertices is a face of k corners.
bool read_stl(in_stream& in, std::optional<std::uint64_t> size, mesh_target& to, read_failure& why);
// True when head (n bytes, the file's first) reads as ASCII STL: "solid" first (behind a
// UTF-8 byte-order mark, if any), text only.
bool ascii_stl_head(const char* head, std::size_t n);
// m as a binary STL (numbers little endian) or an ASCII one: every face as the triangles of
// its fan, each with the face's stored normal where m has them (else the unit normal of its
// winding) and its attribute word (binary). False when out fails, or binary and m has 2^32
// triangles or more.
bool write_stl(const mesh_data& m, encoding numbers, const sink& out);

// A binary STL's facets begin at 84 + 50 f and take 50 bytes.
inline constexpr std::uint64_t stl_header_bytes = 84, stl_record_bytes = 50;
// The 50-byte binary record at p turned in place: the second and third vertex exchanged, and
// the normal's components that are not zero negated (their sign bit flipped).
void turn_stl_record(char* p);
// The ASCII facet that begins at text (its "facet" word) turned: its vertices in the order
// first, last, ..., second, each with the words and spaces it had and the space between
// them left where it stood, and its normal's numbers negated as text ("0.5" to "-0.5",
// "-1e-3" to "1e-3"; a zero stays as written). Appends what replaces text[0 .. n) to turned
// and gives n, the end of the last vertex: 0 when text holds less than the facet and ended
// is false; no_face when it is no facet of corners vertices.
std::size_t turn_stl_facet(std::string_view text, bool ended, std::size_t corners,
                           std::string& turned, std::vector<text_span>& groups);

// The text of a number negated: a sign put in front or taken off; zero (in any spelling)
// as it is.
std::string negated_text(std::string_view number);

} // namespace polywind
