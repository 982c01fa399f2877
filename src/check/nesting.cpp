#include "check/nesting.h"

#include "base/parallel.h"
#include "check/box.h"
#include "check/exact.h"
#include "core/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace polywind {

namespace {

// The side of the directed edge a b (seen in the y z plane) on which q + (0, e, e^2) lies: the
// sign of orient2d, and where that is 0, of its terms in e and then e^2.
int side(vector a, vector b, vector q)
{
    const int d = orient2d(a.y, a.z, b.y, b.z, q.y, q.z);
    if (d != 0)
        return d;
    if (a.z != b.z) // the term in e: -(b.z - a.z)
        return a.z > b.z ? 1 : -1;
    if (a.y != b.y) // the term in e^2: b.y - a.y
        return b.y > a.y ? 1 : -1;
    return 0;
}

// What a triangle of piece `around` tells about query `query`.
struct finding {
    u32 query, around;
    std::uint8_t on; // 1: the query's point lies on the triangle; 0: the ray crosses it
};

// The query points on a grid over their y and z, each cell's points by x.
struct query_grid {
    float lo_y = 0, lo_z = 0, scale_y = 0, scale_z = 0;
    u32 side = 1;
    std::vector<u32> start; // per cell, into entries
    std::vector<u32> entries;
    std::vector<float> entry_x;

    u32 cell(float c, float lo, float scale) const
    {
        const float f = (c - lo) * scale;
        if (!(f > 0))
            return 0;
        return f >= float(side) ? side - 1 : static_cast<u32>(f);
    }
};

query_grid grid_of(const std::vector<vector>& points, const std::vector<u32>& queries)
{
    query_grid g;
    float lo_y = std::numeric_limits<float>::infinity(), hi_y = -lo_y, lo_z = lo_y, hi_z = -lo_y;
    for (u32 q : queries) {
        lo_y = std::min(lo_y, points[q].y);
        hi_y = std::max(hi_y, points[q].y);
        lo_z = std::min(lo_z, points[q].z);
        hi_z = std::max(hi_z, points[q].z);
    }
    while (std::uint64_t{g.side} * g.side < queries.size() && g.side < 2048)
        g.side *= 2;
    g.lo_y = lo_y;
    g.lo_z = lo_z;
    g.scale_y = hi_y > lo_y ? float(g.side) / (hi_y - lo_y) : 0;
    g.scale_z = hi_z > lo_z ? float(g.side) / (hi_z - lo_z) : 0;
    if (!std::isfinite(g.scale_y))
        g.scale_y = 0;
    if (!std::isfinite(g.scale_z))
        g.scale_z = 0;
    const std::size_t cells = std::size_t{g.side} * g.side;
    std::vector<u32> cell_of(queries.size());
    g.start.assign(cells + 1, 0);
    for (std::size_t i = 0; i < queries.size(); i++) {
        const vector& p = points[queries[i]];
        cell_of[i] = g.cell(p.y, g.lo_y, g.scale_y) * g.side + g.cell(p.z, g.lo_z, g.scale_z);
        g.start[cell_of[i] + 1]++;
    }
    for (std::size_t c = 0; c < cells; c++)
        g.start[c + 1] += g.start[c];
    g.entries.resize(queries.size());
    std::vector<u32> next(g.start.begin(), g.start.end() - 1);
    for (std::size_t i = 0; i < queries.size(); i++)
        g.entries[next[cell_of[i]]++] = queries[i];
    for (std::size_t c = 0; c < cells; c++)
        std::sort(g.entries.begin() + g.start[c], g.entries.begin() + g.start[c + 1],
                  [&](u32 a, u32 b) { return points[a].x < points[b].x; });
    g.entry_x.resize(queries.size());
    for (std::size_t i = 0; i < queries.size(); i++)
        g.entry_x[i] = points[g.entries[i]].x;
    return g;
}

} // namespace

int ray_crossing(vector a, vector b, vector c, vector q)
{
    const int s = side(a, b, q);
    if (s == 0 || side(b, c, q) != s || side(c, a, q) != s)
        return 0;
    // q + (0, e, e^2) projects inside the triangle, whose normal has the sign s along x: the
    // crossing lies ahead when q is on the side of the plane the normal points away from.
    const int o = orient3d(a, b, c, q);
    return o == s ? s : 0;
}

