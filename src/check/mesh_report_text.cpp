/*
 * Builds the report for people as one string: a summary line, the pieces, then a section for each
 * kind of trouble. A section whose list is empty adds nothing, so a mesh without trouble gets
 * little more than its piece lines. Small helpers turn counts, points and index lists into text,
 * and piece_line and side_text join them into the line of one piece. Long lists are cut, but the
 * full count is still told. conflict_text stands apart and puts one piece's conflict on a single
 * line.
 */
#include "check/mesh_report_text.h"

#include "check/winding_plan.h"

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
    // Serves for face indices too, since they also count from 0. A list of 13 shows ten numbers
    // and then " and 3 more"; an empty one gives an empty string.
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
    // The longest results, such as -1.23457e-308, take 13 characters, so 32 bytes hold any double
    // in this form.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Reads piece.conflict without a test, so the caller makes sure there is one. The parameter cannot
// be called number, as it is in the header, because that would hide the function number used in
// the body.
std::string conflict_text(const piece_report& piece, std::size_t number_from_1)
{
    const conflict_report& c = *piece.conflict;
    return "piece " + number(number_from_1) + " (from triangle " + number(piece.first + 1) +
           ") cannot be wound alike: triangle " + number(c.at + 1) + ", reached from triangle " +
           number(c.from + 1) + ", must turn again at the edge " + edge_text(c.edge) +
           "; no winding suits the loop " + triangles_text(c.loop);
}

// How the piece stands against the rule, after its walk.
static std::string side_text(const piece_report& p)
{
    std::string s;
    if (p.inside) {
        s += "; inside piece " + number(*p.inside + 1) + " (depth " + number(p.depth) + ")";
        // Closed pieces alternate with depth: at depth 1 a piece is the wall of a hollow, at depth
        // 2 it is a solid standing in that hollow. An open piece gets no such word at any depth.
        if (p.closed && p.depth % 2 == 1)
            s += ", a cavity";
    }
    // This return has to come before facing_word is appended below: for facing::none it gives a
    // null pointer, which a std::string must not be given. The nesting told above still stands for
    // such a piece.
    if (p.faces == facing::none)
        return s;
    if (p.faces == facing::undecided) {
        s += "; side undecided, left as its walk leaves it";
    } else {
        s += "; faces ";
        s += facing_word(p.faces);
    }
    if (p.turn > 0)
        s += ", " + number(p.turn) + " to turn";
    if (p.margin) {
        char buf[32];
        // Two decimals, so 0.456 shows as 0.46; snprintf cuts anything longer than the buffer.
        std::snprintf(buf, sizeof buf, " (margin %.2f)", *p.margin);
        s += buf;
    }
    return s;
}

static std::string piece_line(const piece_report& p, std::size_t number_from_1)
{
    std::string s = "piece " + number(number_from_1) + " (from triangle " + number(p.first + 1) +
                    "): " + count_of(p.triangles, "triangle") + ", " + count_of(p.flips, "flip") +
                    ", ";
    s += p.closed ? "closed (watertight)"
                  : "open (" + count_of(p.boundary_edges, "boundary edge") + ")";
    // Leaves before the volume, which belongs only to pieces that can be wound alike. side_text
    // then adds at most where the piece is nested.
    if (!p.orientable)
        return s + ", cannot be wound alike" + side_text(p) + "\n";
    s += ", can be wound alike";
    // The word comes from the double itself, not from the rounded text, so a tiny volume such as
    // 1e-9 still reads "outward". A volume of exactly 0 is shown without a word.
    if (p.volume)
        s += ", volume " + volume_text(*p.volume) +
             (*p.volume > 0   ? " (outward)"
              : *p.volume < 0 ? " (inward)"
                              : "");
    return s + side_text(p) + "\n";
}

