// Makes pages for the browser tests, with the command line of the mesh check:
//   page_fixture check FILE --html OUT   writes the page of FILE
//   page_fixture check FILE --json       prints the report on FILE
//   page_fixture torus COUNT FILE        writes a torus of exactly COUNT triangles, 30 % of
//                                        them turned (binary PLY for FILE.ply, else text)
// The report is not found but read: FILE.json beside the mesh (as `check --json` prints it)
// and FILE.flips (the triangles the walk turns, from 1); the edges used once and the pieces
// come from the mesh itself. So the tests can run on any command that takes these arguments.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "core/disjoint_sets.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "page/html_page.h"
#include "support/fixtures.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace polywind;

namespace {

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "page_fixture: %s\n", text.c_str());
    std::exit(3);
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string sidecar(const std::string& file, const char* ext)
{
    std::size_t dot = file.rfind('.');
    return (dot == std::string::npos ? file : file.substr(0, dot)) + ext;
}

vector point_of(const nlohmann::json& p)
{
    auto c = [](const nlohmann::json& v) {
        if (v.is_number())
            return v.get<float>();
        std::string s = v.get<std::string>();
        float inf = s[0] == '-' ? -INFINITY : INFINITY;
        return s.substr(1) == "INF" ? inf : std::copysign(NAN, inf);
    };
    return {c(p[0]), c(p[1]), c(p[2])};
}

