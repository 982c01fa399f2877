// The walk's tables and the walk itself.
#include "core/walk.h"

#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace polywind {

namespace {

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

} // namespace

unsigned winding_bits(const u32* ao, const u32* given)
{
    u32 n[2], v[2];
    after_unshared(ao, given, n);
    after_unshared(given, ao, v);
    return winding_of(n, v);
}

namespace {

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

// An edge that leaves vertex p upward, as one polygon holds it, with that polygon's vertex off
// the edge, so that pairing needs nothing more from ids.
struct edge_end {
    u32 other, third, polygon;
    std::uint8_t edge, from_p; // from_p: the edge runs from p to other in the polygon
};

// What one range of vertices found on crowded edges, put together after all ranges are done.
struct crowd_found {
    std::vector<crowd_entry> entries;
    std::vector<u32> starts;
    std::vector<std::pair<u32, u32>> slots; // edge numbers local to this range
};

// Every edge is looked at from its lower vertex id: the polygons at a vertex are gathered with
// the edges that leave it upward. Polygons that hold a point twice take no part: they are never
// neighbours across an edge (their counts with the polygons on it are three or more). Two
// polygons that are the only ones on an edge are linked when their third vertices differ; the
// polygons on an edge that three or more hold go into its crowded list and are late. The table
// is laid out by place, and the links, like the vertex index, name places.
void link_polygons(walk_table& t, unsigned threads)
{
    const vertex_index& ix = t.ix;
    const u32* ids = ix.ids.get();
    links* link = t.link.get();
    std::uint8_t* state = t.state.get();
    run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            link[a] = {{none, none, none}};
    });
    auto mark_late = [&](u32 a) {
        std::atomic_ref<std::uint8_t>(state[a]).fetch_or(late, std::memory_order_relaxed);
    };
    const std::size_t grain = 4096;
    std::vector<crowd_found> found((ix.vertex_count + grain - 1) / grain);
    run_ranges(ix.vertex_count, grain, threads, [&](std::size_t lo, std::size_t hi) {
        crowd_found& out = found[lo / grain];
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
            for (u32 i = first; i < end; i++) {
                if (i + 16 < last) {
                    __builtin_prefetch(&ids[ix.star[i + 16] / 3 * 3]);
                    __builtin_prefetch(&link[ix.star[i + 16] / 3], 1);
                }
                const u32 a = ix.star[i] / 3, k = ix.star[i] % 3;
                const u32 after = ids[3 * a + (k + 1) % 3], before = ids[3 * a + (k + 2) % 3];
                if (after == p || before == p || after == before)
                    continue; // a polygon that holds a point twice
                // Whether an edge leaves upward follows no pattern: each end is written, and
                // kept by moving on past it or not.
                group[size] = {after, before, a, static_cast<std::uint8_t>(k), 1};
                size += after > p;
                group[size] = {before, after, a, static_cast<std::uint8_t>((k + 2) % 3), 0};
                size += before > p;
            }
            // Stable, so that the polygons of one edge stay in list order, as the star has them.
            // Most groups are a dozen ends or fewer: there each end's place in the order is
            // counted from words of other and its place in the group, all distinct, with no
            // branch to guess, where moving ends back one by one would guess wrong at most steps.
            std::uint8_t sorted[std::size(common)];
            const bool counted = size <= 16;
            if (counted) {
                std::uint64_t key[16];
                for (std::size_t i = 0; i < size; i++)
                    key[i] = std::uint64_t{group[i].other} << 32 | i;
                for (std::size_t i = 0; i < size; i++) {
                    std::size_t below = 0;
                    for (std::size_t j = 0; j < size; j++)
                        below += key[j] < key[i];
                    sorted[below] = static_cast<std::uint8_t>(i);
                }
            } else if (size <= std::size(common)) {
                for (std::size_t i = 1; i < size; i++) {
                    const edge_end e = group[i];
                    std::size_t j = i;
                    for (; j > 0 && group[j - 1].other > e.other; j--)
                        group[j] = group[j - 1];
                    group[j] = e;
                }
            } else {
                std::stable_sort(group, group + size, [](const edge_end& x, const edge_end& y) {
                    return x.other < y.other;
                });
            }
            auto end_at = [&](std::size_t i) -> const edge_end& {
                return counted ? group[sorted[i]] : group[i];
            };
            for (std::size_t g = 0, h; g < size; g = h) {
                for (h = g + 1; h < size && end_at(h).other == end_at(g).other;)
                    h++;
                if (h - g == 2) {
                    // Flipped alike, the one needs flipping for the other when the edge runs
                    // the same way in both.
                    const edge_end &x = end_at(g), &y = end_at(g + 1);
                    if (x.third != y.third) {
                        const u32 same = x.from_p == y.from_p ? link_same : 0;
                        link[x.polygon].next[x.edge] = y.polygon | same;
                        link[y.polygon].next[y.edge] = x.polygon | same;
                    }
                } else if (h - g > 2) {
                    const u32 e = static_cast<u32>(out.starts.size());
                    out.starts.push_back(static_cast<u32>(out.entries.size()));
                    for (std::size_t i = g; i < h; i++) {
                        const edge_end& x = end_at(i);
                        out.entries.push_back({x.polygon, x.third, 0});
                        out.slots.push_back({3 * x.polygon + x.edge, e});
                        mark_late(x.polygon);
                    }
                }
            }
        }
    });
    for (crowd_found& f : found) {
        const u32 base = static_cast<u32>(t.crowd_start.size());
        const u32 at = static_cast<u32>(t.crowd.size());
        for (u32 s : f.starts)
            t.crowd_start.push_back(at + s);
        t.crowd.insert(t.crowd.end(), f.entries.begin(), f.entries.end());
        for (auto [slot, e] : f.slots)
            t.crowded_slot.push_back({slot, base + e});
    }
    t.crowd_start.push_back(static_cast<u32>(t.crowd.size()));
    std::sort(t.crowded_slot.begin(), t.crowded_slot.end());
    // The skips, from the back of each edge's list: the next entry with another third vertex.
    for (std::size_t e = 0; e + 1 < t.crowd_start.size(); e++) {
        const u32 lo = t.crowd_start[e], hi = t.crowd_start[e + 1];
        for (u32 i = hi; i-- > lo;)
            t.crowd[i].skip = i + 1 == hi                                ? hi
                              : t.crowd[i + 1].third != t.crowd[i].third ? i + 1
                                                                         : t.crowd[i + 1].skip;
    }
}