std::string report_text(const mesh_report& r, const std::string& name, const face_map& faces)
{
    std::string s = name + ": " + count_of(r.triangles, "triangle") + " in " +
                    count_of(r.pieces.size(), "piece") + ": " + verdict_word(r.result) + "\n";
    // Pieces are numbered by their place in r.pieces, the same numbers that "inside piece" uses in
    // side_text.
    for (std::size_t i = 0; i < r.pieces.size() && i < shown_pieces; i++) {
        const piece_report& p = r.pieces[i];
        s += piece_line(p, i + 1);
        // Only the pieces shown get their conflict spelled out; those past the cut are merely
        // counted below.
        if (p.conflict) {
            const conflict_report& c = *p.conflict;
            s += "  conflict: triangle " + number(c.at + 1) + ", reached from triangle " +
                 number(c.from + 1) + ", must turn again at the edge " + edge_text(c.edge) + "\n";
            s += "  no winding suits the loop of " + count_of(c.loop.size(), "triangle") + ": " +
                 triangles_text(c.loop) + "\n";
        }
    }
    if (r.pieces.size() > shown_pieces) {
        // Sums over the pieces that got no line of their own, so nothing drops out of the totals:
        // with 23 pieces the line starts "and 3 more pieces". Each piece that is not orientable
        // adds 1 to conflicts.
        std::uint64_t triangles = 0, flips = 0, conflicts = 0, turn = 0;
        for (std::size_t i = shown_pieces; i < r.pieces.size(); i++) {
            triangles += r.pieces[i].triangles;
            flips += r.pieces[i].flips;
            conflicts += !r.pieces[i].orientable;
            turn += r.pieces[i].turn;
        }
        s += "and " + count_of(r.pieces.size() - shown_pieces, "more piece") + ": " +
             count_of(triangles, "triangle") + ", " + count_of(flips, "flip") + ", " +
             number(conflicts) + " cannot be wound alike, " + number(turn) + " to turn\n";
    }
    std::vector<std::uint64_t> wrong;
    for (std::size_t t = 0; t < r.turn.size(); t++)
        if (r.turn[t])
            wrong.push_back(t);
    if (!wrong.empty()) {
        // Triangles become faces here, each counted once as long as its triangles follow one
        // another: if triangles 4 and 5 both belong to face 2, f gets a single 2. The count in the
        // line is thus of faces, not of triangles.
        std::vector<std::uint64_t> f;
        for (std::uint64_t t : wrong)
            if (f.empty() || f.back() != face_of(faces, t))
                f.push_back(face_of(faces, t));
        // The verb goes with the number: "1 face faces", "2 faces face".
        s += count_of(f.size(), "face") + (f.size() == 1 ? " faces" : " face") +
             " the wrong way (flipped or inverted normals): " + triangles_text(f) + "\n";
    }
    if (r.bounds_volume)
        s += "bounds a volume: every piece watertight, none crossing another, every face "
             "looking out of the material\n";
    if (!r.crowded_edges.empty()) {
        s += count_of(r.crowded_edges.size(), "crowded edge") +
             " (non-manifold: three or more triangles on one edge):\n";
        // Cut twice: at most ten edges are shown, and triangles_text cuts the triangles of each
        // edge at ten as well.
        for (std::size_t i = 0; i < r.crowded_edges.size() && i < shown_items; i++)
            s += "  " + edge_text(r.crowded_edges[i].edge) + ": triangles " +
                 triangles_text(r.crowded_edges[i].triangles) + "\n";
        if (r.crowded_edges.size() > shown_items)
            s += "  and " + number(r.crowded_edges.size() - shown_items) + " more\n";
    }
    if (!r.repeated_points.empty())
        s += count_of(r.repeated_points.size(), "triangle") +
             " with a repeated point (degenerate, in no piece): " +
             triangles_text(r.repeated_points) + "\n";
    if (!r.duplicates.empty()) {
        s += count_of(r.duplicates.size(), "triangle") +
             " with the points of an earlier one (duplicates, wound like it):";
        // Triangle numbers, the copy first and its original in brackets, as in "8 (of 3)". The
        // JSON report has them the other way round, and as faces.
        for (std::size_t i = 0; i < r.duplicates.size() && i < shown_items; i++) {
            s += ' ';
            s += number(r.duplicates[i].copy + 1);
            s += " (of ";
            s += number(r.duplicates[i].original + 1);
            s += ')';
        }
        if (r.duplicates.size() > shown_items)
            s += " and " + number(r.duplicates.size() - shown_items) + " more";
        s += "\n";
    }
    // The list holds face indices, so it needs no face_of; triangles_text only adds the 1.
    if (!r.split_faces.empty())
        s += count_of(r.split_faces.size(), "face") +
             " whose triangles would turn apart (cannot turn whole): " +
             triangles_text(r.split_faces) + "\n";
    if (!r.not_finite.empty())
        s += count_of(r.not_finite.size(), "triangle") +
             " with a coordinate that is not finite: " + triangles_text(r.not_finite) + "\n";
    return s;
}

} // namespace polywind
