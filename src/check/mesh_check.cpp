// The mesh check: pieces by joining neighbours, each piece walked from its first triangle, the
// loop of each conflict, the edges that one or three and more triangles use, and volumes.
#include "check/mesh_check.h"

#include "base/parallel.h"
#include "check/exact.h"
#include "core/transform.h"
#include "core/walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace polywind {

namespace {

// A short loop around which no winding is consistent, through at: the shortest path from at
// as it stands to at turned, over pairs of neighbours wound consistently, found breadth first
// within a budget of steps; where a polygon comes twice on it, the part between is such a loop
// itself and shorter. Only pairs of triangles with three distinct points are taken: between
// those, one winding of the one allows exactly one of the other, so a path that ends turned
// is a loop no winding suits. Empty when the budget runs out or no such path exists (the
// conflict then lies with triangles that hold a point twice). The tables of from are kept
// across calls, so that many small conflicts cost what they touch.
struct loop_search {
    std::vector<u32> from[2];
    std::vector<u32> queue; // nodes: 2 * place + turned

    std::vector<u32> run(const walk_table& t, u32 at, std::size_t budget)
    {
        if (from[0].empty())
            for (auto& f : from)
                f.assign(t.count, none);
        queue.assign(1, 2 * at);
        from[0][at] = 2 * at;
        std::size_t steps = 0;
        bool found = false;
        for (std::size_t q = 0; q < queue.size() && !found && steps < budget; q++) {
            const u32 x = queue[q] / 2, sx = queue[q] % 2;
            for_each_neighbour(t, x, [&](u32 y) {
                steps++;
                if (holds_point_twice(t, x) || holds_point_twice(t, y))
                    return;
                for (unsigned sy = 0; sy < 2 && !found; sy++)
                    if (from[sy][y] == none && !turns(t, x, sx, y, sy)) {
                        from[sy][y] = queue[q];
                        queue.push_back(2 * y + sy);
                        found = y == at && sy == 1;
                    }
            });
        }
        std::vector<u32> path; // at turned, back along the search to at as it stands
        if (found)
            for (u32 node = 2 * at + 1; node != 2 * at; node = from[node % 2][node / 2])
                path.push_back(node / 2);
        for (u32 node : queue)
            from[node % 2][node / 2] = none;
        // The first polygon that comes again, turned the other way, closes a shorter loop.
        for (bool cut = !path.empty(); cut;) {
            cut = false;
            std::unordered_map<u32, std::size_t> seen;
            for (std::size_t j = 0; j < path.size(); j++) {
                auto [it, fresh] = seen.insert({path[j], j});
                if (!fresh) {
                    path = std::vector<u32>(path.begin() + it->second, path.begin() + j);
                    cut = true;
                    break;
                }
            }
        }
        std::reverse(path.begin(), path.end());
        return path;
    }
};

// The loop the walk itself closed: the path of first visits between at and from, one of them
// reached through the other, and the pair itself.
std::vector<u32> walk_loop(const std::vector<u32>& parent, u32 at, u32 from)
{
    auto up_to = [&](u32 lower, u32 upper, std::vector<u32>& path) {
        for (u32 p = lower;; p = parent[p]) {
            path.push_back(p);
            if (p == upper)
                return true;
            if (parent[p] == p)
                return false;
        }
    };
    std::vector<u32> path;
    if (up_to(from, at, path))
        return path;
    path.clear();
    up_to(at, from, path);
    return path;
}

// a + b exactly as hi + lo.
void two_sum(double a, double b, double& hi, double& lo)
{
    hi = a + b;
    const double v = hi - a;
    lo = (a - (hi - v)) + (b - v);
}

// Six times a piece's signed volume from one corner o of it, in doubles with a bound on their
// error: each tetrahedron's term comes with its own bound, and the terms are summed with their
// rounding errors kept, so that the bound stays near that of the terms.
struct volume_sum {
    double hi = 0, lo = 0;
    double bound = 0;     // the terms' bounds
    double magnitude = 0; // the terms' absolute values
    std::uint64_t count = 0;
    bool finite = true;
    void add(double x)
    {
        double h, l;
        two_sum(hi, x, h, l);
        hi = h;
        lo += l;
    }
    void add(const volume_term& t)
    {
        add(t.value);
        bound += t.bound;
        magnitude += std::abs(t.value);
        count++;
    }
    void add(const volume_sum& part)
    {
        add(part.hi);
        add(part.lo);
        bound += part.bound;
        magnitude += part.magnitude;
        count += part.count + 2;
        finite = finite && part.finite;
    }
    double value() const { return hi + lo; }
    // The value's distance from the exact sum is at most this: the terms' bounds, the
    // roundings of the low parts, of the final sum and of the sums of bounds.
    double error() const
    {
        const double n = static_cast<double>(count) + 4;
        return (bound + n * half_ulp * half_ulp * magnitude) * (1 + 4 * n * half_ulp) +
               2 * half_ulp * std::abs(value());
    }
};

const vector& corner(const polygon& p, unsigned k)
{
    return k == 0 ? p.u : k == 1 ? p.v : p.w;
}

// The edges one triangle uses alone and those three or more use, from each edge's lower
// vertex, as the link pass does, but counting every triangle, those that hold a point twice
// too.
void find_edges(std::span<const polygon> list, const walk_table& t, unsigned threads,
                mesh_report& r)
{
    const u32 vertices = t.ix.vertex_count;
    const std::size_t grain = 4096;
    struct found {
        std::vector<triangle_edge> boundary;
        std::vector<crowded_edge> crowded;
    };
    std::vector<found> parts((vertices + grain - 1) / grain);
    run_ranges(vertices, grain, threads, [&](std::size_t lo, std::size_t hi) {
        found& out = parts[lo / grain];
        std::vector<edge_use> uses;
        std::vector<u32> starts;
        // A few hundred vertices at a time, so that the uses stay a small buffer.
        for (std::size_t at = lo; at < hi; at += 256) {
            edge_groups(t, static_cast<u32>(at), static_cast<u32>(std::min(hi, at + 256)), uses,
                        starts);
            for (std::size_t e = 0; e + 1 < starts.size(); e++) {
                const u32 g = starts[e], h = starts[e + 1];
                if (h - g == 1) {
                    out.boundary.push_back({uses[g].polygon, uses[g].corner});
                } else if (h - g >= 3) {
                    crowded_edge c;
                    const polygon& q = list[uses[g].polygon];
                    c.edge[0] = corner(q, uses[g].corner);
                    c.edge[1] = corner(q, (uses[g].corner + 1) % 3u);
                    for (u32 i = g; i < h; i++)
                        c.triangles.push_back(uses[i].polygon);
                    out.crowded.push_back(std::move(c));
                }
            }
        }
    });
    for (found& f : parts) {
        r.boundary.insert(r.boundary.end(), f.boundary.begin(), f.boundary.end());
        for (crowded_edge& e : f.crowded)
            r.crowded_edges.push_back(std::move(e));
    }
    std::sort(r.boundary.begin(), r.boundary.end(),
              [](const triangle_edge& x, const triangle_edge& y) {
                  return x.triangle != y.triangle ? x.triangle < y.triangle : x.corner < y.corner;
              });
    // By their triangles; edges with the same triangles (copies share all three) by the bits of
    // their points, as the first of those triangles runs them.
    std::sort(r.crowded_edges.begin(), r.crowded_edges.end(),
              [](const crowded_edge& x, const crowded_edge& y) {
                  if (x.triangles != y.triangles)
                      return x.triangles < y.triangles;
                  return std::memcmp(x.edge, y.edge, sizeof x.edge) < 0;
              });
}

} // namespace