// Each polygon's links in descending list order of the polygons they name.
void sort_links(walk_table& t, unsigned threads)
{
    links* link = t.link.get();
    const u32* order = t.order.get();
    run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++) {
            links& l = link[a];
            links sorted{{none, none, none}};
            int size = 0;
            for (int k = 0; k < 3; k++) {
                if (l.next[k] == none)
                    continue;
                int at = size++;
                for (; at > 0 &&
                       order[link_place(sorted.next[at - 1])] < order[link_place(l.next[k])];
                     at--)
                    sorted.next[at] = sorted.next[at - 1];
                sorted.next[at] = l.next[k];
            }
            l = sorted;
        }
    });
}

// The lists of the points that some polygon holds twice (but not thrice): the polygons that
// hold it twice and those that hold it once, each in list order. The polygons holding it once
// are late, since such a point makes neighbours that share no edge.
void list_doubled_points(walk_table& t)
{
    const u32* ids = t.ix.ids.get();
    auto doubled_point = [&](const u32* id) {
        return id[0] == id[1] || id[0] == id[2] ? id[0] : id[1];
    };
    for (u32 a = 0; a < t.count; a++) {
        const u32* id = &ids[3 * a];
        if (holds_twice(id) && !(id[0] == id[1] && id[1] == id[2]))
            t.doubled.push_back(doubled_point(id));
    }
    if (t.doubled.empty())
        return;
    std::sort(t.doubled.begin(), t.doubled.end());
    t.doubled.erase(std::unique(t.doubled.begin(), t.doubled.end()), t.doubled.end());
    // The polygons holding s twice, in list order as the star of s has them: each at the first
    // of its two slots there.
    for (const u32 s : t.doubled) {
        t.twice_start.push_back(static_cast<u32>(t.twice.size()));
        for (u32 i = t.ix.star_start[s]; i < t.ix.star_start[s + 1]; i++) {
            const u32 a = t.ix.star[i] / 3, k = t.ix.star[i] % 3;
            const u32* id = &ids[3 * a];
            if (!holds_twice(id) || (id[0] == id[1] && id[1] == id[2]) || doubled_point(id) != s)
                continue;
            const u32 first = id[0] == s ? 0 : 1;
            if (k != first)
                continue;
            const u32 single = id[0] != s ? id[0] : id[1] != s ? id[1] : id[2];
            t.twice.push_back({a, single, 0, 0});
        }
    }
    t.twice_start.push_back(static_cast<u32>(t.twice.size()));
    for (std::size_t d = 0; d < t.doubled.size(); d++) {
        const u32 lo = t.twice_start[d], hi = t.twice_start[d + 1];
        std::vector<double_entry>& e = t.twice;
        for (u32 i = hi; i-- > lo;) {
            e[i].skip1 = i + 1 == hi ? hi : e[i + 1].single != e[i].single ? i + 1 : e[i + 1].skip1;
            // The first entry after skip1 whose single point is neither of the two seen.
            const u32 j = e[i].skip1;
            if (j == hi) {
                e[i].skip2 = hi;
            } else {
                const u32 k = e[j].skip1;
                e[i].skip2 = k == hi || e[k].single != e[i].single ? k : e[j].skip2;
            }
        }
        // The polygons at s that hold it once, from its star, which is in list order.
        const u32 s = t.doubled[d];
        t.once_start.push_back(static_cast<u32>(t.once.size()));
        const u32 olo = static_cast<u32>(t.once.size());
        for (u32 i = t.ix.star_start[s]; i < t.ix.star_start[s + 1]; i++) {
            const u32 a = t.ix.star[i] / 3, k = t.ix.star[i] % 3;
            const u32 p = ids[3 * a + (k + 1) % 3], q = ids[3 * a + (k + 2) % 3];
            t.state[a] |= late;
            if (p != s && q != s)
                t.once.push_back({a, {p, q}, {0, 0}});
        }
        const u32 ohi = static_cast<u32>(t.once.size());
        std::vector<once_entry>& o = t.once;
        // The first entry from i on that does not hold point x.
        auto not_holding = [&](u32 x, u32 i) {
            if (i == ohi || (o[i].other[0] != x && o[i].other[1] != x))
                return i;
            return o[i].other[0] == x ? o[i].skip[0] : o[i].skip[1];
        };
        for (u32 i = ohi; i-- > olo;)
            for (int h = 0; h < 2; h++)
                o[i].skip[h] = not_holding(o[i].other[h], i + 1);
    }
    t.once_start.push_back(static_cast<u32>(t.once.size()));
}

