// Orientation behind the face: the check's walks, turned into one decision a face by a rule.
#include "polywind/orient.h"

#include "gather.h"
#include "report_writers.h"

#include "check/mesh_check.h"

#include <algorithm>
#include <utility>

namespace polywind {

const char* orient_rule_name(orient_rule r) noexcept
{
    switch (r) {
    case orient_rule::outward:
        return "outward";
    case orient_rule::like_first:
        return "like_first";
    case orient_rule::each_first:
        return "each_first";
    }
    return "";
}

namespace {

// The pieces a rule winds, and whether each winds inward of its walk: a closed piece that its
// walk leaves with a negative volume turns whole, after the walk's own turns.
struct piece_plan {
    bool wind = false;
    bool inward = false;
};

std::vector<piece_plan> plan_of(const mesh_report& r, orient_rule rule)
{
    std::vector<piece_plan> plan(r.pieces.size());
    for (std::size_t i = 0; i < r.pieces.size(); i++) {
        const piece_report& p = r.pieces[i];
        plan[i].wind = rule != orient_rule::like_first || i == 0;
        plan[i].inward = rule == orient_rule::outward && p.closed && p.volume && *p.volume < 0;
    }
    return plan;
}

// Where the walk turns some triangles of a polygon's fan and not others: the line orient
// prints for it.
std::string split_face_text(std::size_t piece, std::uint64_t face)
{
    return "piece " + std::to_string(piece) + " cannot be wound alike: face " +
           std::to_string(face + 1) + " would turn only in part (a polygon turns whole)";
}

[[noreturn]] void conflict(const std::string& text)
{
    throw mesh_error(error_kind::conflict, text);
}

// The decision for each face of a list of triangles, faces as face_map says.
orient_result decide(std::span<const polygon> list, const face_map& faces, orient_rule rule,
                     on_conflict then)
{
    const mesh_report r = check_mesh(list);
    std::vector<piece_plan> plan = plan_of(r, rule);
    auto turns = [&](std::size_t t) {
        const piece_plan& p = plan[r.piece_of[t]];
        return p.wind && bool(r.flipped[t]) != p.inward;
    };
    // A piece that cannot be wound alike stops the run, or is left whole.
    std::vector<std::uint8_t> stuck(r.pieces.size(), 0);
    std::vector<std::string> why(r.pieces.size());
    auto stop = [&](std::size_t piece, const std::string& text) {
        if (then == on_conflict::fail)
            conflict(text);
        stuck[piece] = 1;
        why[piece] = text;
    };
    for (std::size_t i = 0; i < r.pieces.size(); i++)
        if (plan[i].wind && !r.pieces[i].orientable)
            stop(i, conflict_text(r.pieces[i], i + 1));
    const std::size_t face_total = faces.start.empty() ? list.size() : faces.start.size() - 1;
    orient_result out;
    out.turn.assign(face_total, 0);
    if (faces.start.empty()) {
        for (std::size_t t = 0; t < list.size(); t++)
            out.turn[t] = turns(t);
    } else {
        for (std::size_t f = 0; f < face_total; f++) {
            const std::uint32_t lo = faces.start[f], hi = faces.start[f + 1];
            bool first = lo < hi && turns(lo);
            for (std::uint32_t t = lo + 1; t < hi; t++)
                if (turns(t) != first) {
                    const std::uint32_t piece = r.piece_of[lo];
                    if (!stuck[piece])
                        stop(piece, split_face_text(piece + 1, f));
                    break;
                }
            out.turn[f] = first;
        }
    }
    // A stuck piece is left as it stands; its faces, polygons too, all lie in it.
    for (std::size_t f = 0; f < face_total; f++) {
        const std::size_t t = faces.start.empty() ? f : faces.start[f];
        if (out.turn[f] && stuck[r.piece_of[t]])
            out.turn[f] = 0;
        out.turned += out.turn[f];
    }
    for (std::size_t i = 0; i < stuck.size(); i++)
        if (stuck[i])
            out.left.push_back(std::move(why[i]));
    return out;
}

} // namespace

orient_result orient(std::span<const triangle> list, orient_rule rule, on_conflict then)
{
    return decide(as_polygons(list), face_map{}, rule, then);
}

orient_result orient(const mesh_view& m, orient_rule rule, on_conflict then)
{
    polygon_list list;
    face_map faces;
    gather_triangles(m, list, faces);
    return decide(list, faces, rule, then);
}

orient_result orient(const mesh& m, orient_rule rule, on_conflict then)
{
    return orient(view_of(m), rule, then);
}

[[noreturn]] static void wrong_length(std::size_t turn, std::size_t faces)
{
    throw mesh_error(error_kind::invalid, "turn: " + std::to_string(turn) + " entries for " +
                                              std::to_string(faces) + " faces");
}

void turn_faces(std::span<triangle> list, std::span<const std::uint8_t> turn)
{
    if (turn.size() != list.size())
        wrong_length(turn.size(), list.size());
    for (std::size_t t = 0; t < list.size(); t++)
        if (turn[t])
            std::swap(list[t][1], list[t][2]);
}

// Reverses corners begin + 1 .. end - 1 of a per-corner array, where it is set.
template <class T> static void turn_corners(std::vector<T>& a, std::size_t begin, std::size_t end)
{
    if (!a.empty())
        std::reverse(a.begin() + std::ptrdiff_t(begin) + 1, a.begin() + std::ptrdiff_t(end));
}

void turn_faces(mesh& m, std::span<const std::uint8_t> turn)
{
    const std::size_t faces = face_count(m);
    if (turn.size() != faces)
        wrong_length(turn.size(), faces);
    for (std::size_t f = 0; f < faces; f++) {
        if (!turn[f])
            continue;
        const std::size_t begin = m.face_start.empty() ? 3 * f : m.face_start[f];
        const std::size_t end = m.face_start.empty() ? 3 * f + 3 : m.face_start[f + 1];
        turn_corners(m.corners, begin, end);
        turn_corners(m.corner_normals, begin, end);
        turn_corners(m.corner_texcoords, begin, end);
        // A stored normal of zero says "none given": -0 would change its bits for nothing.
        if (!m.facet_normals.empty()) {
            point& n = m.facet_normals[f];
            if (n[0] != 0 || n[1] != 0 || n[2] != 0)
                n = {-n[0], -n[1], -n[2]};
        }
    }
}

} // namespace polywind
