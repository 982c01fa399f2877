// Orientation matching: the depth-first walk over shared edges from polygon 1.
//
// The walk's order is the tool's contract and stays sequential. What it needs is computed
// before it, in parallel: an id for every vertex slot (equal points share one), the polygons
// at each vertex, and for each polygon its neighbours with the outcome of the winding test for
// the four flip states of the pair. The walk then runs on that compact table and one byte per
// polygon, laid out by where the polygons lie in space so that the walk's steps stay close in
// memory, and the flips reach polylist after it. A polygon whose neighbours the table cannot
// hold (on an edge of three or more, or at a point some polygon holds twice) is scanned from
// the vertex index when the walk comes to it.
#include "polywind.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

int vm(vector a, vector b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

int matched(long a, long b)
{
    const polygon& p = polylist[a];
    const polygon& q = polylist[b];
    const vector ps[3] = {p.u, p.v, p.w}, qs[3] = {q.u, q.v, q.w};
    int count = 0;
    for (const vector& x : ps)
        for (const vector& y : qs)
            count += vm(x, y);
    return count;
}

namespace {

using u32 = std::uint32_t;
const u32 none = 0xffffffff;

// Lists up to this many polygons are handled on the calling thread alone.
const long small_list = 4096;

// Runs job(0) .. job(tasks - 1) on up to `workers` threads, or on this one for a small list.
template <class F> void run_tasks(std::size_t tasks, bool small, const F& job)
{
    run_parallel(tasks, small ? 1 : workers, job);
}

// Runs job(lo, hi) over 0 .. total - 1 in ranges of grain.
template <class F> void run_ranges(std::size_t total, std::size_t grain, bool small, const F& job)
{
    run_tasks((total + grain - 1) / grain, small,
              [&](std::size_t t) { job(t * grain, std::min(total, (t + 1) * grain)); });
}

const vector& vertex_at(const polygon& p, u32 k)
{
    return k == 0 ? p.u : k == 1 ? p.v : p.w;
}

// A vertex as the bits of its coordinates, 0 and -0 as one. A NaN equals nothing, not even
// itself: such a vertex has x = nan_mark, the bits of -0, which no other key holds, and is
// never looked up.
struct vertex_key {
    u32 x, y, z;
    bool operator==(const vertex_key&) const = default;
};
const u32 nan_mark = 0x80000000;

u32 coordinate_key(float c)
{
    u32 b;
    std::memcpy(&b, &c, 4);
    return c == 0 ? 0 : b;
}

vertex_key key_of_slot(u32 s)
{
    const vector& v = vertex_at(polylist[s / 3], s % 3);
    if (v.x != v.x || v.y != v.y || v.z != v.z)
        return {nan_mark, 0, 0};
    return {coordinate_key(v.x), coordinate_key(v.y), coordinate_key(v.z)};
}

std::uint64_t hash_of(const vertex_key& k)
{
    std::uint64_t h = (std::uint64_t{k.x} << 32 | k.y) * 0x9e3779b97f4a7c15u;
    h ^= (h >> 29) + k.z * 0xc2b2ae3d27d4eb4fu;
    h *= 0xbf58476d1ce4e5b9u;
    return h ^ h >> 31;
}

// Vertex ids and the polygons at each vertex.
struct vertex_index {
    block<u32> ids;        // per slot (3 a polygon): its vertex, 0 .. vertex_count - 1
    block<u32> star_start; // per vertex: where its slots begin in star
    block<u32> star;       // the slots of each vertex, in list order, as 3 * place + k
    u32 vertex_count = 0;
    // The polygons that hold one vertex twice or more, as slot 3 * place, ascending by that
    // vertex and then in list order; degenerate_vertex holds the vertex of each entry.
    std::vector<u32> degenerate_vertex, degenerate;
};

// Slots are spread over buckets by the top bits of their hash, in list order, each with its
// key beside it, so that a bucket never goes back to polylist; each bucket then gives ids to its
// own points and sorts its slots by id, which lays out the stars. A slot is known by the place of
// its polygon in the walk's table (see table_order), so that the polygons at a point, which lie
// close together, are close in ids and in the table as well.
void index_vertices(vertex_index& ix, const u32* place, const u32* order, bool small)
{
    const u32 slots = static_cast<u32>(polycount * 3);
    // At most about 8192 slots a bucket: its table stays in the core's own cache, and the
    // scatter below writes to few enough places at once that their lines stay there too.
    unsigned bucket_bits = 0;
    while (bucket_bits < 20 && (std::size_t{8192} << bucket_bits) < slots)
        bucket_bits++;
    const u32 buckets = u32{1} << bucket_bits;
    auto bucket_of = [&](const vertex_key& k) {
        return static_cast<u32>(hash_of(k) >> 40) & (buckets - 1);
    };

    const u32 ranges = std::min<u32>(256, slots / 65536 + 1);
    auto range_start = [&](u32 r) { return static_cast<u32>(std::uint64_t{slots} * r / ranges); };
    std::vector<u32> at(std::size_t{ranges} * buckets, 0);
    run_tasks(ranges, small, [&](std::size_t r) {
        u32* count = &at[r * buckets];
        for (u32 s = range_start(r), end = range_start(r + 1); s < end; s++)
            count[bucket_of(key_of_slot(s))]++;
    });
    std::vector<u32> bucket_start(buckets + 1);
    u32 total = 0;
    for (u32 b = 0; b < buckets; b++) {
        bucket_start[b] = total;
        for (u32 r = 0; r < ranges; r++) {
            u32 count = at[std::size_t{r} * buckets + b];
            at[std::size_t{r} * buckets + b] = total;
            total += count;
        }
    }
    bucket_start[buckets] = total;
    block<vertex_key> keys = uninitialized<vertex_key>(slots);
    ix.star = uninitialized<u32>(slots);
    run_tasks(ranges, small, [&](std::size_t r) {
        u32* next = &at[r * buckets];
        for (u32 s = range_start(r), end = range_start(r + 1); s < end; s++) {
            const vertex_key k = key_of_slot(s);
            const u32 i = next[bucket_of(k)]++;
            keys[i] = k;
            ix.star[i] = 3 * place[s / 3] + s % 3;
        }
    });

    // Within a bucket, first the id of each slot (local, from 0), then its slots placed by id,
    // ascending within each id as they came in list order, with a mark where each id's slots
    // begin (a byte a slot, where the ids themselves would take four while the keys are still
    // held), so that ids, which is indexed by slot and so reached at random, is written once, at
    // the end, when the buckets' ids are known.
    std::vector<u32> distinct(buckets + 1);
    block<std::uint8_t> first_of_id = uninitialized<std::uint8_t>(slots);
    run_ranges(buckets, 4, small, [&](std::size_t first_bucket, std::size_t end_bucket) {
        std::vector<u32> table, local, uses, came;
        for (std::size_t b = first_bucket; b < end_bucket; b++) {
            const u32 lo = bucket_start[b], n = bucket_start[b + 1] - lo;
            const vertex_key* k = &keys[lo];
            came.assign(&ix.star[lo], &ix.star[lo + n]);
            std::size_t size = 16; // at most half full: a bucket has no more points than slots
            while (size < 2 * std::size_t{n})
                size *= 2;
            table.assign(size, none); // the first slot of each point, by its place in the bucket
            local.resize(n);
            uses.clear();
            for (u32 i = 0; i < n; i++) {
                u32 id = none;
                if (k[i].x != nan_mark) {
                    std::size_t h = hash_of(k[i]) & (size - 1);
                    for (; table[h] != none; h = (h + 1) & (size - 1))
                        if (k[table[h]] == k[i]) {
                            id = local[table[h]];
                            break;
                        }
                    if (id == none)
                        table[h] = i;
                }
                if (id == none) {
                    id = static_cast<u32>(uses.size());
                    uses.push_back(0);
                }
                local[i] = id;
                uses[id]++;
            }
            std::fill_n(&first_of_id[lo], n, std::uint8_t{0});
            u32 offset = lo; // uses becomes where each id's slots begin in star
            for (u32& u : uses) {
                first_of_id[offset] = 1;
                offset += std::exchange(u, offset);
            }
            for (u32 i = 0; i < n; i++) {
                const u32 at = uses[local[i]]++;
                ix.star[at] = came[i];
            }
            distinct[b] = static_cast<u32>(uses.size());
        }
    });
    keys.reset();
    u32 vertex_base = 0;
    for (u32 b = 0; b <= buckets; b++)
        vertex_base += std::exchange(distinct[b], vertex_base);
    ix.vertex_count = distinct[buckets];
    ix.ids = uninitialized<u32>(slots);
    ix.star_start = uninitialized<u32>(std::size_t{ix.vertex_count} + 1);
    ix.star_start[ix.vertex_count] = slots;
    run_tasks(buckets, small, [&](std::size_t b) {
        u32 next_id = distinct[b]; // a bucket's first slot always begins an id
        for (u32 i = bucket_start[b]; i < bucket_start[b + 1]; i++) {
            if (i + 8 < bucket_start[b + 1])
                __builtin_prefetch(&ix.ids[ix.star[i + 8]], 1);
            if (first_of_id[i])
                ix.star_start[next_id++] = i;
            ix.ids[ix.star[i]] = next_id - 1;
        }
    });
    first_of_id.reset();

    std::vector<std::pair<u32, u32>> degenerate; // vertex and polygon
    for (u32 t = 0; t < polycount; t++) {
        const u32* id = &ix.ids[3 * t];
        if (id[0] == id[1] || id[0] == id[2])
            degenerate.push_back({id[0], order[t]});
        else if (id[1] == id[2])
            degenerate.push_back({id[1], order[t]});
    }
    std::sort(degenerate.begin(), degenerate.end());
    for (const auto& [v, a] : degenerate) {
        ix.degenerate_vertex.push_back(v);
        ix.degenerate.push_back(3 * place[a]);
    }
}

// How many of the nine pairings of two polygons hold the same vertex.
int count_pairs(const u32* a, const u32* b)
{
    int count = 0;
    for (int k = 0; k < 3; k++)
        count += (a[k] == b[0]) + (a[k] == b[1]) + (a[k] == b[2]);
    return count;
}

// For p as it stands and flipped: the vertex after the last slot whose vertex q lacks. That
// slot holds p's unshared vertex, and the edge it shares with q starts at the vertex after it.
void after_unshared(const u32* p, const u32* q, u32 after[2])
{
    static const int order[2][3] = {{0, 1, 2}, {0, 2, 1}};
    bool lacks[3];
    for (int k = 0; k < 3; k++)
        lacks[k] = p[k] != q[0] && p[k] != q[1] && p[k] != q[2];
    for (int f = 0; f < 2; f++) {
        int last = -1;
        for (int i = 0; i < 3; i++)
            if (lacks[order[f][i]])
                last = i;
        assert(last >= 0); // two polygons with exactly two equal pairings both have one
        after[f] = p[order[f][(last + 1) % 3]];
    }
}

// Whether visiting ao from given flips ao, for the four flip states: bit (ao flipped) +
// 2 * (given flipped), from after_unshared of ao against given (n) and of given against ao
// (v). Two edges that start at one point run the same way.
unsigned winding_of(const u32 n[2], const u32 v[2])
{
    unsigned bits = 0;
    for (unsigned state = 0; state < 4; state++)
        bits |= unsigned{n[state & 1] == v[state >> 1]} << state;
    return bits;
}

unsigned winding_bits(const u32* ao, const u32* given)
{
    u32 n[2], v[2];
    after_unshared(ao, given, n);
    after_unshared(given, ao, v);
    return winding_of(n, v);
}

// The neighbours of one polygon, found in ascending order by merging ascending runs of slots:
// for each pair of its slots, the polygons holding both points (taken from the smaller of the
// two stars), or all those at the point when the pair holds one point twice; and the
// polygons that hold one of its points twice. Among those, a neighbour is one with exactly two
// equal pairings.
struct scan {
    struct run {
        const u32* at;
        const u32* end;
        u32 other; // a vertex every polygon taken must hold as well, or none
    };
    run runs[6];
    int run_count;
};

scan start_scan(const vertex_index& ix, u32 a)
{
    scan sc{};
    const u32* id = &ix.ids[3 * a];
    auto star = [&](u32 v, u32 other) {
        sc.runs[sc.run_count++] = {&ix.star[ix.star_start[v]], &ix.star[ix.star_start[v + 1]],
                                   other};
    };
    auto star_size = [&](u32 v) { return ix.star_start[v + 1] - ix.star_start[v]; };
    for (int k = 0; k < 3; k++) {
        const u32 p = id[k], q = id[(k + 1) % 3];
        if (p == q)
            star(p, none);
        else if (star_size(p) <= star_size(q))
            star(p, q);
        else
            star(q, p);
    }
    if (!ix.degenerate.empty())
        for (int k = 0; k < 3; k++) {
            if ((k > 0 && id[k] == id[0]) || (k > 1 && id[k] == id[1]))
                continue;
            auto [lo, hi] =
                std::equal_range(ix.degenerate_vertex.begin(), ix.degenerate_vertex.end(), id[k]);
            if (lo != hi)
                sc.runs[sc.run_count++] = {&ix.degenerate[lo - ix.degenerate_vertex.begin()],
                                           &ix.degenerate[hi - ix.degenerate_vertex.begin()], none};
        }
    return sc;
}

// The first neighbour of a after the polygon after in list order (none: the first of all), or
// none when there is no more; all three as places. The runs are in list order, so resuming
// costs a search in each; an open visit keeps only the last neighbour it was given.
u32 next_neighbour(const vertex_index& ix, const u32* order, u32 a, u32 after)
{
    scan sc = start_scan(ix, a);
    if (after != none)
        for (int r = 0; r < sc.run_count; r++)
            sc.runs[r].at = std::upper_bound(sc.runs[r].at, sc.runs[r].end, order[after],
                                             [&](u32 b, u32 slot) { return b < order[slot / 3]; });
    const u32* own = &ix.ids[3 * a];
    for (;;) {
        u32 best = none;
        for (int r = 0; r < sc.run_count; r++) {
            scan::run& run = sc.runs[r];
            if (run.other != none)
                while (run.at != run.end) {
                    const u32* id = &ix.ids[*run.at / 3 * 3];
                    if (id[0] == run.other || id[1] == run.other || id[2] == run.other)
                        break;
                    run.at++;
                }
            if (run.at != run.end && (best == none || order[*run.at / 3] < order[best]))
                best = *run.at / 3;
        }
        if (best == none)
            return none;
        for (int r = 0; r < sc.run_count; r++)
            while (sc.runs[r].at != sc.runs[r].end && *sc.runs[r].at / 3 == best)
                sc.runs[r].at++;
        if (best != a && count_pairs(own, &ix.ids[3 * best]) == 2)
            return best;
    }
}

// The links of one polygon: its neighbours and for each the winding bits of visiting it from
// this polygon. While the table is built, entry k is the polygon across edge k, from slot k to
// slot k + 1; then the entries are sorted descending, and the walk takes them from the end.
struct links {
    u32 next[3];
    std::uint8_t bits[3];
    std::uint8_t count;
};

enum : std::uint8_t { settled = 1, flipped = 2, scanned_late = 4 };

// The bits of q (below 2^10) moved to every third place: bit i to bit 3 i.
u32 spread(u32 q)
{
    q = (q | q << 16) & 0x030000ff;
    q = (q | q << 8) & 0x0300f00f;
    q = (q | q << 4) & 0x030c30c3;
    return (q | q << 2) & 0x09249249;
}

// The layout of the walk's table, as order (the polygon at each place): by the cell of a polygon's
// first point on a grid over the mesh, cells along a Z-curve, list order within a cell. The walk
// steps from neighbour to neighbour; on a shuffled list those lie anywhere in list order, here
// mostly in nearby cache lines. The walk's order and result do not depend on the layout.
block<u32> table_order(bool small)
{
    const u32 count = static_cast<u32>(polycount);
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t grain = 65536;
    struct box {
        double lo[3], hi[3];
    };
    std::vector<box> boxes((count + grain - 1) / grain, {{inf, inf, inf}, {-inf, -inf, -inf}});
    auto coordinates = [](u32 a, double c[3]) {
        const vector& u = polylist[a].u;
        c[0] = u.x, c[1] = u.y, c[2] = u.z;
    };
    run_ranges(count, grain, small, [&](std::size_t lo, std::size_t hi) {
        box& b = boxes[lo / grain];
        for (std::size_t a = lo; a < hi; a++) {
            double c[3];
            coordinates(static_cast<u32>(a), c);
            for (int d = 0; d < 3; d++)
                if (std::isfinite(c[d])) {
                    b.lo[d] = std::min(b.lo[d], c[d]);
                    b.hi[d] = std::max(b.hi[d], c[d]);
                }
        }
    });
    box all = {{inf, inf, inf}, {-inf, -inf, -inf}};
    for (const box& b : boxes)
        for (int d = 0; d < 3; d++) {
            all.lo[d] = std::min(all.lo[d], b.lo[d]);
            all.hi[d] = std::max(all.hi[d], b.hi[d]);
        }
    int bits = 1; // about four polygons a cell, at most 2^21 cells
    while (bits < 7 && (std::uint64_t{4} << (3 * bits)) < count)
        bits++;
    const u32 side = u32{1} << bits;
    double scale[3]; // 0 on an axis without two distinct finite values: all in cell 0 there
    for (int d = 0; d < 3; d++)
        scale[d] = all.hi[d] > all.lo[d] ? side / (all.hi[d] - all.lo[d]) : 0;
    auto cell = uninitialized<u32>(count);
    run_ranges(count, 4096, small, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++) {
            double c[3];
            coordinates(static_cast<u32>(a), c);
            u32 key = 0;
            for (int d = 0; d < 3; d++) {
                u32 q = 0;
                if (scale[d] > 0 && std::isfinite(c[d]))
                    q = std::min(side - 1, static_cast<u32>((c[d] - all.lo[d]) * scale[d]));
                key |= spread(q) << d;
            }
            cell[a] = key;
        }
    });
    std::vector<u32> start((std::size_t{1} << (3 * bits)) + 1, 0);
    for (u32 a = 0; a < count; a++)
        start[cell[a] + 1]++;
    for (std::size_t k = 1; k < start.size(); k++)
        start[k] += start[k - 1];
    auto order = uninitialized<u32>(count);
    for (u32 a = 0; a < count; a++)
        order[start[cell[a]]++] = a;
    return order;
}

