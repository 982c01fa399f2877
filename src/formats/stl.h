// STL, binary and ASCII: reader and writer.
#pragma once

#include "formats/mesh_io.h"

namespace polywind {

// Reads an STL from in into list: binary when size follows the binary rule (84 + 50 per
// triangle), or the input does not open with a "solid" line of text; ASCII otherwise, read
// past a UTF-8 byte-order mark. Normals are ignored, the 80-byte header and the attribute
// bytes skipped.
bool read_stl(in_stream& in, std::optional<std::uint64_t> size, appender& out, read_failure& why);
// True when head (n bytes, the file's first) reads as ASCII STL: "solid" first (behind a
// UTF-8 byte-order mark, if any), text only.
bool ascii_stl_head(const char* head, std::size_t n);
// Binary unless ascii; each facet's normal from its winding. False when out fails, or
// binary and list holds 2^32 triangles or more.
bool write_stl(std::span<const polygon> list, bool ascii, const sink& out);

} // namespace polywind
