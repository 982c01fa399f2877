// Orientation behind the face: the check's walks, turned into one decision a face by a rule.
#include "polywind/orient.h"

#include "gather.h"
#include "report_writers.h"

#include "check/mesh_check.h"
#include "check/winding_plan.h"

#include <algorithm>
#include <utility>

namespace polywind {

// Decides which faces to turn and, as a separate step, turns them. Each orient overload brings its
// input to a triangle list with a face map and hands it to decide, which runs the check, plans the
// winding and returns one entry a face without touching the mesh. The caller then gives that turn
// array to turn_faces, which reverses the marked faces in place. The array fits only a mesh with
// the same faces in the same order.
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

wind_rule inner(orient_rule r)
{
    switch (r) {
    case orient_rule::outward:
        return wind_rule::outward;
    case orient_rule::like_first:
        return wind_rule::like_first;
    case orient_rule::each_first:
        return wind_rule::every_piece;
    }
    // Reached only by a value that is no enumerator; it is then treated as outward.
    return wind_rule::outward;
}

// The check's plan for the faces of list under rule: what orient turns, and the lines it
// prints for what it cannot.
orient_result decide(std::span<const polygon> list, const face_map& faces, orient_rule rule,
                     on_conflict then)
{
    check_settings settings;
    settings.like_first = rule == orient_rule::like_first;
    // Held by address, so faces must outlive the check_mesh call.
    settings.faces = &faces;
    const mesh_report r = check_mesh(list, settings);
    winding_plan plan = plan_winding(r, faces, inner(rule));
    orient_result out;
    for (const auto& [number, piece] : plan.conflicts)
        out.left.push_back(conflict_text(piece, number));
    // Faces are counted from 0 in the plan and from 1 in the text: entry 6 is printed as "face 7".
    // These lines follow the conflicts, so the error below names a conflict first where there is
    // one.
    for (std::uint64_t f : plan.split_faces)
        out.left.push_back("face " + std::to_string(f + 1) +
                           " cannot turn whole: its triangles would face different ways");
    // Under any other setting the plan is still returned, with left saying what it could not
    // settle.
    if (then == on_conflict::fail && !out.left.empty())
        throw mesh_error(error_kind::conflict, out.left.front());
    out.turn = std::move(plan.turn);
    out.turned = plan.turned;
    return out;
}

} // namespace

orient_result orient(std::span<const triangle> list, orient_rule rule, on_conflict then)
{
    // An empty map says that each triangle is a face of its own; the temporary lives until decide
    // returns.
    return decide(as_polygons(list), face_map{}, rule, then);
}

orient_result orient(const mesh_view& m, orient_rule rule, on_conflict then)
{
    // g owns the triangles that decide only views, so it must stay alive through the call.
    const gathered g = gather_triangles(m);
    return decide(g.triangles(), g.faces, rule, then);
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
    // Checked before the first swap, so a wrong length leaves the list as it was.
    if (turn.size() != list.size())
        wrong_length(turn.size(), list.size());
    for (std::size_t t = 0; t < list.size(); t++)
        if (turn[t])
            std::swap(list[t][1], list[t][2]);
}

// Reverses corners begin + 1 .. end - 1 of a per-corner array, where it is set.
template <class T> static void turn_corners(std::vector<T>& a, std::size_t begin, std::size_t end)
{
    // The first corner stays and the rest reverse: a, b, c, d becomes a, d, c, b. For a triangle
    // this is the swap of its last two corners.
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
        // The three per-corner arrays are reversed over the same range, so each corner keeps its
        // own normal and texture entry. face_start stays valid because no face changes its length.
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