// Every edge is looked at from its lower vertex id: the polygons at a vertex are gathered with
// the edges that leave it upward, and the two polygons of an upward edge that no other polygon
// holds are linked when they are neighbours. All other neighbours are found late, so every
// polygon of an edge held three times or more, and every polygon at a point that some polygon
// holds twice, is scanned when the walk comes to it. The table is laid out by place: order[t]
// is the polygon at t, and the links, like the vertex index, name places.
void link_polygons(const vertex_index& ix, const u32* order, links* link, std::uint8_t* state,
                   bool small)
{
    const u32* ids = ix.ids.get();
    run_ranges(polycount, 4096, small, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            link[a] = {{none, none, none}, {0, 0, 0}, 0};
    });
    auto late = [&](u32 t) {
        std::atomic_ref<std::uint8_t>(state[t]).fetch_or(scanned_late, std::memory_order_relaxed);
    };
    run_ranges(ix.vertex_count, 4096, small, [&](std::size_t lo, std::size_t hi) {
        // An edge that leaves p upward, as one polygon holds it, with that polygon's vertex off
        // the edge, so that pairing needs nothing more from ids.
        struct edge_end {
            u32 other, third, polygon;
            std::uint8_t edge, from_p; // from_p: the edge runs from p to other in the polygon
        };
        edge_end common[32]; // most stars are short; a longer one takes the vector
        std::vector<edge_end> longer;
        const u32 last = ix.star_start[hi]; // stars are short: fetch ahead across them
        for (u32 p = static_cast<u32>(lo); p < hi; p++) {
            const u32 first = ix.star_start[p], end = ix.star_start[p + 1];
            edge_end* group = common;
            if (2 * (end - first) > std::size(common)) {
                longer.resize(2 * (end - first));
                group = longer.data();
            }
            std::size_t size = 0;
            bool twice = false;
            for (u32 i = first; i < end; i++) {
                if (i + 16 < last) {
                    __builtin_prefetch(&ids[ix.star[i + 16] / 3 * 3]);
                    __builtin_prefetch(&link[ix.star[i + 16] / 3], 1);
                }
                const u32 a = ix.star[i] / 3, k = ix.star[i] % 3;
                const u32 after = ids[3 * a + (k + 1) % 3], before = ids[3 * a + (k + 2) % 3];
                twice |= after == p || before == p;
                if (after > p)
                    group[size++] = {after, before, a, static_cast<std::uint8_t>(k), 1};
                if (before > p)
                    group[size++] = {before, after, a, static_cast<std::uint8_t>((k + 2) % 3), 0};
            }
            if (twice) {
                for (u32 i = first; i < end; i++)
                    late(ix.star[i] / 3);
                continue;
            }
            std::sort(group, group + size,
                      [](const edge_end& x, const edge_end& y) { return x.other < y.other; });
            for (std::size_t g = 0, h; g < size; g = h) {
                for (h = g + 1; h < size && group[h].other == group[g].other;)
                    h++;
                const edge_end &x = group[g], &y = group[g + 1];
                if (h - g == 2 && x.polygon != y.polygon) {
                    // Neither holds p twice, nor other (its two edges would both be here), so
                    // they are neighbours unless their third vertices agree. Flipped alike, the
                    // one needs flipping for the other when the edge runs the same way in both.
                    if (x.third != y.third) {
                        const std::uint8_t bits = x.from_p == y.from_p ? 0b1001 : 0b0110;
                        links &lx = link[x.polygon], &ly = link[y.polygon];
                        lx.next[x.edge] = y.polygon;
                        lx.bits[x.edge] = bits;
                        ly.next[y.edge] = x.polygon;
                        ly.bits[y.edge] = bits;
                    }
                } else if (h - g > 1) {
                    for (std::size_t e = g; e < h; e++)
                        late(group[e].polygon);
                }
            }
        }
    });
    // Each polygon's links in descending order of the polygons they name.
    run_ranges(polycount, 4096, small, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++) {
            links& l = link[a];
            links sorted{{none, none, none}, {0, 0, 0}, 0};
            for (int k = 0; k < 3; k++) {
                if (l.next[k] == none)
                    continue;
                int at = sorted.count++;
                for (; at > 0 && order[sorted.next[at - 1]] < order[l.next[k]]; at--) {
                    sorted.next[at] = sorted.next[at - 1];
                    sorted.bits[at] = sorted.bits[at - 1];
                }
                sorted.next[at] = l.next[k];
                sorted.bits[at] = l.bits[k];
            }
            l = sorted;
        }
    });
}

