// The check behind the face: the mesh check's report, as values and as the tool's JSON.
#include "polywind/check.h"

#include "gather.h"
#include "report_writers.h"

#include "base/fd_io.h"
#include "base/json_writer.h"
#include "check/mesh_check.h"
#include "check/winding_plan.h"

namespace polywind {

const char* check_verdict_name(check_verdict v) noexcept
{
    // The cast holds only while both enums number their values alike; the assertion in report_of
    // compares them at conflict.
    return verdict_word(static_cast<verdict>(v));
}

static point point_of(vector v)
{
    return {v.x, v.y, v.z};
}

// Shifts indices counted from 0 to the numbers from 1 that the report shows: {0, 4} becomes {1,
// 5}.
static std::vector<std::uint64_t> numbered(const std::vector<std::uint64_t>& list)
{
    std::vector<std::uint64_t> out(list.size());
    for (std::size_t i = 0; i < list.size(); i++)
        out[i] = list[i] + 1;
    return out;
}

// A facing of none falls out of the switch and becomes an empty optional, while undecided stays a
// value of its own.
static std::optional<check_facing> facing_of(facing f)
{
    switch (f) {
    case facing::out:
        return check_facing::out;
    case facing::in:
        return check_facing::in;
    case facing::mixed:
        return check_facing::mixed;
    case facing::undecided:
        return check_facing::undecided;
    case facing::none:
        break;
    }
    return std::nullopt;
}

// Face numbers from 1 of the triangles given, ascending, each face once.
static std::vector<std::uint64_t> faces_of(const std::vector<std::uint64_t>& triangles,
                                           const face_map& map)
{
    std::vector<std::uint64_t> out;
    for (std::uint64_t t : triangles) {
        const std::uint64_t f = face_of(map, t) + 1;
        // Comparing with the last entry is enough because the triangles come in ascending order
        // and a face's fan is contiguous. With quads, triangles 4 and 5 both lie in face 2, so 3
        // is added once.
        if (out.empty() || out.back() != f)
            out.push_back(f);
    }
    return out;
}

// Copies the internal report into the public one, adding 1 to each index; counts, volumes and
// margins pass unchanged. The map must be the one the check ran with, or triangles would be
// assigned to the wrong faces.
static check_report report_of(const mesh_report& r, const face_map& map)
{
    static_assert(int(check_verdict::conflict) == int(verdict::conflict), "one order for both");
    check_report out;
    out.triangles = r.triangles;
    out.pieces.reserve(r.pieces.size());
    for (const piece_report& p : r.pieces) {
        check_piece q;
        q.first = p.first + 1;
        q.triangles = p.triangles;
        q.flips = p.flips;
        q.closed = p.closed;
        q.boundary_edges = p.boundary_edges;
        q.orientable = p.orientable;
        q.volume = p.volume;
        // A missing or zero volume gives no direction, so wound keeps its default; otherwise the
        // sign decides, positive meaning outward.
        if (p.volume && *p.volume != 0)
            q.wound = *p.volume > 0 ? check_winding::outward : check_winding::inward;
        if (p.conflict)
            q.conflict =
                check_conflict{p.conflict->at + 1,
                               p.conflict->from + 1,
                               {point_of(p.conflict->edge[0]), point_of(p.conflict->edge[1])},
                               numbered(p.conflict->loop)};
        q.depth = p.depth;
        if (p.inside)
            q.inside = std::uint64_t{*p.inside} + 1;
        q.faces = facing_of(p.faces);
        q.turn = p.turn;
        q.margin = p.margin;
        out.pieces.push_back(std::move(q));
    }
    for (const crowded_edge& e : r.crowded_edges)
        out.crowded_edges.push_back(
            {{point_of(e.edge[0]), point_of(e.edge[1])}, numbered(e.triangles)});
    out.repeated_points = numbered(r.repeated_points);
    out.not_finite = numbered(r.not_finite);
    // This takes the list in r, still counted from 0, not the copy in out: faces_of adds the 1
    // itself.
    out.degenerate = faces_of(r.repeated_points, map);
    for (const duplicate_face& d : r.duplicates)
        out.duplicates.push_back({face_of(map, d.original) + 1, face_of(map, d.copy) + 1});
    // The flags, one for each triangle, become ascending indices, the order faces_of needs. With
    // quads, flags 0, 0, 1, 1 give triangles 2 and 3, hence face 2.
    std::vector<std::uint64_t> turned;
    for (std::size_t t = 0; t < r.turn.size(); t++)
        if (r.turn[t])
            turned.push_back(t);
    out.turn = faces_of(turned, map);
    for (std::uint64_t f : r.split_faces)
        out.split_faces.push_back(f + 1);
    out.bounds_volume = r.bounds_volume;
    out.verdict = static_cast<check_verdict>(r.result);
    return out;
}

// The check of m's faces, as the triangles of their fans.
static mesh_report checked(const mesh_view& m, face_map& faces)
{
    // g owns the triangles and has to live until check_mesh returns. The face map moves to the
    // caller, who needs it again to turn triangles into faces.
    gathered g = gather_triangles(m);
    faces = std::move(g.faces);
    check_settings settings;
    settings.faces = &faces;
    return check_mesh(g.triangles(), settings);
}

// Each triangle is its own face here, so the map stays empty, as gather_triangles also leaves it
// for faces of three corners.
check_report check(std::span<const triangle> list)
{
    return report_of(check_mesh(as_polygons(list)), face_map{});
}

check_report check(const mesh_view& m)
{
    face_map faces;
    const mesh_report r = checked(m, faces);
    return report_of(r, faces);
}

check_report check(const mesh& m)
{
    return check(view_of(m));
}

// The report as JSON behind the keys of from: the writer's object, opened with those keys.
static std::string json_of(const mesh_report& r, const face_map& faces, const report_source& from)
{
    std::string head;
    sink out = string_sink(head);
    json_writer w(out);
    w.begin_object();
    w.key("file");
    // An absent name or format is written as null, so the keys are there in either case.
    if (from.file)
        w.string(*from.file);
    else
        w.null();
    w.key("format");
    if (from.format)
        w.string(file_format_name(*from.format));
    else
        w.null();
    w.key("schema");
    w.integer(report_schema);
    w.end_object();
    w.finish();
    const std::string body = report_json(r, {}, faces);
    // Joins two objects into one: the closing brace of head becomes a comma and the opening brace
    // of body is dropped, so {"a":1} and {"b":2} give {"a":1,"b":2}. This needs head to end
    // exactly at its brace and body to start with one and hold at least one key.
    head.back() = ',';
    return head + body.substr(1);
}

std::string check_json(std::span<const triangle> list, const report_source& from)
{
    return json_of(check_mesh(as_polygons(list)), face_map{}, from);
}

std::string check_json(const mesh_view& m, const report_source& from)
{
    face_map faces;
    // The internal report goes to the JSON writer directly, without passing through report_of, so
    // its indices still count from 0 here.
    const mesh_report r = checked(m, faces);
    return json_of(r, faces, from);
}

std::string check_json(const mesh& m, const report_source& from)
{
    return check_json(view_of(m), from);
}

} // namespace polywind
