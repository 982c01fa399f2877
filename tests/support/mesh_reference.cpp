#include "support/mesh_reference.h"

#include "support/walk_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace polywind {

namespace {

using u64 = std::uint64_t;

// The edge v shares with n, as v runs it: from the vertex behind v's last unshared one.
void shared_edge(const polygon& n, const polygon& v, vector edge[2])
{
    const vector ns[3] = {n.u, n.v, n.w}, vs[3] = {v.u, v.v, v.w};
    int vmatch = 0;
    for (int k = 0; k < 3; k++)
        if (!vm(vs[k], ns[0]) && !vm(vs[k], ns[1]) && !vm(vs[k], ns[2]))
            vmatch = k + 1;
    edge[0] = vs[vmatch % 3];
    edge[1] = vs[(vmatch + 1) % 3];
}

// The walk as it stands, confined to one piece: its neighbours are all in it.
struct walker {
    std::vector<polygon>& list;
    const std::vector<std::vector<u64>>& next;
    std::vector<char>& normed;
    std::vector<std::uint8_t>& flipped;
    piece_report& piece;
    bool stop = false;

    void norm(u64 ao, u64 given)
    {
        bool flip = false;
        if (ao != given && flips_visiting(list[ao], list[given])) {
            flip = true;
            list[ao] = flip_poly(list[ao]);
            piece.flips++;
            if (!normed[ao])
                flipped[ao] = 1;
        }
        if (normed[ao]) {
            if (flip) {
                conflict_report c;
                c.at = ao;
                c.from = given;
                shared_edge(list[ao], list[given], c.edge);
                piece.conflict = c;
                piece.orientable = false;
                stop = true;
            }
            return;
        }
        normed[ao] = 1;
        for (u64 j : next[ao]) {
            norm(j, ao);
            if (stop)
                return;
        }
    }
};

// The shortest chain of neighbours from at, taken as wound in start, back to at wound the
// other way, each triangle wound to agree with the one before it. Empty when there is none.
std::vector<u64> odd_loop(std::span<const polygon> list, const std::vector<std::vector<u64>>& next,
                          u64 at, int start)
{
    auto state = [](u64 t, int s) { return 2 * t + u64(s); };
    std::vector<u64> parent(2 * list.size(), ~u64(0));
    std::deque<u64> queue{state(at, start)};
    parent[state(at, start)] = state(at, start);
    u64 goal = state(at, 1 - start);
    while (!queue.empty() && parent[goal] == ~u64(0)) {
        u64 here = queue.front();
        queue.pop_front();
        u64 a = here / 2;
        polygon pa = here % 2 ? flip_poly(list[a]) : list[a];
        for (u64 b : next[a]) {
            u64 there = state(b, flips_visiting(list[b], pa) ? 1 : 0);
            if (parent[there] == ~u64(0)) {
                parent[there] = here;
                queue.push_back(there);
            }
        }
    }
    std::vector<u64> loop;
    if (parent[goal] == ~u64(0))
        return loop;
    for (u64 s = parent[goal]; s != state(at, start); s = parent[s])
        loop.push_back(s / 2);
    loop.push_back(at);
    std::reverse(loop.begin(), loop.end());
    return loop;
}

// a * b * c exactly: 72 bits fit the 113 of quadruple precision.
__float128 product(float a, float b, float c)
{
    return __float128(a) * __float128(b) * __float128(c);
}

struct neumaier {
    __float128 sum = 0, lost = 0;
    void add(__float128 x)
    {
        __float128 t = sum + x;
        lost += fabsq_(sum) >= fabsq_(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    static __float128 fabsq_(__float128 x) { return x < 0 ? -x : x; }
};

struct edge_ref {
    u64 triangle;
    std::uint8_t corner;
    vector p, q;
};

// Two ends are one point when vm says so, or when they are one corner of one triangle: a NaN
// point equals nothing, but the two edges at its corner still meet there.
bool same_end(const edge_ref& a, int i, const edge_ref& b, int j)
{
    const vector x = i ? a.q : a.p, y = j ? b.q : b.p;
    return vm(x, y) || (a.triangle == b.triangle && (a.corner + i) % 3 == (b.corner + j) % 3);
}

bool same_edge(const edge_ref& a, const edge_ref& b)
{
    return (same_end(a, 0, b, 0) && same_end(a, 1, b, 1)) ||
           (same_end(a, 0, b, 1) && same_end(a, 1, b, 0));
}

// The walks, edges and volumes of a list taken whole, every triangle in it.
mesh_report walks_of(std::span<const polygon> input)
{
    const u64 n = input.size();
    mesh_report r;
    r.triangles = n;
    r.piece_of.assign(n, 0);
    r.flipped.assign(n, 0);

    std::vector<std::vector<u64>> next(n);
    for (u64 a = 0; a < n; a++)
        for (u64 b = a + 1; b < n; b++)
            if (matched(input[a], input[b]) == 2) {
                next[a].push_back(b);
                next[b].push_back(a);
            }

    std::vector<polygon> list(input.begin(), input.end());
    std::vector<char> seen(n, 0), normed(n, 0);
    for (u64 first = 0; first < n; first++) {
        if (seen[first])
            continue;
        piece_report piece;
        piece.first = first;
        std::vector<u64> members{first}, todo{first};
        seen[first] = 1;
        while (!todo.empty()) {
            u64 a = todo.back();
            todo.pop_back();
            for (u64 b : next[a])
                if (!seen[b]) {
                    seen[b] = 1;
                    members.push_back(b);
                    todo.push_back(b);
                }
        }
        std::sort(members.begin(), members.end());
        piece.triangles = members.size();
        for (u64 t : members)
            r.piece_of[t] = std::uint32_t(r.pieces.size());
        walker w{list, next, normed, r.flipped, piece};
        w.norm(first, first);
        if (piece.conflict) {
            conflict_report& c = *piece.conflict;
            for (int start = 0; start < 2 && c.loop.empty(); start++)
                c.loop = odd_loop(input, next, c.at, start);
            if (c.loop.empty())
                c.loop = {std::min(c.at, c.from), std::max(c.at, c.from)};
        }
        r.pieces.push_back(piece);
    }

    std::vector<edge_ref> edges;
    for (u64 t = 0; t < n; t++) {
        const vector c[3] = {input[t].u, input[t].v, input[t].w};
        for (int k = 0; k < 3; k++)
            if (!vm(c[k], c[(k + 1) % 3]))
                edges.push_back({t, std::uint8_t(k), c[k], c[(k + 1) % 3]});
    }
    for (std::size_t i = 0; i < edges.size(); i++) {
        std::vector<u64> holders;
        bool later = false;
        for (std::size_t j = 0; j < edges.size(); j++)
            if (j == i || same_edge(edges[i], edges[j])) { // a NaN point equals nothing
                later |= j < i;
                holders.push_back(edges[j].triangle);
            }
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        if (holders.size() == 1 && !later) {
            r.boundary.push_back({edges[i].triangle, edges[i].corner});
            r.pieces[r.piece_of[edges[i].triangle]].boundary_edges++;
        }
        if (holders.size() >= 3 && !later)
            r.crowded_edges.push_back({{edges[i].p, edges[i].q}, holders});
    }
    // By their triangles; edges with the same triangles (copies share all three) by the bits of
    // their points, as the first of those triangles runs them.
    std::sort(r.crowded_edges.begin(), r.crowded_edges.end(),
              [](const crowded_edge& x, const crowded_edge& y) {
                  if (x.triangles != y.triangles)
                      return x.triangles < y.triangles;
                  return std::memcmp(x.edge, y.edge, sizeof x.edge) < 0;
              });

    for (u64 t = 0; t < n; t++) {
        const polygon& p = input[t];
        if (vm(p.u, p.v) || vm(p.v, p.w) || vm(p.u, p.w))
            r.repeated_points.push_back(t);
        if (!finite(p))
            r.not_finite.push_back(t);
    }

    for (piece_report& piece : r.pieces) {
        piece.closed = piece.boundary_edges == 0;
        if (!piece.closed || !piece.orientable)
            continue;
        // From the piece's first point, as the check measures it: the same for a surface whose
        // every edge runs both ways, and the terms stay small.
        neumaier sum;
        const vector o = list[piece.first].u;
        auto triple = [&](vector u, vector v, vector w, int s) {
            sum.add(s * product(u.x, v.y, w.z));
            sum.add(-s * product(u.x, v.z, w.y));
            sum.add(-s * product(u.y, v.x, w.z));
            sum.add(s * product(u.y, v.z, w.x));
            sum.add(s * product(u.z, v.x, w.y));
            sum.add(-s * product(u.z, v.y, w.x));
        };
        for (u64 t = piece.first; t < n; t++) {
            if (r.pieces[r.piece_of[t]].first != piece.first)
                continue;
            const polygon& p = list[t];
            triple(p.u, p.v, p.w, 1);
            triple(p.v, p.w, o, -1);
            triple(p.u, p.w, o, 1);
            triple(p.u, p.v, o, -1);
        }
        piece.volume = double((sum.sum + sum.lost) / 6);
    }

    // Three or more triangles on one edge make no surface whatever their windings.
    bool conflict = !r.crowded_edges.empty(), flips = false;
    for (const piece_report& piece : r.pieces) {
        conflict |= !piece.orientable;
        flips |= piece.flips > 0;
    }
    r.result = conflict ? verdict::conflict : flips ? verdict::fixable : verdict::consistent;
    return r;
}

} // namespace

bool same_points(const polygon& a, const polygon& b)
{
    const vector pa[3] = {a.u, a.v, a.w}, pb[3] = {b.u, b.v, b.w};
    auto in = [](const vector& p, const vector* q) {
        return vm(p, q[0]) || vm(p, q[1]) || vm(p, q[2]);
    };
    for (int k = 0; k < 3; k++)
        if (!in(pa[k], pb) || !in(pb[k], pa))
            return false;
    return true;
}

mesh_report reference_check(std::span<const polygon> input)
{
    // A triangle with a repeated point, or with the points of an earlier one, takes no part:
    // the walks are those of the rest.
    const u64 n = input.size();
    std::vector<u64> plain;
    std::vector<duplicate_face> copies;
    std::vector<std::uint64_t> degenerate;
    for (u64 t = 0; t < n; t++) {
        const polygon& p = input[t];
        if (vm(p.u, p.v) || vm(p.v, p.w) || vm(p.u, p.w)) {
            degenerate.push_back(t);
            continue;
        }
        bool copy = false;
        for (u64 o : plain)
            if (same_points(input[o], p)) {
                // The same winding: p's second point follows its first in o's order.
                const vector q[3] = {input[o].u, input[o].v, input[o].w};
                int k = vm(p.u, q[0]) ? 0 : vm(p.u, q[1]) ? 1 : 2;
                copies.push_back({o, t, bool(vm(p.v, q[(k + 1) % 3]))});
                copy = true;
                break;
            }
        if (!copy)
            plain.push_back(t);
    }
    std::vector<polygon> kept;
    for (u64 t : plain)
        kept.push_back(input[t]);
    mesh_report w = walks_of(kept);
    mesh_report r = w;
    r.triangles = n;
    for (piece_report& p : r.pieces) {
        p.first = plain[p.first];
        if (p.conflict) {
            p.conflict->at = plain[p.conflict->at];
            p.conflict->from = plain[p.conflict->from];
            for (std::uint64_t& t : p.conflict->loop)
                t = plain[t];
        }
    }
    for (crowded_edge& e : r.crowded_edges)
        for (std::uint64_t& t : e.triangles)
            t = plain[t];
    r.piece_of.assign(n, no_piece);
    r.flipped.assign(n, 0);
    for (std::size_t i = 0; i < plain.size(); i++) {
        r.piece_of[plain[i]] = w.piece_of[i];
        r.flipped[plain[i]] = w.flipped[i];
    }
    for (const duplicate_face& d : copies) {
        r.piece_of[d.copy] = r.piece_of[d.original];
        r.flipped[d.copy] = r.flipped[d.original] ^ (d.same_winding ? 0 : 1);
        r.pieces[r.piece_of[d.copy]].triangles++;
    }
    r.duplicates = copies;
    r.repeated_points = degenerate;
    r.not_finite.clear();
    for (u64 t = 0; t < n; t++)
        if (!finite(input[t]))
            r.not_finite.push_back(t);
    return r;
}

} // namespace polywind