// Moves src to its next neighbour from where it stands, passing over what is no neighbour,
// and sets its key.
void settle(const walk_table& t, neighbour_cursor::source& src)
{
    switch (src.kind) {
    case 0:
        src.key = src.at > 0 ? t.order[link_place(t.link[src.end].next[src.at - 1])] : none;
        return;
    case 1: // the polygons of a crowded edge with another third vertex than this one
        if (src.at < src.end && t.crowd[src.at].third == src.skip_a)
            src.at = t.crowd[src.at].skip;
        src.key = src.at < src.end ? t.order[t.crowd[src.at].place] : none;
        return;
    case 2: // polygons holding a point of this one twice, whose single point is neither
            // skip_a nor skip_b
        if (src.at < src.end) {
            const double_entry& e = t.twice[src.at];
            if (e.single == src.skip_a || e.single == src.skip_b) {
                const u32 j = e.skip1;
                const bool out = j < src.end && (t.twice[j].single == src.skip_a ||
                                                 t.twice[j].single == src.skip_b);
                src.at = out ? e.skip2 : j;
            }
        }
        src.key = src.at < src.end ? t.order[t.twice[src.at].place] : none;
        return;
    default: // polygons holding this one's doubled point once, and not skip_a
        if (src.at < src.end) {
            const once_entry& e = t.once[src.at];
            if (e.other[0] == src.skip_a)
                src.at = e.skip[0];
            else if (e.other[1] == src.skip_a)
                src.at = e.skip[1];
        }
        src.key = src.at < src.end ? t.order[t.once[src.at].place] : none;
        return;
    }
}