mesh_report check_mesh(std::span<const polygon> list, unsigned threads)
{
    mesh_report r;
    r.triangles = list.size();
    if (list.empty())
        return r;
    threads = threads_for(list.size(), threads);
    walk_table t;
    build_walk_table(t, list, threads);
    const u32 count = t.count;

    // Each piece's walk from its first triangle, in list order. A walk that ends without a
    // conflict has settled its whole piece and marked it; one that meets a conflict stops short
    // of part of its piece, and from there on the pieces come from joining neighbours.
    std::vector<u32> piece_at(count, none); // by place
    std::vector<u32> parent(count);
    loop_search search;
    auto walk_piece = [&](u32 k, u32* mark) {
        piece_report& piece = r.pieces[k];
        walk_end end = walk(
            t, t.place[piece.first], [](u32) { return true; }, conflict_flip::undone, mark, k,
            parent.data());
        piece.flips = end.flips;
        if (!end.conflict)
            return false;
        piece.orientable = false;
        conflict_report c;
        c.at = t.order[end.at];
        c.from = t.order[end.from];
        unsigned corners[2];
        const int shared = shared_corners(t, end.at, end.from, corners);
        for (int k = 0; k < shared; k++)
            c.edge[k] = corner(list[c.at], corners[k]);
        if (shared == 1) // a point held twice by one of them is the one point they share
            c.edge[1] = c.edge[0];
        std::vector<u32> loop = search.run(t, end.at, 16 * std::size_t{count} + 1000000);
        if (loop.empty()) // the conflict lies with a point held twice
            loop = walk_loop(parent, end.at, end.from);
        // The loop starts at the triangle where the walk met the conflict.
        std::rotate(loop.begin(), std::find(loop.begin(), loop.end(), end.at), loop.end());
        for (u32 p : loop)
            c.loop.push_back(t.order[p]);
        piece.conflict = std::move(c);
        return true;
    };
    u32 walked = 0;
    bool joined_up = false;
    for (u32 i = 0; i < count && !joined_up; i++) {
        if (piece_at[t.place[i]] != none)
            continue;
        r.pieces.push_back({});
        r.pieces.back().first = i;
        joined_up = walk_piece(walked++, piece_at.data());
    }
    if (joined_up) {
        disjoint_sets sets(count);
        join_pieces(t, sets);
        std::vector<u32> piece_of_root(count, none);
        for (u32 k = 0; k < walked; k++)
            piece_of_root[sets.root(t.place[r.pieces[k].first])] = k;
        for (u32 i = 0; i < count; i++) {
            const u32 root = sets.root(t.place[i]);
            if (piece_of_root[root] == none) {
                piece_of_root[root] = static_cast<u32>(r.pieces.size());
                r.pieces.push_back({});
                r.pieces.back().first = i;
            }
            piece_at[t.place[i]] = piece_of_root[root];
        }
        for (u32 k = walked; k < r.pieces.size(); k++)
            walk_piece(k, nullptr);
    }
    search = {};
    parent = {};

    // Per triangle, on the threads: its piece, whether its walk turned it, a point held twice,
    // a coordinate that is not finite.
    r.piece_of.resize(count);
    r.flipped.resize(count);
    const std::size_t grain = 65536;
    std::vector<std::vector<std::uint64_t>> repeated((count + grain - 1) / grain),
        not_finite(repeated.size());
    run_ranges(count, grain, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; i++) {
            const u32 p = t.place[i];
            r.piece_of[i] = piece_at[p];
            r.flipped[i] = turned(t, p) ? 1 : 0;
            if (holds_point_twice(t, p))
                repeated[lo / grain].push_back(i);
            if (!finite(list[i]))
                not_finite[lo / grain].push_back(i);
        }
    });
    piece_at = {};
    for (std::size_t g = 0; g < repeated.size(); g++) {
        r.repeated_points.insert(r.repeated_points.end(), repeated[g].begin(), repeated[g].end());
        r.not_finite.insert(r.not_finite.end(), not_finite[g].begin(), not_finite[g].end());
    }
    for (u32 i = 0; i < count; i++)
        r.pieces[r.piece_of[i]].triangles++;

    find_edges(list, t, threads, r);
    for (const triangle_edge& e : r.boundary)
        r.pieces[r.piece_of[e.triangle]].boundary_edges++;
    // Volumes in ranges on the threads, each range's sums kept apart and added up after, where
    // the pieces are few enough for every range to keep a sum of each. Each piece's sum is
    // taken from the first point of its first triangle, which keeps the terms small. Only
    // closed pieces wound alike have a volume, and only they get a sum.
    std::vector<u32> sum_of(r.pieces.size(), none);
    std::vector<vector> origin;
    for (std::size_t k = 0; k < r.pieces.size(); k++)
        if (r.pieces[k].boundary_edges == 0 && r.pieces[k].orientable) {
            sum_of[k] = static_cast<u32>(origin.size());
            origin.push_back(list[r.pieces[k].first].u);
        }
    const std::size_t sums = origin.size();
    std::vector<volume_sum> volume(sums);
    auto add_range = [&](std::size_t lo, std::size_t hi, std::vector<volume_sum>& to) {
        for (std::size_t i = lo; i < hi; i++) {
            const u32 k = sum_of[r.piece_of[i]];
            if (k == none)
                continue;
            const polygon& p = list[i];
            if (!finite(p) || !finite(origin[k])) {
                to[k].finite = false;
                continue;
            }
            to[k].add(r.flipped[i] ? volume_of(origin[k], p.u, p.w, p.v)
                                   : volume_of(origin[k], p.u, p.v, p.w));
        }
    };
    if (sums > 0 && sums <= 64) {
        std::vector<std::vector<volume_sum>> parts(repeated.size(), std::vector<volume_sum>(sums));
        run_ranges(count, grain, threads,
                   [&](std::size_t lo, std::size_t hi) { add_range(lo, hi, parts[lo / grain]); });
        for (const auto& part : parts)
            for (std::size_t k = 0; k < sums; k++)
                volume[k].add(part[k]);
    } else if (sums > 64) {
        add_range(0, count, volume);
    }
    // Where the bound leaves the sign open (a flat closed piece, say), the sum is made exact.
    std::vector<u32> exact_at(sums, none);
    std::vector<exact_sum> exact;
    for (std::size_t k = 0; k < sums; k++)
        if (volume[k].finite && !(std::abs(volume[k].value()) > volume[k].error())) {
            exact_at[k] = static_cast<u32>(exact.size());
            exact.emplace_back();
        }
    if (!exact.empty())
        for (std::size_t i = 0; i < count; i++) {
            const u32 k = sum_of[r.piece_of[i]];
            if (k == none || exact_at[k] == none)
                continue;
            const polygon& p = list[i];
            if (r.flipped[i])
                add_volume(exact[exact_at[k]], origin[k], p.u, p.w, p.v);
            else
                add_volume(exact[exact_at[k]], origin[k], p.u, p.v, p.w);
        }
    for (std::size_t k = 0; k < r.pieces.size(); k++) {
        const u32 v = sum_of[k];
        if (v != none && volume[v].finite)
            r.pieces[k].volume =
                (exact_at[v] != none ? exact[exact_at[v]].value() : volume[v].value()) / 6;
    }
    bool flips = false, conflict = !r.crowded_edges.empty();
    for (std::size_t k = 0; k < r.pieces.size(); k++) {
        piece_report& piece = r.pieces[k];
        piece.closed = piece.boundary_edges == 0;
        flips |= piece.flips > 0;
        conflict |= !piece.orientable;
    }
    r.result = conflict ? verdict::conflict : flips ? verdict::fixable : verdict::consistent;
    return r;
}

} // namespace polywind
