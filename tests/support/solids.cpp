/*
 * Builds closed triangle meshes in memory with outward winding, and derives harder lists from them
 * by turning, removing, joining or reordering triangles. The box, sphere and hook builders pass
 * their points through one rounding to a grid, so corners shared by two triangles have equal
 * bytes. Edge matching in the hole maker and the winding comparisons rest on that equality, as
 * neither allows any tolerance. Randomness comes from the caller's generator, which each random
 * step advances, so the order of calls affects the result.
 */
#include "support/solids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

namespace polywind {

namespace {

// Rounds to the nearest multiple of 1/64, halves away from zero: 0.3 * 64 = 19.2 becomes 19,
// giving 0.296875. Such multiples are exact in a float up to a magnitude of 2^18, so one place
// reached by slightly different arithmetic ends as the same float.
float on_grid(double c)
{
    return float(std::round(c * 64) / 64);
}

vector grid_point(double x, double y, double z)
{
    return {on_grid(x), on_grid(y), on_grid(z)};
}

// Compares bytes, not values: 0 and -0 count as different points, and a NaN equals one with the
// same bits.
bool same_point(const vector& a, const vector& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Gives 6 sides of n by n cells with two triangles each, so 12 * n * n in all: n = 2 gives 48.
// Cells should stay wider than 1/64, or their corners round together and triangles collapse. With
// n = 0 the list is empty.
std::vector<polygon> box_mesh(vector lo, vector hi, int n)
{
    std::vector<polygon> list;
    // Each side: its corner, two edge directions whose cross product points out.
    auto point = [&](int axis, int side, double s, double t) {
        double c[3];
        // Taking the other two axes in cyclic order makes a x b point along +axis for all three
        // values of axis; the windings chosen below depend on it.
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        c[axis] = side ? h[axis] : l[axis];
        c[a] = l[a] + (h[a] - l[a]) * s;
        c[b] = l[b] + (h[b] - l[b]) * t;
        return grid_point(c[0], c[1], c[2]);
    };
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    // The end of cell i is computed by the same division as the start of cell i +
                    // 1, so neighbouring cells get identical corners.
                    const double s0 = double(i) / n, s1 = double(i + 1) / n;
                    const double t0 = double(j) / n, t1 = double(j + 1) / n;
                    vector p00 = point(axis, side, s0, t0), p10 = point(axis, side, s1, t0);
                    vector p01 = point(axis, side, s0, t1), p11 = point(axis, side, s1, t1);
                    // (a x b) points along +axis: outward on the high side.
                    if (side) {
                        list.push_back({p00, p10, p11});
                        list.push_back({p00, p11, p01});
                    } else {
                        list.push_back({p00, p11, p10});
                        list.push_back({p00, p01, p11});
                    }
                }
    return list;
}

// Starts from an icosahedron and cuts each triangle in four per level: 20 * 4^level triangles, so
// level 2 gives 320. Points lie on the sphere only to within the grid rounding, so a small radius
// with a high level can make neighbouring points coincide.
std::vector<polygon> sphere_mesh(vector centre, float radius, int level)
{
    const double g = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> v = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0},
                                            {0, -1, g}, {0, 1, g}, {0, -1, -g}, {0, 1, -g},
                                            {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    std::vector<std::array<int, 3>> f = {
        {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int l = 0; l < level; l++) {
        // Both triangles on an edge ask for its midpoint, in opposite directions; the ordered key
        // gives them the same index, so the split leaves no duplicate points. Indices from earlier
        // levels stay valid because v only grows.
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            v.push_back(
                {(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2});
            middle[key] = int(v.size()) - 1;
            return int(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& t : f) {
            // The three corner triangles and the middle one all keep the turning sense of t, so
            // outward winding carries through every level.
            const int a = mid(t[0], t[1]), b = mid(t[1], t[2]), c = mid(t[2], t[0]);
            next.push_back({t[0], a, c});
            next.push_back({t[1], b, a});
            next.push_back({t[2], c, b});
            next.push_back({a, b, c});
        }
        f = next;
    }
    // Midpoints were left on the flat faces; only here is each point scaled to the radius, once,
    // and then rounded. The triangles share points by index, so they get the same bytes.
    std::vector<vector> points;
    for (const auto& p : v) {
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        points.push_back(grid_point(centre.x + radius * p[0] / len, centre.y + radius * p[1] / len,
                                    centre.z + radius * p[2] / len));
    }
    std::vector<polygon> list;
    for (const auto& t : f)
        list.push_back({points[t[0]], points[t[1]], points[t[2]]});
    return list;
}

// Gives 28 triangles: 4 for each of the three squares and 2 for each of the eight outline steps.
std::vector<polygon> hook_mesh(vector at)
{
    // The L in the x y plane, from (0,0) to (3,1) and up to (1,3), extruded along z: its two
    // arms are boxes that share the square at x in [0,1], y in [0,1]; their faces there are
    // left out, and the arms' sides meet along the L's inner edges.
    const float x = at.x, y = at.y, z = at.z;
    auto p = [&](float a, float b, float c) { return grid_point(x + a, y + b, z + c); };
    std::vector<polygon> list;
    // Top (z = 1) and bottom (z = 0) as three squares: [0,1]x[0,1], [1,3]x[0,1], [0,1]x[1,3].
    const float sq[3][4] = {{0, 1, 0, 1}, {1, 3, 0, 1}, {0, 1, 1, 3}};
    for (const auto& s : sq) {
        vector b00 = p(s[0], s[2], 0), b10 = p(s[1], s[2], 0), b11 = p(s[1], s[3], 0),
               b01 = p(s[0], s[3], 0);
        vector t00 = p(s[0], s[2], 1), t10 = p(s[1], s[2], 1), t11 = p(s[1], s[3], 1),
               t01 = p(s[0], s[3], 1);
        list.push_back({t00, t10, t11});
        list.push_back({t00, t11, t01});
        list.push_back({b00, b11, b10});
        list.push_back({b00, b01, b11});
    }
    // Sides along the outline, split where the squares' corners lie on it, counter-clockwise
    // seen from +z.
    const std::vector<std::pair<float, float>> ring = {{0, 0}, {1, 0}, {3, 0}, {3, 1},
                                                       {1, 1}, {1, 3}, {0, 3}, {0, 1}};
    // The outline stops at (1,0) and (0,1) although it runs straight on there. Without those stops
    // a long side would face two shorter square edges, and the edges would not pair up.
    for (std::size_t i = 0; i < ring.size(); i++) {
        const auto [ax, ay] = ring[i];
        const auto [bx, by] = ring[(i + 1) % ring.size()];
        vector a0 = p(ax, ay, 0), b0 = p(bx, by, 0), a1 = p(ax, ay, 1), b1 = p(bx, by, 1);
        list.push_back({a0, b0, b1});
        list.push_back({a0, b1, a1});
    }
    return list;
}

// Swapping two corners reverses the winding, while u and the order of the triangles stay as they
// were.
std::vector<polygon> inverted(std::vector<polygon> list)
{
    for (polygon& t : list)
        std::swap(t.v, t.w);
    return list;
}

// Removes about share of the triangles as separate holes and returns the rest in their old order.
// It may remove less when no further hole fits, or slightly more, because a hole is taken whole.
std::vector<polygon> holed(const std::vector<polygon>& list, double share, std::mt19937_64& rng)
{
    // Triangles by their points, for their neighbours across edges.
    auto key = [](const vector& v) {
        std::uint32_t b[3];
        std::memcpy(b, &v, sizeof b);
        return std::array<std::uint32_t, 3>{b[0], b[1], b[2]};
    };
    std::map<std::pair<std::array<std::uint32_t, 3>, std::array<std::uint32_t, 3>>,
             std::vector<std::size_t>>
        edges;
    for (std::size_t t = 0; t < list.size(); t++) {
        const vector c[3] = {list[t].u, list[t].v, list[t].w};
        // The smaller key goes first, so both directions of an edge meet in one entry. std::minmax
        // returns references to the temporary keys here, so the pair has to be used within the
        // same expression.
        for (int k = 0; k < 3; k++)
            edges[std::minmax(key(c[k]), key(c[(k + 1) % 3]))].push_back(t);
    }
    auto neighbours = [&](std::size_t t) {
        std::vector<std::size_t> out;
        const vector c[3] = {list[t].u, list[t].v, list[t].w};
        for (int k = 0; k < 3; k++)
            for (std::size_t o : edges[std::minmax(key(c[k]), key(c[(k + 1) % 3]))])
                if (o != t)
                    out.push_back(o);
        return out;
    };
    std::vector<char> gone(list.size(), 0), near(list.size(), 0);
    // Rounded down, and tested only between holes: 48 triangles at a share of 0.125 want 6, and
    // two holes of 4 take 8.
    const std::size_t want = std::size_t(share * double(list.size()));
    std::size_t taken = 0;
    // A hole is a triangle and its neighbours; holes keep a triangle between them, though
    // what is left may hang together at points only, and fall into several pieces.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t t : order) {
        if (taken >= want)
            break;
        if (near[t])
            continue;
        std::vector<std::size_t> hole = neighbours(t);
        hole.push_back(t);
        // A hole is taken only if none of its triangles is in, or borders across an edge, an
        // earlier one; near marks both kinds.
        bool free = true;
        for (std::size_t h : hole)
            free = free && !near[h];
        if (!free)
            continue;
        for (std::size_t h : hole) {
            gone[h] = 1;
            taken++;
            near[h] = 1;
            for (std::size_t r : neighbours(h))
                near[r] = 1;
        }
    }
    std::vector<polygon> out;
    for (std::size_t t = 0; t < list.size(); t++)
        if (!gone[t])
            out.push_back(list[t]);
    return out;
}

std::vector<polygon> joined_lists(std::vector<polygon> a, const std::vector<polygon>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In the result, list[i] comes from triangle from[i] of the input, which lets a caller trace each
// one back. The turns are not recorded; comparing the winding with the source triangle shows them.
// flip_share must lie in 0 to 1.
mixed_list mixed_up(const std::vector<polygon>& list, std::mt19937_64& rng, double flip_share,
                    bool shuffle)
{
    mixed_list m;
    m.from.resize(list.size());
    std::iota(m.from.begin(), m.from.end(), 0);
    if (shuffle)
        std::shuffle(m.from.begin(), m.from.end(), rng);
    std::bernoulli_distribution flip(flip_share);
    for (std::size_t i : m.from) {
        polygon t = list[i];
        if (flip(rng))
            std::swap(t.v, t.w);
        // Rotating the corners by 0 to 2 places changes the starting point but not the winding:
        // two places turn (u, v, w) into (w, u, v).
        for (unsigned r = rng() % 3; r > 0; r--)
            t = {t.v, t.w, t.u};
        m.list.push_back(t);
    }
    return m;
}

// True if b is a with its corners rotated, so the starting corner does not matter.
bool same_winding(const polygon& a, const polygon& b)
{
    auto eq = [](const polygon& x, const polygon& y) {
        return same_point(x.u, y.u) && same_point(x.v, y.v) && same_point(x.w, y.w);
    };
    return eq(a, b) || eq(a, {b.v, b.w, b.u}) || eq(a, {b.w, b.u, b.v});
}

// Reverses b and then allows any rotation. A triangle with two equal corners, such as (p, p, q),
// matches itself both here and in same_winding.
bool opposite_winding(const polygon& a, const polygon& b)
{
    return same_winding(a, polygon{b.u, b.w, b.v});
}

} // namespace polywind
