/*
 * Streams a mesh_report through one json_writer as a single object, key by key in a fixed order.
 * The helpers in the unnamed namespace each write one complete value, so each is called as an
 * array element or straight after its key. Indices from 0 become numbers from 1 only as they are
 * written. Where the face map matters, triangles are first turned into their faces. report_json
 * runs the same writer into a string.
 */
#include "check/mesh_report_json.h"

#include "base/fd_io.h"
#include "base/json_writer.h"
#include "check/winding_plan.h"


namespace polywind {

namespace {

void edge(json_writer& w, const vector e[2])
{
    w.begin_array();
    w.point(e[0]);
    w.point(e[1]);
    w.end_array();
}

// An empty list still gives an empty array, so the key before it has its value. Indices 0 and 4
// come out as [1,5].
void triangles(json_writer& w, const std::vector<std::uint64_t>& list)
{
    w.begin_array();
    for (std::uint64_t t : list)
        w.integer(t + 1);
    w.end_array();
}

// Every piece gets the same keys, with null where the report holds nothing. Each optional
// therefore needs its else branch: without it a key would stand with no value.
void piece(json_writer& w, const piece_report& p)
{
    w.begin_object();
    w.key("first");
    w.integer(p.first + 1);
    w.key("triangles");
    w.integer(p.triangles);
    w.key("flips");
    w.integer(p.flips);
    w.key("closed");
    w.boolean(p.closed);
    w.key("boundary_edges");
    w.integer(p.boundary_edges);
    w.key("orientable");
    w.boolean(p.orientable);
    w.key("volume");
    if (p.volume)
        w.number(*p.volume);
    else
        w.null();
    // The sign of the volume in words: -0.5 gives "inward", while a volume of 0 or none at all
    // gives null.
    w.key("wound");
    if (p.volume && *p.volume != 0)
        w.string(*p.volume > 0 ? "outward" : "inward");
    else
        w.null();
    w.key("conflict");
    if (p.conflict) {
        const conflict_report& c = *p.conflict;
        w.begin_object();
        w.key("at");
        w.integer(c.at + 1);
        w.key("from");
        w.integer(c.from + 1);
        w.key("edge");
        edge(w, c.edge);
        w.key("loop");
        triangles(w, c.loop);
        w.end_object();
    } else {
        w.null();
    }
    w.key("depth");
    w.integer(p.depth);
    w.key("inside");
    if (p.inside)
        w.integer(std::uint64_t{*p.inside} + 1);
    else
        w.null();
    w.key("faces");
    if (const char* word = facing_word(p.faces))
        w.string(word);
    else
        w.null();
    w.key("turn");
    w.integer(p.turn);
    w.key("margin");
    if (p.margin)
        w.number(*p.margin);
    else
        w.null();
    w.end_object();
}

// Face numbers from 1 of the triangles given, each face once.
void faces(json_writer& w, const std::vector<std::uint64_t>& triangles, const face_map& map)
{
    w.begin_array();
    // No face is expected to have this number, so the first one is written. Only neighbours are
    // compared: faces 4, 4, 5 give [5,6], but 4, 5, 4 would give [5,6,5], so the triangles of a
    // face must stand together in the list.
    std::uint64_t last = ~std::uint64_t{0};
    for (std::uint64_t t : triangles) {
        const std::uint64_t f = face_of(map, t);
        if (f != last)
            w.integer(f + 1);
        last = f;
    }
    w.end_array();
}

} // namespace

bool write_report_json(const mesh_report& r, const report_header& header, const sink& out,
                       const face_map& map)
{
    json_writer w(out);
    w.begin_object();
    for (const report_field& f : header.fields) {
        w.key(f.key);
        // The variant has two alternatives, so a value that is not a string is the integer.
        if (const std::string* text = std::get_if<std::string>(&f.value))
            w.string(*text);
        else
            w.integer(std::get<std::int64_t>(f.value));
    }
    w.key("triangles");
    w.integer(r.triangles);
    w.key("pieces");
    w.begin_array();
    for (const piece_report& p : r.pieces)
        piece(w, p);
    w.end_array();
    w.key("crowded_edges");
    w.begin_array();
    for (const crowded_edge& e : r.crowded_edges) {
        w.begin_object();
        w.key("edge");
        edge(w, e.edge);
        w.key("triangles");
        triangles(w, e.triangles);
        w.end_object();
    }
    w.end_array();
    w.key("repeated_points");
    triangles(w, r.repeated_points);
    w.key("not_finite");
    triangles(w, r.not_finite);
    // The triangles of repeated_points again, this time as faces: two such triangles in one face
    // give one number here and two above.
    w.key("degenerate");
    faces(w, r.repeated_points, map);
    w.key("duplicates");
    w.begin_array();
    for (const duplicate_face& d : r.duplicates) {
        w.begin_array();
        w.integer(face_of(map, d.original) + 1);
        w.integer(face_of(map, d.copy) + 1);
        w.end_array();
    }
    w.end_array();
    w.key("turn");
    {
        // Gathered from the per-triangle flags in ascending order, which keeps triangles of one
        // face with neighbouring indices together for faces().
        std::vector<std::uint64_t> turned;
        for (std::size_t t = 0; t < r.turn.size(); t++)
            if (r.turn[t])
                turned.push_back(t);
        faces(w, turned, map);
    }
    w.key("split_faces");
    w.begin_array();
    // These are face indices already, so they do not go through face_of.
    for (std::uint64_t f : r.split_faces)
        w.integer(f + 1);
    w.end_array();
    w.key("bounds_volume");
    w.boolean(r.bounds_volume);
    w.key("verdict");
    w.string(verdict_word(r.result));
    w.end_object();
    w.line_end();
    return w.finish();
}

std::string report_json(const mesh_report& report, const report_header& header, const face_map& map)
{
    std::string text;
    write_report_json(report, header, string_sink(text), map);
    return text;
}

} // namespace polywind
