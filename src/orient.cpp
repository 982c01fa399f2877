// Orientation matching: the depth-first walk over shared edges from polygon 1.
//
// The walk's order is the tool's contract and stays sequential. What it needs is computed
// before it, in parallel: an id for every vertex slot (equal points share one), the polygons
// at each vertex, and for each polygon its neighbours with the outcome of the winding test for
// the four flip states of the pair. The walk then runs on that compact table and one byte per
// polygon, laid out by where the polygons lie in space so that the walk's steps stay close in
// memory, and the flips reach the list after it. A polygon whose neighbours the table cannot
// hold (on an edge of three or more, or at a point some polygon holds twice) is scanned from
// the vertex index when the walk comes to it.
#include "memory.h"
#include "parallel.h"
#include "polywind.h"
#include "vertex_index.h"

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

int matched(polygon a, polygon b)
{
    const vector ps[3] = {a.u, a.v, a.w}, qs[3] = {b.u, b.v, b.w};
    int count = 0;
    for (const vector& x : ps)
        for (const vector& y : qs)
            count += vm(x, y);
    return count;
}

namespace {

// Lists up to this many polygons are handled on the calling thread alone.
const std::size_t small_list = 4096;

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
block<u32> table_order(std::span<const polygon> list, unsigned threads)
{
    const u32 count = static_cast<u32>(list.size());
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t grain = 65536;
    struct box {
        double lo[3], hi[3];
    };
    std::vector<box> boxes((count + grain - 1) / grain, {{inf, inf, inf}, {-inf, -inf, -inf}});
    auto coordinates = [&](u32 a, double c[3]) {
        const vector& u = list[a].u;
        c[0] = u.x, c[1] = u.y, c[2] = u.z;
    };
    run_ranges(count, grain, threads, [&](std::size_t lo, std::size_t hi) {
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
    run_ranges(count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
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
                   u32 count, unsigned threads)
{
    const u32* ids = ix.ids.get();
    run_ranges(count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            link[a] = {{none, none, none}, {0, 0, 0}, 0};
    });
    auto late = [&](u32 t) {
        std::atomic_ref<std::uint8_t>(state[t]).fetch_or(scanned_late, std::memory_order_relaxed);
    };
    run_ranges(ix.vertex_count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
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
    run_ranges(count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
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

fault normalize(std::span<polygon> list, const sink& report, unsigned threads)
{
    if (list.empty())
        return fault::none;
    if (list.size() > (none - 1) / 3)
        throw std::bad_alloc(); // slots are counted in 32 bits
    const u32 count = static_cast<u32>(list.size());
    if (threads == 0)
        threads = processors();
    if (count <= small_list)
        threads = 1;

    // From here on a polygon is known by its place in the walk's table (see table_order).
    const block<u32> order = table_order(list, threads);
    auto place = uninitialized<u32>(count);
    run_ranges(count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t t = lo; t < hi; t++)
            place[order[t]] = static_cast<u32>(t);
    });
    vertex_index ix;
    index_vertices(ix, list, place.get(), order.get(), threads);
    auto state = uninitialized<std::uint8_t>(count);
    std::memset(state.get(), 0, count);
    auto link = uninitialized<links>(count);
    link_polygons(ix, order.get(), link.get(), state.get(), count, threads);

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

    run_ranges(count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            if (state[place[a]] & flipped)
                list[a] = flip_poly(list[a]);
    });
    return out.failed ? fault::write : result;
}