u32 entry_place(const walk_table& t, const neighbour_cursor::source& src)
{
    switch (src.kind) {
    case 0:
        return link_place(t.link[src.end].next[src.at - 1]);
    case 1:
        return t.crowd[src.at].place;
    case 2:
        return t.twice[src.at].place;
    default:
        return t.once[src.at].place;
    }
}

// The range of the doubled point s in the lists, or an empty one.
bool doubled_range(const walk_table& t, u32 s, std::size_t& d)
{
    auto it = std::lower_bound(t.doubled.begin(), t.doubled.end(), s);
    if (it == t.doubled.end() || *it != s)
        return false;
    d = static_cast<std::size_t>(it - t.doubled.begin());
    return true;
}

} // namespace

neighbour_cursor open_neighbours(const walk_table& t, u32 a)
{
    neighbour_cursor c;
    const u32* id = &t.ix.ids[3 * a];
    auto add = [&](std::uint8_t kind, u32 at, u32 end, u32 skip_a, u32 skip_b) {
        neighbour_cursor::source& src = c.sources[c.count++];
        src = {kind, at, end, skip_a, skip_b, none};
        settle(t, src);
    };
    std::size_t d;
    if (holds_twice(id)) {
        if (id[0] == id[1] && id[1] == id[2])
            return c; // one point three times: no count against it is two
        const u32 s = id[0] == id[1] || id[0] == id[2] ? id[0] : id[1];
        const u32 u = id[0] != s ? id[0] : id[1] != s ? id[1] : id[2];
        if (doubled_range(t, s, d))
            add(3, t.once_start[d], t.once_start[d + 1], u, none);
        if (doubled_range(t, u, d))
            add(2, t.twice_start[d], t.twice_start[d + 1], s, none);
        return c;
    }
    if (const int n = link_count(t.link[a]); n > 0)
        add(0, static_cast<u32>(n), a, none, none);
    if (!t.crowded_slot.empty())
        for (u32 k = 0; k < 3; k++) {
            auto it = std::lower_bound(t.crowded_slot.begin(), t.crowded_slot.end(),
                                       std::pair<u32, u32>{3 * a + k, 0});
            if (it != t.crowded_slot.end() && it->first == 3 * a + k)
                add(1, t.crowd_start[it->second], t.crowd_start[it->second + 1], id[(k + 2) % 3],
                    none);
        }
    for (int k = 0; k < 3; k++)
        if (doubled_range(t, id[k], d))
            add(2, t.twice_start[d], t.twice_start[d + 1], id[(k + 1) % 3], id[(k + 2) % 3]);
    return c;
}

u32 next_neighbour(const walk_table& t, neighbour_cursor& c)
{
    int best = -1;
    for (int i = 0; i < c.count; i++)
        if (c.sources[i].key != none && (best < 0 || c.sources[i].key < c.sources[best].key))
            best = i;
    if (best < 0)
        return none;
    neighbour_cursor::source& src = c.sources[best];
    const u32 b = entry_place(t, src);
    if (src.kind == 0)
        src.at--;
    else
        src.at++;
    settle(t, src);
    return b;
}