bool on_triangle(vector a, vector b, vector c, vector q)
{
    if (orient3d(a, b, c, q) != 0)
        return false;
    // In the plane: inside or on every edge, seen along an axis the triangle is not edge-on to.
    auto inside = [&](int x, int y) {
        auto at = [&](vector p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; };
        const int s = orient2d(at(a, x), at(a, y), at(b, x), at(b, y), at(c, x), at(c, y));
        if (s == 0)
            return -1;
        auto ok = [&](vector p, vector r) {
            const int e = orient2d(at(p, x), at(p, y), at(r, x), at(r, y), at(q, x), at(q, y));
            return e == 0 || e == s;
        };
        return ok(a, b) && ok(b, c) && ok(c, a) ? 1 : 0;
    };
    for (const auto& [x, y] : {std::pair{1, 2}, std::pair{2, 0}, std::pair{0, 1}}) {
        const int r = inside(x, y);
        if (r >= 0)
            return r == 1;
    }
    return false;
}

nesting find_nesting(std::span<const polygon> list, std::span<const u32> piece, u32 pieces,
                     std::span<const std::uint8_t> closed, unsigned threads)
{
    nesting r;
    r.depth.assign(pieces, 0);
    r.inside.assign(pieces, none);
    const std::size_t n = list.size();
    if (pieces < 2 || std::find(closed.begin(), closed.end(), 1) == closed.end())
        return r; // nothing to lie around

    // Each piece's box, whether all its points are finite, and its first triangle: by ranges on
    // the threads, each range with a record of each piece where that stays small.
    struct facts {
        box b;
        std::uint8_t finite = 1;
        u32 first = none;
    };
    auto gather = [&](std::size_t lo, std::size_t hi, std::vector<facts>& f) {
        for (std::size_t t = lo; t < hi; t++) {
            const u32 k = piece[t];
            if (k == none)
                continue;
            if (f[k].first == none)
                f[k].first = static_cast<u32>(t);
            for (int j = 0; j < 3; j++) {
                const vector& p = corner(list[t], j);
                if (finite(p))
                    f[k].b.add(p);
                else
                    f[k].finite = 0;
            }
        }
    };
    const std::size_t grain = 65536, ranges = (n + grain - 1) / grain;
    std::vector<facts> all(pieces);
    if (std::uint64_t{pieces} * ranges <= (std::uint64_t{1} << 20)) {
        std::vector<std::vector<facts>> parts(ranges, std::vector<facts>(pieces));
        run_ranges(n, grain, threads,
                   [&](std::size_t lo, std::size_t hi) { gather(lo, hi, parts[lo / grain]); });
        for (const auto& part : parts) // in list order: the first range's first triangle stays
            for (u32 k = 0; k < pieces; k++) {
                const facts& f = part[k];
                if (f.first == none)
                    continue;
                if (all[k].first == none)
                    all[k].first = f.first;
                all[k].finite &= f.finite;
                all[k].b.add({f.b.lo[0], f.b.lo[1], f.b.lo[2]});
                all[k].b.add({f.b.hi[0], f.b.hi[1], f.b.hi[2]});
            }
    } else {
        gather(0, n, all);
    }
    std::vector<box> boxes(pieces);
    std::vector<std::uint8_t> finite_piece(pieces, 1);
    std::vector<u32> first(pieces, none);
    bool any_closed = false;
    for (u32 k = 0; k < pieces; k++) {
        boxes[k] = all[k].b;
        finite_piece[k] = all[k].finite;
        first[k] = all[k].first;
    }
    all = {};
    std::vector<std::uint8_t> container(pieces, 0);
    for (u32 k = 0; k < pieces; k++) {
        container[k] = closed[k] && finite_piece[k] && first[k] != none;
        any_closed |= container[k] != 0;
    }
    if (!any_closed)
        return r;

    // Round by round: each piece still open to question looks from one of its corners; a piece
    // whose corner lies on a surface of a piece that may lie around it asks again from its next
    // corner. The corners are taken in list order, from the piece's first triangle on; later
    // rounds find them by a pass over the list.
    std::vector<vector> point(pieces);
    std::vector<u32> asked; // pieces with a point to look from this round
    std::vector<u32> tries(pieces, 0);
    for (u32 k = 0; k < pieces; k++)
        if (finite_piece[k] && first[k] != none) {
            point[k] = list[first[k]].u;
            asked.push_back(k);
        }
    // Every crossing and touch found, over all rounds; a piece's findings from earlier rounds
    // are dropped when it asks again.
    std::vector<finding> kept;
    for (int round = 0; !asked.empty(); round++) {
        const query_grid g = grid_of(point, asked);
        std::vector<std::vector<finding>> parts((n + grain - 1) / grain);
        run_ranges(n, grain, threads, [&](std::size_t lo, std::size_t hi) {
            std::vector<finding>& out = parts[lo / grain];
            for (std::size_t t = lo; t < hi; t++) {
                const u32 a = piece[t];
                if (a == none || !container[a])
                    continue;
                const polygon& p = list[t];
                box tb;
                tb.add(p.u);
                tb.add(p.v);
                tb.add(p.w);
                const u32 y0 = g.cell(tb.lo[1], g.lo_y, g.scale_y),
                          y1 = g.cell(tb.hi[1], g.lo_y, g.scale_y);
                const u32 z0 = g.cell(tb.lo[2], g.lo_z, g.scale_z),
                          z1 = g.cell(tb.hi[2], g.lo_z, g.scale_z);
                const box& around = boxes[a];
                for (u32 cy = y0; cy <= y1; cy++)
                    for (u32 cz = z0; cz <= z1; cz++) {
                        const u32 cell = cy * g.side + cz;
                        // Points inside the piece's box that lie before the triangle's far end.
                        const auto first_x = g.entry_x.begin() + g.start[cell];
                        const auto last_x = g.entry_x.begin() + g.start[cell + 1];
                        for (auto it = std::lower_bound(first_x, last_x, around.lo[0]);
                             it != last_x && *it <= tb.hi[0]; ++it) {
                            const u32 b = g.entries[it - g.entry_x.begin()];
                            if (b == a)
                                continue;
                            const vector& q = point[b];
                            if (q.y < tb.lo[1] || q.y > tb.hi[1] || q.z < tb.lo[2] ||
                                q.z > tb.hi[2] || !around.holds(boxes[b]))
                                continue;
                            if (q.x >= tb.lo[0] && on_triangle(p.u, p.v, p.w, q)) {
                                out.push_back({b, a, 1});
                                continue;
                            }
                            if (ray_crossing(p.u, p.v, p.w, q) != 0)
                                out.push_back({b, a, 0});
                        }
                    }
            }
        });
        std::vector<finding> found;
        for (auto& part : parts)
            found.insert(found.end(), part.begin(), part.end());
        parts.clear();
        // The pieces whose point lay on a surface ask again from their next corner.
        std::vector<std::uint8_t> again(pieces, 0);
        for (const finding& f : found)
            if (f.on)
                again[f.query] = 1;
        std::vector<u32> next;
        for (u32 k : asked)
            if (again[k])
                next.push_back(k);
        for (const finding& f : found)
            if (!again[f.query])
                kept.push_back(f);
        if (next.empty())
            break;
        // The next corner of each piece asking again, by one pass over the list.
        std::vector<u32> seen(pieces, 0);
        std::vector<std::uint8_t> placed(pieces, 0);
        for (u32 k : next)
            tries[k]++;
        for (std::size_t t = 0; t < n; t++) {
            const u32 k = piece[t];
            if (k == none || !again[k] || placed[k])
                continue;
            for (int j = 0; j < 3 && !placed[k]; j++)
                if (seen[k]++ == tries[k]) {
                    point[k] = corner(list[t], j);
                    placed[k] = 1;
                }
        }
        asked.clear();
        for (u32 k : next)
            if (placed[k])
                asked.push_back(k); // a piece out of corners lies on the surface: outside
    }

    // Odd crossings put a piece inside; the closest around it is the deepest of those.
    std::sort(kept.begin(), kept.end(), [](const finding& x, const finding& y) {
        return x.query != y.query ? x.query < y.query : x.around < y.around;
    });
    std::vector<std::pair<u32, u32>> around; // (piece, piece around it)
    for (std::size_t i = 0, j; i < kept.size(); i = j) {
        for (j = i + 1;
             j < kept.size() && kept[j].query == kept[i].query && kept[j].around == kept[i].around;)
            j++;
        if ((j - i) % 2 == 1)
            around.push_back({kept[i].query, kept[i].around});
    }
    for (const auto& [k, a] : around)
        r.depth[k]++;
    for (const auto& [k, a] : around)
        if (r.inside[k] == none || r.depth[a] > r.depth[r.inside[k]] ||
            (r.depth[a] == r.depth[r.inside[k]] && a < r.inside[k]))
            r.inside[k] = a;
    return r;
}

} // namespace polywind
