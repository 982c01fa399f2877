// The page that `polywind-mesh check --html` writes: one self-contained HTML file that draws
// the mesh with WebGL and marks what the check found in it. The page's JavaScript and CSS are
// ordinary files under src/page/, built into the program (no file is read at run time).
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace polywind {

// The check's JSON report written to a sink, as the page embeds it in its panel: false when
// the sink fails.
using json_producer = std::function<bool(const sink&)>;

// Writes the self-contained page for list and what the check found in it; report_json writes
// the check's JSON report, shown in the panel, straight into the page; file_name names the mesh
// in the page's title and heading as the user gave it ("standard input" for that), any bytes,
// shown as shown_name shows them. False when out fails (what was written stays written).
// Triangles with an infinite or NaN coordinate are listed, not drawn. Up to page_whole_limit
// triangles the whole mesh is embedded; beyond it the findings with their surroundings and an
// even sample of the rest, and the page says so. At most (2^32 - 2) / 3 triangles, as the
// vertex index holds. Throws std::bad_alloc when memory runs out.
bool write_html_page(std::span<const polygon> list, const mesh_report& report,
                     const json_producer& report_json, std::string_view file_name, const sink& out);
// The same with the JSON report as a text made before.
bool write_html_page(std::span<const polygon> list, const mesh_report& report,
                     const std::string& report_json, std::string_view file_name, const sink& out);

// The most triangles a page embeds whole, and about how many a thinned page keeps.
inline constexpr std::size_t page_whole_limit = 2000000;
inline constexpr std::size_t page_thinned_size = 1500000;

// ---- pieces of the page, apart for the tests ---------------------------------------------

// The points of list welded by the vertex index, the tool's equality (vm: 0 equals -0, a NaN
// equals nothing): vertices in order of first use, a zero as +0, and for each of the
// 3 * list.size() corners its vertex, or no_vertex for every corner of a triangle with a
// non-finite coordinate.
struct welded_mesh {
    std::vector<vector> vertices;
    std::vector<std::uint32_t> corners;
};
inline constexpr std::uint32_t no_vertex = 0xffffffffu;
welded_mesh page_weld(std::span<const polygon> list);

// The triangles a page of list draws, ascending: all of them up to page_whole_limit; beyond,
// those that findings name with the triangles that share a point with them, then an even
// spatial sample of the rest, about page_thinned_size in all: the first triangle of each cell
// of a grid over the box, by its centroid. Near-linear in list.size() on any shape.
std::vector<std::uint32_t> page_triangles(std::span<const polygon> list, const welded_mesh& mesh,
                                          const mesh_report& report);

// The key of a grid cell from its numbers along x, y and z, 21 low bits of each.
std::uint64_t page_cell(std::uint32_t x, std::uint32_t y, std::uint32_t z);

// The cells the sample has taken: a set of keys that only grows, at most capacity of them.
struct cell_set {
    explicit cell_set(std::size_t capacity);
    // True when key was not in the set yet.
    bool insert(std::uint64_t key);
    std::size_t count = 0;  // keys held
    std::size_t probes = 0; // slots looked at by every insert so far: the set's work
    std::vector<std::uint64_t> slots;
};

// value of width bits (1..32) at index i of words packed as the page packs them: value i
// starts at bit i * width, low bits first, and may run into the next 32-bit word.
std::uint32_t unpack_bits(std::span<const std::uint32_t> words, unsigned width, std::size_t i);

// A file's name as the page shows it, as HTML text: & < > " ' as entities, printable UTF-8 as
// it is, and every other byte (controls, bytes of no valid UTF-8, characters that draw nothing
// or turn the text's direction) as \xNN, so no name can add markup or hide a part of itself.
std::string shown_name(std::string_view name);

// RFC 4648 base64 of n bytes, with padding, no line breaks.
std::string base64(const unsigned char* data, std::size_t n);

} // namespace polywind