// The walk's report lines go out through a buffer of its own.
struct report_buffer {
    static const std::size_t room = 65536; // and a line more
    static constexpr char tail[] = " got flipped.\n";
    const sink& report;
    std::unique_ptr<char[]> text{new char[room + 16 + sizeof tail]};
    std::size_t size = 0;
    bool failed = false;
    explicit report_buffer(const sink& to) : report(to) {}
    void add(u32 number)
    {
        char* end = std::to_chars(&text[size], &text[size + 16], number).ptr;
        std::memcpy(end, tail, sizeof tail - 1);
        size = end + sizeof tail - 1 - text.get();
        if (size >= room)
            flush();
    }
    void flush()
    {
        if (!failed && size > 0 && !report(text.get(), size))
            failed = true;
        size = 0;
    }
};

} // namespace

fault normalize(const sink& report)
{
    if (polycount <= 0)
        return fault::none;
    if (polycount > (none - 1) / 3)
        throw std::bad_alloc(); // slots are counted in 32 bits
    const u32 count = static_cast<u32>(polycount);
    const bool small = polycount <= small_list;

    // From here on a polygon is known by its place in the walk's table (see table_order).
    const block<u32> order = table_order(small);
    auto place = uninitialized<u32>(count);
    run_ranges(count, 4096, small, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t t = lo; t < hi; t++)
            place[order[t]] = static_cast<u32>(t);
    });
    vertex_index ix;
    index_vertices(ix, place.get(), order.get(), small);
    auto state = uninitialized<std::uint8_t>(count);
    std::memset(state.get(), 0, count);
    auto link = uninitialized<links>(count);
    link_polygons(ix, order.get(), link.get(), state.get(), small);

    // The walk: a stack of open visits, each the polygon scanning, which holds its place in its
    // own links; for the polygons scanned late, the last neighbour given stacks up beside it.
    std::vector<u32> stack, late;
    report_buffer out(report);
    auto open = [&](u32 a) {
        state[a] |= settled;
        stack.push_back(a);
        if (state[a] & scanned_late)
            late.push_back(none);
        else // the neighbours are the next visits: their cache misses may as well overlap
            for (int k = 0; k < link[a].count; k++) {
                __builtin_prefetch(&link[link[a].next[k]]);
                __builtin_prefetch(&state[link[a].next[k]]);
            }
    };
    fault result = fault::none;
    open(place[0]);
    while (!stack.empty() && !out.failed) {
        const u32 a = stack.back();
        u32 j;
        unsigned bits;
        if (state[a] & scanned_late) {
            j = late.back() = next_neighbour(ix, order.get(), a, late.back());
            if (j == none) {
                late.pop_back();
                stack.pop_back();
                continue;
            }
            bits = winding_bits(&ix.ids[3 * j], &ix.ids[3 * a]);
        } else {
            links& l = link[a];
            if (l.count == 0) {
                stack.pop_back();
                continue;
            }
            l.count--;
            j = l.next[l.count];
            bits = l.bits[l.count];
        }
        const unsigned flip =
            bits >> ((state[j] & flipped ? 1 : 0) | (state[a] & flipped ? 2 : 0)) & 1;
        if (flip) {
            // The flip is made and told before the settled test: a conflict shows its own flip.
            state[j] ^= flipped;
            out.add(order[j] + 1);
        }
        if (state[j] & settled) {
            if (flip) {
                result = fault::conflict;
                break;
            }
            continue;
        }
        open(j);
    }
    out.flush();

    run_ranges(count, 4096, small, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            if (state[place[a]] & flipped)
                polylist[a] = flip_poly(polylist[a]);
    });
    return out.failed ? fault::write : result;
}