// The report of FILE: its JSON as written, the per-triangle parts from the mesh.
mesh_report report_of(std::span<const polygon> list, const nlohmann::json& j,
                      const std::string& flips_text)
{
    mesh_report r;
    const std::size_t n = list.size();
    r.triangles = n;
    for (const auto& p : j["pieces"]) {
        piece_report piece;
        piece.first = p["first"].get<std::uint64_t>() - 1;
        piece.triangles = p["triangles"];
        piece.flips = p["flips"];
        piece.closed = p["closed"];
        piece.boundary_edges = p["boundary_edges"];
        piece.orientable = p["orientable"];
        if (p["volume"].is_number())
            piece.volume = p["volume"].get<double>();
        if (!p["conflict"].is_null()) {
            const auto& c = p["conflict"];
            conflict_report conflict;
            conflict.at = c["at"].get<std::uint64_t>() - 1;
            conflict.from = c["from"].get<std::uint64_t>() - 1;
            conflict.edge[0] = point_of(c["edge"][0]);
            conflict.edge[1] = point_of(c["edge"][1]);
            for (std::uint64_t t : c["loop"])
                conflict.loop.push_back(t - 1);
            piece.conflict = conflict;
        }
        r.pieces.push_back(piece);
    }
    for (const auto& e : j["crowded_edges"]) {
        crowded_edge c;
        c.edge[0] = point_of(e["edge"][0]);
        c.edge[1] = point_of(e["edge"][1]);
        for (std::uint64_t t : e["triangles"])
            c.triangles.push_back(t - 1);
        r.crowded_edges.push_back(c);
    }
    for (std::uint64_t t : j["repeated_points"])
        r.repeated_points.push_back(t - 1);
    for (std::uint64_t t : j["not_finite"])
        r.not_finite.push_back(t - 1);
    std::string v = j["verdict"];
    r.result = v == "consistent" ? verdict::consistent
               : v == "fixable"  ? verdict::fixable
                                 : verdict::conflict;

    r.flipped.assign(n, 0);
    std::istringstream flips(flips_text);
    for (std::uint64_t t; flips >> t;)
        if (t >= 1 && t <= n)
            r.flipped[t - 1] = 1;

    // Edges by their two welded points; a triangle with a repeated or non-finite point
    // stands alone and gives no edge.
    welded_mesh mesh = page_weld(list);
    struct edge_use {
        std::uint64_t key;
        std::uint32_t triangle;
        std::uint8_t corner;
    };
    std::vector<edge_use> uses;
    uses.reserve(3 * n);
    for (std::size_t t = 0; t < n; t++) {
        const std::uint32_t* c = &mesh.corners[3 * t];
        if (c[0] == no_vertex || c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            continue;
        for (int k = 0; k < 3; k++) {
            std::uint64_t a = c[k], b = c[(k + 1) % 3];
            uses.push_back({std::min(a, b) << 32 | std::max(a, b), static_cast<std::uint32_t>(t),
                            static_cast<std::uint8_t>(k)});
        }
    }
    std::sort(uses.begin(), uses.end(), [](const edge_use& a, const edge_use& b) {
        return a.key != b.key ? a.key < b.key : a.triangle < b.triangle;
    });
    disjoint_sets pieces(static_cast<std::uint32_t>(n));
    for (auto first = uses.begin(); first != uses.end();) {
        auto last =
            std::find_if(first, uses.end(), [&](const edge_use& u) { return u.key != first->key; });
        if (last - first == 1)
            r.boundary.push_back({first->triangle, first->corner});
        for (auto u = first; u != last; ++u)
            pieces.join(u->triangle, first->triangle);
        first = last;
    }
    std::sort(r.boundary.begin(), r.boundary.end(),
              [](const triangle_edge& a, const triangle_edge& b) {
                  return a.triangle != b.triangle ? a.triangle < b.triangle : a.corner < b.corner;
              });
    // Pieces are numbered by their lowest triangle, as the report lists them.
    std::vector<std::uint32_t> number(n, no_vertex);
    std::uint32_t next = 0;
    r.piece_of.resize(n);
    for (std::size_t t = 0; t < n; t++) {
        std::uint32_t root = pieces.root(static_cast<std::uint32_t>(t));
        if (number[root] == no_vertex)
            number[root] = next++;
        r.piece_of[t] = number[root];
    }
    if (next != r.pieces.size())
        fail("the report lists " + std::to_string(r.pieces.size()) + " pieces, the mesh has " +
             std::to_string(next));
    return r;
}

polygon_list polylist;

void load(const std::string& file)
{
    std::string text = read_text(file);
    if (input_file(memory_source(text.data(), text.size()), polylist) != fault::none)
        fail(file + ": not a triangle list");
}

bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The first count triangles of the fixtures' torus, ring by ring: closed when count fills its
// last ring, else open at a gap in it. About 30 % of the triangles (never the first) are
// turned, from a fixed seed. A binary PLY when file ends in .ply (about a fifth of the text's
// size), else the tool's text.
void write_torus(long count, const std::string& file)
{
    const long sides = std::max(3L, std::lround(std::sqrt(count / 4.0)));
    const long rings = std::max(3L, (count + 2 * sides - 1) / (2 * sides));
    std::vector<polygon> list = torus(int(rings), int(sides));
    list.resize(std::min(list.size(), static_cast<std::size_t>(count)));
    std::uint64_t seed = 12345;
    for (std::size_t t = 0; t < list.size(); t++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        if (t > 0 && (seed >> 33) % 10 < 3)
            list[t] = flip_poly(list[t]);
    }
    std::ofstream out(file, std::ios::binary);
    if (ends_with(file, ".ply")) {
        const welded_mesh mesh = page_weld(list);
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << mesh.vertices.size()
            << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
            << list.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
        out.write(reinterpret_cast<const char*>(mesh.vertices.data()),
                  static_cast<std::streamsize>(mesh.vertices.size() * sizeof(vector)));
        std::string packed(list.size() * 13, '\3');
        for (std::size_t i = 0; i < list.size(); i++)
            std::memcpy(&packed[13 * i + 1], &mesh.corners[3 * i], 12);
        out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    } else if (output_file(list, [&out](const char* d, std::size_t n) {
                   out.write(d, static_cast<std::streamsize>(n));
                   return bool(out);
               }) != fault::none) {
        fail("cannot write " + file);
    }
    if (!out.flush())
        fail("cannot write " + file);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "torus") {
        write_torus(std::stol(args[1]), args[2]);
        return 0;
    }
    if (args.size() < 3 || args[0] != "check")
        fail("usage: page_fixture check FILE (--html OUT | --json) | torus COUNT FILE");
    const std::string& file = args[1];
    std::string json_text = read_text(sidecar(file, ".json"));
    while (!json_text.empty() && json_text.back() == '\n')
        json_text.pop_back();
    if (args[2] == "--json") {
        std::printf("%s\n", json_text.c_str());
        return 0;
    }
    if (args[2] != "--html" || args.size() != 4)
        fail("usage: page_fixture check FILE (--html OUT | --json)");
    load(file);
    std::string flips;
    std::ifstream has_flips(sidecar(file, ".flips"));
    if (has_flips)
        flips = read_text(sidecar(file, ".flips"));
    std::span<const polygon> list(polylist.data(), polylist.size());
    mesh_report report = report_of(list, nlohmann::json::parse(json_text), flips);
    std::FILE* out = std::fopen(args[3].c_str(), "wb");
    if (!out)
        fail("cannot write " + args[3]);
    bool ok = write_html_page(list, report, json_text, file, [out](const char* d, std::size_t n) {
        return std::fwrite(d, 1, n, out) == n;
    });
    if (std::fclose(out) != 0 || !ok)
        fail("cannot write " + args[3]);
    return 0;
}
