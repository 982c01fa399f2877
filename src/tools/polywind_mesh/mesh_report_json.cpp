#include "mesh_report_json.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace polywind {

// Single precision as the number type: the writer then gives each coordinate the shortest
// digits that read back as that float, not the seventeen of the double it widens to. Keys
// keep the order they are put in, so the report reads as documented.
using json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// JSON has no infinity or NaN; the tool's own words for them stand in.
static json coordinate(float c)
{
    if (std::isnan(c))
        return std::signbit(c) ? "-NAN" : "+NAN";
    if (std::isinf(c))
        return c < 0 ? "-INF" : "+INF";
    return c;
}

static json point(vector p)
{
    return json::array({coordinate(p.x), coordinate(p.y), coordinate(p.z)});
}

static json edge(const vector e[2])
{
    return json::array({point(e[0]), point(e[1])});
}

static json triangles(const std::vector<std::uint64_t>& list)
{
    json a = json::array();
    for (std::uint64_t t : list)
        a.push_back(t + 1);
    return a;
}

static json piece(const piece_report& p)
{
    json j;
    j["first"] = p.first + 1;
    j["triangles"] = p.triangles;
    j["flips"] = p.flips;
    j["closed"] = p.closed;
    j["boundary_edges"] = p.boundary_edges;
    j["orientable"] = p.orientable;
    bool has_volume = p.volume && std::isfinite(float(*p.volume));
    j["volume"] = has_volume ? json(float(*p.volume)) : json(nullptr);
    j["wound"] = !has_volume     ? json(nullptr)
                 : *p.volume > 0 ? json("outward")
                 : *p.volume < 0 ? json("inward")
                                 : json(nullptr);
    if (p.conflict) {
        const conflict_report& c = *p.conflict;
        json k;
        k["at"] = c.at + 1;
        k["from"] = c.from + 1;
        k["edge"] = edge(c.edge);
        k["loop"] = triangles(c.loop);
        j["conflict"] = k;
    } else {
        j["conflict"] = nullptr;
    }
    return j;
}

std::string report_json(const mesh_report& r)
{
    json j;
    j["triangles"] = r.triangles;
    j["pieces"] = json::array();
    for (const piece_report& p : r.pieces)
        j["pieces"].push_back(piece(p));
    j["crowded_edges"] = json::array();
    for (const crowded_edge& e : r.crowded_edges)
        j["crowded_edges"].push_back(
            {{"edge", edge(e.edge)}, {"triangles", triangles(e.triangles)}});
    j["repeated_points"] = triangles(r.repeated_points);
    j["not_finite"] = triangles(r.not_finite);
    j["verdict"] = verdict_word(r.result);
    return j.dump() + "\n";
}

} // namespace polywind
