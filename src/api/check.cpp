// The check behind the face: the mesh check's report, as values and as the tool's JSON.
#include "polywind/check.h"

#include "gather.h"
#include "report_writers.h"

#include "base/fd_io.h"
#include "base/json_writer.h"
#include "check/mesh_check.h"

namespace polywind {

const char* check_verdict_name(check_verdict v) noexcept
{
    return verdict_word(static_cast<verdict>(v));
}

static point point_of(vector v)
{
    return {v.x, v.y, v.z};
}

static std::vector<std::uint64_t> numbered(const std::vector<std::uint64_t>& list)
{
    std::vector<std::uint64_t> out(list.size());
    for (std::size_t i = 0; i < list.size(); i++)
        out[i] = list[i] + 1;
    return out;
}

static check_report report_of(const mesh_report& r)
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
        if (p.volume && *p.volume != 0)
            q.wound = *p.volume > 0 ? check_winding::outward : check_winding::inward;
        if (p.conflict)
            q.conflict =
                check_conflict{p.conflict->at + 1,
                               p.conflict->from + 1,
                               {point_of(p.conflict->edge[0]), point_of(p.conflict->edge[1])},
                               numbered(p.conflict->loop)};
        out.pieces.push_back(std::move(q));
    }
    for (const crowded_edge& e : r.crowded_edges)
        out.crowded_edges.push_back(
            {{point_of(e.edge[0]), point_of(e.edge[1])}, numbered(e.triangles)});
    out.repeated_points = numbered(r.repeated_points);
    out.not_finite = numbered(r.not_finite);
    out.verdict = static_cast<check_verdict>(r.result);
    return out;
}

check_report check(std::span<const triangle> list)
{
    return report_of(check_mesh(as_polygons(list)));
}

check_report check(const mesh_view& m)
{
    polygon_list list;
    face_map faces;
    gather_triangles(m, list, faces);
    return report_of(check_mesh(list));
}

check_report check(const mesh& m)
{
    return check(view_of(m));
}

// The version of the report's keys that opens every JSON report, as polywind-mesh gives it.
static const int report_schema = 1;

// The report as JSON behind the keys of from: the writer's object, opened with those keys.
static std::string json_of(const mesh_report& r, const report_source& from)
{
    std::string head;
    sink out = string_sink(head);
    json_writer w(out);
    w.begin_object();
    w.key("file");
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
    const std::string body = report_json(r);
    head.back() = ',';
    return head + body.substr(1);
}

std::string check_json(std::span<const triangle> list, const report_source& from)
{
    return json_of(check_mesh(as_polygons(list)), from);
}

std::string check_json(const mesh_view& m, const report_source& from)
{
    polygon_list list;
    face_map faces;
    gather_triangles(m, list, faces);
    return json_of(check_mesh(list), from);
}

std::string check_json(const mesh& m, const report_source& from)
{
    return check_json(view_of(m), from);
}

} // namespace polywind
