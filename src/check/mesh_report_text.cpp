#include "check/mesh_report_text.h"

#include "core/number_write.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace polywind {

// Where a list is cut in the report for people; --json gives it whole.
static constexpr std::size_t shown_items = 10;
static constexpr std::size_t shown_pieces = 20;

static std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

// n and the noun, which takes an s unless n is 1.
static std::string count_of(std::uint64_t n, const char* noun)
{
    std::string s = number(n) + " " + noun;
    if (n != 1)
        s += "s";
    return s;
}

static std::string point_text(vector p)
{
    std::string s = "(";
    s += text_of(p.x);
    s += ", ";
    s += text_of(p.y);
    s += ", ";
    s += text_of(p.z);
    return s + ")";
}

static std::string edge_text(const vector edge[2])
{
    return point_text(edge[0]) + " " + point_text(edge[1]);
}

// Triangle numbers from 1, blank-separated, the first shown_items of them.
static std::string triangles_text(const std::vector<std::uint64_t>& list)
{
    std::string s;
    for (std::size_t i = 0; i < list.size() && i < shown_items; i++) {
        if (i > 0)
            s += " ";
        s += number(list[i] + 1);
    }
    if (list.size() > shown_items)
        s += " and " + number(list.size() - shown_items) + " more";
    return s;
}

// Six significant digits are enough to see the size; the sign is what matters.
static std::string volume_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string conflict_text(const piece_report& piece, std::size_t number_from_1)
{
    const conflict_report& c = *piece.conflict;
    return "piece " + number(number_from_1) + " (from triangle " + number(piece.first + 1) +
           ") cannot be wound alike: triangle " + number(c.at + 1) + ", reached from triangle " +
           number(c.from + 1) + ", must turn again at the edge " + edge_text(c.edge) +
           "; no winding suits the loop " + triangles_text(c.loop);
}

static std::string piece_line(const piece_report& p, std::size_t number_from_1)
{
    std::string s = "piece " + number(number_from_1) + " (from triangle " + number(p.first + 1) +
                    "): " + count_of(p.triangles, "triangle") + ", " + count_of(p.flips, "flip") +
                    ", ";
    s += p.closed ? "closed" : "open (" + count_of(p.boundary_edges, "boundary edge") + ")";
    if (!p.orientable)
        return s + ", cannot be wound alike\n";
    s += ", can be wound alike";
    if (p.volume)
        s += ", volume " + volume_text(*p.volume) +
             (*p.volume > 0   ? " (outward)"
              : *p.volume < 0 ? " (inward)"
                              : "");
    return s + "\n";
}

std::string report_text(const mesh_report& r, const std::string& name)
{
    std::string s = name + ": " + count_of(r.triangles, "triangle") + " in " +
                    count_of(r.pieces.size(), "piece") + ": " + verdict_word(r.result) + "\n";
    for (std::size_t i = 0; i < r.pieces.size() && i < shown_pieces; i++) {
        const piece_report& p = r.pieces[i];
        s += piece_line(p, i + 1);
        if (p.conflict) {
            const conflict_report& c = *p.conflict;
            s += "  conflict: triangle " + number(c.at + 1) + ", reached from triangle " +
                 number(c.from + 1) + ", must turn again at the edge " + edge_text(c.edge) + "\n";
            s += "  no winding suits the loop of " + count_of(c.loop.size(), "triangle") + ": " +
                 triangles_text(c.loop) + "\n";
        }
    }
    if (r.pieces.size() > shown_pieces) {
        std::uint64_t triangles = 0, flips = 0, conflicts = 0;
        for (std::size_t i = shown_pieces; i < r.pieces.size(); i++) {
            triangles += r.pieces[i].triangles;
            flips += r.pieces[i].flips;
            conflicts += !r.pieces[i].orientable;
        }
        s += "and " + count_of(r.pieces.size() - shown_pieces, "more piece") + ": " +
             count_of(triangles, "triangle") + ", " + count_of(flips, "flip") + ", " +
             number(conflicts) + " cannot be wound alike\n";
    }
    if (!r.crowded_edges.empty()) {
        s += count_of(r.crowded_edges.size(), "crowded edge") +
             " (three or more triangles on one edge):\n";
        for (std::size_t i = 0; i < r.crowded_edges.size() && i < shown_items; i++)
            s += "  " + edge_text(r.crowded_edges[i].edge) + ": triangles " +
                 triangles_text(r.crowded_edges[i].triangles) + "\n";
        if (r.crowded_edges.size() > shown_items)
            s += "  and " + number(r.crowded_edges.size() - shown_items) + " more\n";
    }
    if (!r.repeated_points.empty())
        s += count_of(r.repeated_points.size(), "triangle") +
             " with a repeated point: " + triangles_text(r.repeated_points) + "\n";
    if (!r.not_finite.empty())
        s += count_of(r.not_finite.size(), "triangle") +
             " with a coordinate that is not finite: " + triangles_text(r.not_finite) + "\n";
    return s;
}

} // namespace polywind