void build_walk_table(walk_table& t, std::span<const polygon> list, unsigned threads,
                      bool walk_alone, const std::function<void()>& list_done)
{
    if (list.size() > (none - 1) / 3)
        throw std::bad_alloc(); // slots are counted in 32 bits, places stay below link_same
    t = walk_table();
    t.count = static_cast<u32>(list.size());
    if (t.count == 0)
        return;
    // On a long list for the walk alone, the vertex index keeps each vertex's point, so that the
    // list may be given up while the ids and the links are built.
    const bool lean = walk_alone && t.count >= lean_from;
    // From here on a polygon is known by its place in the table (see table_order).
    t.order = table_order(list, threads);
    t.place = uninitialized<u32>(t.count);
    run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; i++)
            t.place[t.order[i]] = static_cast<u32>(i);
    });
    t.first = t.place[0];
    index_vertices(t.ix, list, t.place.get(), threads, lean, lean);
    if (walk_alone)
        t.place.reset();
    if (lean) {
        if (list_done)
            list_done();
        fill_ids(t.ix, threads);
    }
    t.state = uninitialized<std::uint8_t>(t.count);
    const u32* ids = t.ix.ids.get();
    run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            t.state[a] = holds_twice(&ids[3 * a]) ? late : 0;
    });
    list_doubled_points(t);
    t.link = uninitialized<links>(t.count);
    link_polygons(t, threads);
    if (walk_alone) {
        t.ix.star.reset();
        t.ix.star_start.reset();
    }
    sort_links(t, threads);
}

walk_end walk(walk_table& t, u32 start, const std::function<bool(u32)>& on_flip, u32* mark,
              u32 value, u32* parent)
{
    // A stack of open visits, each the polygon scanning and the links it has still to take; a
    // late polygon's cursor stacks up beside it.
    struct visit {
        u32 a, left;
    };
    std::vector<visit> stack;
    std::vector<neighbour_cursor> cursors;
    std::uint8_t* state = t.state.get();
    const links* link = t.link.get();
    const u32* ids = t.ix.ids.get();
    auto open = [&](u32 a) {
        state[a] |= settled;
        stack.push_back({a, static_cast<u32>(link_count(link[a]))});
        if (state[a] & late)
            cursors.push_back(open_neighbours(t, a));
        else // the neighbours are the next visits: their cache misses may as well overlap
            for (int k = 0; k < 3 && link[a].next[k] != none; k++) {
                __builtin_prefetch(&link[link_place(link[a].next[k])]);
                __builtin_prefetch(&state[link_place(link[a].next[k])]);
            }
    };
    walk_end end;
    if (mark)
        mark[start] = value;
    if (parent)
        parent[start] = start;
    open(start);
    while (!stack.empty()) {
        visit& v = stack.back();
        const u32 a = v.a;
        u32 j;
        unsigned bits;
        if (state[a] & late) {
            j = next_neighbour(t, cursors.back());
            if (j == none) {
                cursors.pop_back();
                stack.pop_back();
                continue;
            }
            bits = winding_bits(&ids[3 * j], &ids[3 * a]);
        } else {
            if (v.left == 0) {
                stack.pop_back();
                continue;
            }
            v.left--;
            const u32 next = link[a].next[v.left];
            j = link_place(next);
            bits = next & link_same ? 0b1001 : 0b0110;
        }
        const unsigned flip =
            bits >> ((state[j] & flipped ? 1 : 0) | (state[a] & flipped ? 2 : 0)) & 1;
        if (flip) {
            // The flip is made and told before the settled test: a conflict shows its own flip.
            state[j] ^= flipped;
            end.flips++;
            if (!on_flip(j)) {
                end.stopped = true;
                return end;
            }
        }
        if (state[j] & settled) {
            if (flip) {
                end.conflict = true;
                end.at = j;
                end.from = a;
                return end;
            }
            continue;
        }
        if (mark)
            mark[j] = value;
        if (parent)
            parent[j] = a;
        open(j);
    }
    return end;
}

} // namespace polywind
