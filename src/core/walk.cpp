// The walk's tables and the walk itself.
#include "core/walk.h"

#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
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
    if (!t.crowded_slot.empty()) {
        t.crowded_from.assign(t.count / crowded_step + 2, 0);
        for (auto [slot, e] : t.crowded_slot)
            t.crowded_from[slot / 3 / crowded_step + 1]++;
        for (std::size_t k = 1; k < t.crowded_from.size(); k++)
            t.crowded_from[k] += t.crowded_from[k - 1];
    }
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

// ---- passing what a walk can pass, on long lists ------------------------------------------

// How the keys of a list's entries add up over a block or a subtree. distinct: up to three of
// them, each once, filled from the front (thirds on a crowded edge, single points of polygons
// holding a point twice); three stand for any more, since a scanner rules out two at most.
// common: the keys every entry holds (the two other points of polygons holding a point once),
// k[2] set where there is an entry at all.
enum class key_rule { distinct, common };

key_rule rule_of(int kind)
{
    return kind == 3 ? key_rule::common : key_rule::distinct;
}

void no_keys(key_rule r, u32* k)
{
    k[0] = k[1] = none;
    k[2] = r == key_rule::distinct ? none : 0;
}

void join_keys(key_rule r, const u32* a, const u32* b, u32* out)
{
    u32 k[3] = {a[0], a[1], a[2]};
    if (r == key_rule::distinct) {
        int n = (k[0] != none) + (k[1] != none) + (k[2] != none);
        for (int i = 0; i < 3 && n < 3; i++)
            if (b[i] != none && b[i] != k[0] && b[i] != k[1] && b[i] != k[2])
                k[n++] = b[i];
    } else if (!a[2]) {
        k[0] = b[0], k[1] = b[1], k[2] = b[2];
    } else if (b[2]) {
        const bool first = k[0] != none && (k[0] == b[0] || k[0] == b[1]);
        const bool second = k[1] != none && (k[1] == b[0] || k[1] == b[1]);
        k[0] = first ? k[0] : second ? k[1] : none;
        k[1] = first && second ? k[1] : none;
    }
    std::memcpy(out, k, sizeof k);
}

// Whether keys k let some entry under them pass a scanner that rules out x and y: for distinct
// keys, an entry whose key is neither; for common ones, an entry that does not hold x.
bool keys_fit(key_rule r, const u32* k, u32 x, u32 y)
{
    if (r == key_rule::common)
        return k[2] && x != k[0] && x != k[1];
    for (int i = 0; i < 3; i++)
        if (k[i] != none && k[i] != x && k[i] != y)
            return true;
    return false;
}

void entry_keys(const walk_table& t, int kind, u32 i, u32* k)
{
    if (kind == 1) {
        k[0] = t.crowd[i].third, k[1] = k[2] = none;
    } else if (kind == 2) {
        k[0] = t.twice[i].single, k[1] = k[2] = none;
    } else {
        const once_entry& e = t.once[i];
        k[0] = e.other[0], k[1] = e.other[1] != e.other[0] ? e.other[1] : none, k[2] = 1;
    }
}

// Whether the entry is ruled out as a neighbour of a scanner that rules out x and y.
bool ruled_out(const walk_table& t, int kind, u32 i, u32 x, u32 y)
{
    if (kind == 1)
        return t.crowd[i].third == x;
    if (kind == 2)
        return t.twice[i].single == x || t.twice[i].single == y;
    return t.once[i].other[0] == x || t.once[i].other[1] == x;
}

bool is_flipped(const walk_table& t, u32 a)
{
    return t.state[a] & flipped;
}

// The way the polygon of a crowded edge's entry runs the edge as written: 1 from its lower
// vertex id up.
bool written_way(const walk_table& t, const crowd_entry& e)
{
    const u32* id = &t.ix.ids[3 * e.place];
    const int k = id[0] == e.third ? 0 : id[1] == e.third ? 1 : 2;
    return id[(k + 1) % 3] < id[(k + 2) % 3];
}

// Whether a polygon that holds the point s twice turns the polygon of e, which holds s once,
// as it stands. Such a polygon is the same turned or not, so the test depends on e alone.
bool turned_by_doubled(const walk_table& t, const once_entry& e)
{
    const u32* id = &t.ix.ids[3 * e.place];
    u32 s = id[0];
    for (int k = 0; k < 3; k++)
        if (id[k] != e.other[0] && id[k] != e.other[1])
            s = id[k];
    const u32 ss[3] = {s, s, s};
    u32 after[2];
    after_unshared(id, ss, after);
    return after[is_flipped(t, e.place)] == s;
}

// Whether a walk may still stop at entry i of the tree's list in the view: it is not settled,
// or, settled, it makes the scanners of that view turn it, which ends the walk. Once false,
// false for good.
bool may_stop(const walk_table& t, int kind, const skip_tree& tree, unsigned view, u32 i)
{
    if (kind == 1) {
        const u32 a = t.crowd[i].place;
        if (!(t.state[a] & settled))
            return true;
        const u32 at = i - tree.lo;
        const unsigned way = tree.way[at / skip_block] >> (at % skip_block) & 1;
        return (way ^ unsigned{is_flipped(t, a)}) == view;
    }
    if (kind == 2)
        return !(t.state[t.twice[i].place] & settled);
    return !(t.state[t.once[i].place] & settled) || turned_by_doubled(t, t.once[i]);
}

// The entries of block b from bit `first` on that the view still holds; they are at most 16.
std::uint32_t held(const skip_tree& tree, unsigned view, u32 b, u32 first = 0)
{
    return tree.held[std::size_t{view} * tree.size + b] & (0xffffu << first);
}

// Drops what a walk can pass for good from block b's entries and sets its leaf from the rest.
void fill_leaf(const walk_table& t, int kind, const skip_tree& tree, unsigned view, u32 b)
{
    const key_rule r = rule_of(kind);
    u32* leaf = &tree.node[std::size_t{view} * 6 * tree.size + 3 * (tree.size + b)];
    std::uint16_t& bits = tree.held[std::size_t{view} * tree.size + b];
    u32 k[3];
    no_keys(r, leaf);
    for (std::uint32_t left = bits; left != 0; left &= left - 1) {
        const u32 i = tree.lo + b * skip_block + static_cast<u32>(std::countr_zero(left));
        if (!may_stop(t, kind, tree, view, i)) {
            bits = static_cast<std::uint16_t>(bits & ~(left & -left));
            continue;
        }
        entry_keys(t, kind, i, k);
        join_keys(r, leaf, k, leaf);
    }
}

// fill_leaf, and the nodes above the leaf.
void refresh_block(const walk_table& t, int kind, const skip_tree& tree, unsigned view, u32 b)
{
    fill_leaf(t, kind, tree, view, b);
    const key_rule r = rule_of(kind);
    u32* node = &tree.node[std::size_t{view} * 6 * tree.size];
    for (u32 v = (tree.size + b) / 2; v > 0; v /= 2)
        join_keys(r, &node[6 * v], &node[6 * v + 3], &node[3 * v]);
    std::memcpy(&tree.root[3 * view], &node[3], 3 * sizeof(u32));
}

skip_tree make_skip_tree(const walk_table& t, int kind, u32 lo, u32 hi, unsigned views)
{
    static_assert(skip_block == 16, "a block's entries are the bits of a 16-bit word");
    skip_tree tree;
    tree.lo = lo, tree.hi = hi;
    const u32 blocks = (hi - lo + skip_block - 1) / skip_block;
    tree.size = std::bit_ceil(blocks);
    tree.node.resize(std::size_t{views} * 6 * tree.size);
    tree.held.assign(std::size_t{views} * tree.size, 0);
    if (kind == 1) {
        tree.way.assign(blocks, 0);
        for (u32 i = lo; i < hi; i++)
            if (written_way(t, t.crowd[i]))
                tree.way[(i - lo) / skip_block] |=
                    static_cast<std::uint16_t>(1u << (i - lo) % skip_block);
    }
    const key_rule r = rule_of(kind);
    for (unsigned view = 0; view < views; view++) {
        u32* node = &tree.node[std::size_t{view} * 6 * tree.size];
        for (u32 v = 0; v < 2 * tree.size; v++)
            no_keys(r, &node[3 * v]);
        for (u32 b = 0; b < blocks; b++) {
            const u32 n = std::min(skip_block, hi - lo - b * skip_block);
            tree.held[std::size_t{view} * tree.size + b] =
                static_cast<std::uint16_t>((1u << n) - 1);
            fill_leaf(t, kind, tree, view, b);
        }
        for (u32 v = tree.size; v-- > 1;)
            join_keys(r, &node[6 * v], &node[6 * v + 3], &node[3 * v]);
        std::memcpy(&tree.root[3 * view], &node[3], 3 * sizeof(u32));
    }
    return tree;
}

// The first block from b on whose keys fit, none when there is none.
u32 first_fitting(key_rule r, const skip_tree& tree, const u32* node, u32 b, u32 x, u32 y)
{
    if (b >= tree.size)
        return none;
    // Subtrees left to right from leaf b: while one does not fit, the next one to its right.
    u32 v = tree.size + b;
    while (!keys_fit(r, &node[3 * v], x, y)) {
        while (v & 1)
            v >>= 1; // the last child of its parent: the parent's right neighbour is next
        if (v == 0)
            return none;
        v++;
    }
    while (v < tree.size)
        v = keys_fit(r, &node[6 * v], x, y) ? 2 * v : 2 * v + 1;
    return v - tree.size;
}

// The first entry from `from` on at which a walk may stop, for a scanner in the view that rules
// out x and y; tree.hi when none is left. An entry found passed for good leaves the view; a
// block whose keys fit but none of whose entries does has gone stale, and is refreshed.
u32 next_stop(const walk_table& t, int kind, const skip_tree& tree, unsigned view, u32 from, u32 x,
              u32 y)
{
    const key_rule r = rule_of(kind);
    const u32* node = &tree.node[std::size_t{view} * 6 * tree.size];
    // The first entry of block b from bit `first` on that stops the walk, or none.
    auto in_block = [&](u32 b, u32 first) {
        for (std::uint32_t left = held(tree, view, b, first); left != 0; left &= left - 1) {
            const u32 i = tree.lo + b * skip_block + static_cast<u32>(std::countr_zero(left));
            if (ruled_out(t, kind, i, x, y))
                continue;
            if (may_stop(t, kind, tree, view, i))
                return i;
            std::uint16_t& bits = tree.held[std::size_t{view} * tree.size + b];
            bits = static_cast<std::uint16_t>(bits & ~(left & -left));
        }
        return none;
    };
    if (from >= tree.hi || !keys_fit(r, &tree.root[3 * view], x, y))
        return tree.hi;
    // A block begun is looked through; whole blocks are looked for in the tree.
    u32 b = (from - tree.lo) / skip_block;
    if (const u32 first = (from - tree.lo) % skip_block; first != 0) {
        if (u32 i = in_block(b, first); i != none)
            return i;
        b++;
    }
    for (;; b++) {
        b = first_fitting(r, tree, node, b, x, y);
        if (b == none)
            return tree.hi;
        if (u32 i = in_block(b, 0); i != none)
            return i;
        refresh_block(t, kind, tree, view, b);
    }
}

// The skip tree of the list of kind from lo, if it is long enough to have one; none otherwise.
u32 skip_tree_at(const std::vector<skip_tree>& trees, u32 lo)
{
    auto it = std::lower_bound(trees.begin(), trees.end(), lo,
                               [](const skip_tree& x, u32 at) { return x.lo < at; });
    return it != trees.end() && it->lo == lo ? static_cast<u32>(it - trees.begin()) : none;
}

const std::vector<skip_tree>& skip_trees(const walk_table& t, int kind)
{
    return kind == 1 ? t.crowd_skip : kind == 2 ? t.twice_skip : t.once_skip;
}

// The skip trees of every long list.
void make_skip_trees(walk_table& t)
{
    for (std::size_t e = 0; e + 1 < t.crowd_start.size(); e++)
        if (t.crowd_start[e + 1] - t.crowd_start[e] > long_list)
            t.crowd_skip.push_back(make_skip_tree(t, 1, t.crowd_start[e], t.crowd_start[e + 1], 2));
    for (std::size_t d = 0; d < t.doubled.size(); d++) {
        if (t.twice_start[d + 1] - t.twice_start[d] > long_list)
            t.twice_skip.push_back(make_skip_tree(t, 2, t.twice_start[d], t.twice_start[d + 1], 1));
        if (t.once_start[d + 1] - t.once_start[d] > long_list)
            t.once_skip.push_back(make_skip_tree(t, 3, t.once_start[d], t.once_start[d + 1], 1));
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

// Moves src to its next neighbour from where it stands, passing over what is no neighbour,
// and sets its key.
void settle(const walk_table& t, neighbour_cursor::source& src)
{
    if (src.tree != none) {
        src.at = next_stop(t, src.kind, skip_trees(t, src.kind)[src.tree], src.view, src.at,
                           src.skip_a, src.skip_b);
        src.key = src.at < src.end ? t.order[entry_place(t, src)] : none;
        return;
    }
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

namespace {

// Who takes a cursor: every neighbour in turn, or a walk, which may pass on a long list what is
// settled and agrees with the scanner a as it stands.
enum class cursor_use { every, walk };

neighbour_cursor open_cursor(const walk_table& t, u32 a, cursor_use use)
{
    neighbour_cursor c;
    const u32* id = &t.ix.ids[3 * a];
    const bool walking = use == cursor_use::walk;
    const unsigned turned = is_flipped(t, a);
    // view: for a walk on a long list, which entries may stop it (see walk_table's skips);
    // none where every neighbour is taken.
    auto add = [&](std::uint8_t kind, u32 at, u32 end, u32 skip_a, u32 skip_b, unsigned view) {
        neighbour_cursor::source& src = c.sources[c.count++];
        const u32 tree = walking && view != none ? skip_tree_at(skip_trees(t, kind), at) : none;
        src = {kind, static_cast<std::uint8_t>(view), at, end, skip_a, skip_b, none, tree};
        settle(t, src);
    };
    // Polygons holding point x twice turn a exactly when a, as it stands, would turn against
    // a polygon holding x alone: the same for all of them. When they do, each is an event;
    // when they do not, a walk passes the settled ones.
    auto doubled_view = [&](u32 x) -> unsigned {
        const u32 xs[3] = {x, x, x};
        u32 after[2];
        after_unshared(id, xs, after);
        return after[turned] == x ? none : 0;
    };
    std::size_t d;
    if (holds_twice(id)) {
        if (id[0] == id[1] && id[1] == id[2])
            return c; // one point three times: no count against it is two
        const u32 s = id[0] == id[1] || id[0] == id[2] ? id[0] : id[1];
        const u32 u = id[0] != s ? id[0] : id[1] != s ? id[1] : id[2];
        if (doubled_range(t, s, d))
            add(3, t.once_start[d], t.once_start[d + 1], u, none, 0);
        if (doubled_range(t, u, d))
            add(2, t.twice_start[d], t.twice_start[d + 1], s, none, doubled_view(u));
        return c;
    }
    if (const int n = link_count(t.link[a]); n > 0)
        add(0, static_cast<u32>(n), a, none, none, none);
    // The slots of a's crowded edges stand together, ascending.
    auto it = t.crowded_slot.end();
    if (!t.crowded_from.empty()) // a search among the slots of a's few neighbours in place
        it = std::lower_bound(t.crowded_slot.begin() + t.crowded_from[a / crowded_step],
                              t.crowded_slot.begin() + t.crowded_from[a / crowded_step + 1],
                              std::pair<u32, u32>{3 * a, 0});
    for (; it != t.crowded_slot.end() && it->first < 3 * a + 3; ++it) {
        const u32 k = it->first - 3 * a;
        // The view: the way a runs the edge as it stands, as may_stop sees it.
        add(1, t.crowd_start[it->second], t.crowd_start[it->second + 1], id[(k + 2) % 3], none,
            unsigned{id[k] < id[(k + 1) % 3]} ^ turned);
    }
    for (int k = 0; k < 3; k++)
        if (doubled_range(t, id[k], d))
            add(2, t.twice_start[d], t.twice_start[d + 1], id[(k + 1) % 3], id[(k + 2) % 3],
                doubled_view(id[k]));
    return c;
}

} // namespace

neighbour_cursor open_neighbours(const walk_table& t, u32 a)
{
    return open_cursor(t, a, cursor_use::every);
}

namespace {

// The source among n with the lowest key, or none when every one is at its end.
int lowest(const neighbour_cursor::source* sources, int n)
{
    int best = -1;
    for (int i = 0; i < n; i++)
        if (sources[i].key != none && (best < 0 || sources[i].key < sources[best].key))
            best = i;
    return best;
}

// The place at src, src moved on to its next.
u32 take(const walk_table& t, neighbour_cursor::source& src)
{
    const u32 b = entry_place(t, src);
    if (src.kind == 0)
        src.at--;
    else
        src.at++;
    settle(t, src);
    return b;
}

} // namespace

u32 next_neighbour(const walk_table& t, neighbour_cursor& c)
{
    const int best = lowest(c.sources, c.count);
    return best < 0 ? none : take(t, c.sources[best]);
}

namespace {

// build_walk_table; owner, when given, holds list, and gives its pages up for walk_lean.
void build_tables(walk_table& t, std::span<const polygon> list, unsigned threads, table_use use,
                  polygon_list* owner)
{
    if (list.size() > (none - 1) / 3)
        throw std::bad_alloc(); // slots are counted in 32 bits, places stay below link_same
    t = walk_table();
    t.count = static_cast<u32>(list.size());
    if (t.count == 0)
        return;
    const bool walk_alone = use != table_use::check;
    // From here on a polygon is known by its place in the table (see table_order).
    t.order = table_order(list, threads);
    t.place = uninitialized<u32>(t.count);
    run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; i++)
            t.place[t.order[i]] = static_cast<u32>(i);
    });
    t.first = t.place[0];
    index_vertices(t.ix, list, t.place.get(), threads, use);
    if (walk_alone)
        t.place.reset();
    if (use == table_use::walk_lean) {
        // The list is read no more: its pages may go while the ids and the links are built.
        if (owner)
            owner->give_up_pages();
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
    make_skip_trees(t);
    if (walk_alone) {
        t.ix.star.reset();
        t.ix.star_start.reset();
    }
    sort_links(t, threads);
}

} // namespace

void build_walk_table(walk_table& t, std::span<const polygon> list, unsigned threads, table_use use)
{
    build_tables(t, list, threads, use, nullptr);
}

void build_walk_table(walk_table& t, polygon_list& list, unsigned threads, table_use use)
{
    build_tables(t, list, threads, use, &list);
}

walk_end walk(walk_table& t, u32 start, const std::function<bool(u32)>& on_flip,
              conflict_flip at_conflict, u32* mark, u32 value, u32* parent)
{
    // A stack of open visits, each the polygon scanning and the links it has still to take, or
    // for a late polygon the sources of its cursor still to take, which stack up beside it
    // (only those not yet at their end: a chain of late visits can be as long as the list).
    struct visit {
        u32 a, left;
    };
    std::vector<visit> stack;
    std::vector<neighbour_cursor::source> sources;
    std::uint8_t* state = t.state.get();
    const links* link = t.link.get();
    const u32* ids = t.ix.ids.get();
    auto open = [&](u32 a) {
        state[a] |= settled;
        if (state[a] & late) {
            const neighbour_cursor c = open_cursor(t, a, cursor_use::walk);
            u32 live = 0;
            for (int i = 0; i < c.count; i++)
                if (c.sources[i].key != none) {
                    sources.push_back(c.sources[i]);
                    live++;
                }
            stack.push_back({a, live});
            return;
        }
        stack.push_back({a, static_cast<u32>(link_count(link[a]))});
        // The neighbours are the next visits: their cache misses may as well overlap.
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
            neighbour_cursor::source* mine = sources.data() + sources.size() - v.left;
            const int best = lowest(mine, static_cast<int>(v.left));
            if (best < 0) {
                stack.pop_back();
                continue;
            }
            j = take(t, mine[best]);
            if (mine[best].key == none) { // a source at its end leaves; the order is by key
                mine[best] = sources.back();
                sources.pop_back();
                v.left--;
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
        end.tests++;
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
                if (at_conflict == conflict_flip::undone)
                    state[j] ^= flipped;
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

// ---- what the tables tell of the mesh ---------------------------------------------------

bool holds_point_twice(const walk_table& t, u32 a)
{
    return holds_twice(&t.ix.ids[3 * a]);
}

int shared_corners(const walk_table& t, u32 a, u32 b, unsigned corners[2])
{
    const u32* x = &t.ix.ids[3 * a];
    const u32* y = &t.ix.ids[3 * b];
    int shared = 0;
    for (unsigned k = 0; k < 3 && shared < 2; k++)
        if (x[k] == y[0] || x[k] == y[1] || x[k] == y[2])
            corners[shared++] = k;
    return shared;
}

bool turns(const walk_table& t, u32 from, bool from_turned, u32 to, bool to_turned)
{
    const unsigned bits = winding_bits(&t.ix.ids[3 * to], &t.ix.ids[3 * from]);
    return (bits >> (unsigned{to_turned} | unsigned{from_turned} << 1)) & 1;
}

// Where a crowded edge or a doubled point gives many pairs, a few are enough to join what every
// pair would.
void join_pieces(const walk_table& t, disjoint_sets& sets)
{
    for (u32 a = 0; a < t.count; a++) {
        const links& l = t.link[a];
        for (int k = 0; k < link_count(l); k++)
            sets.join(a, link_place(l.next[k]));
    }
    // On an edge with two or more third vertices every polygon has a neighbour there, and two
    // with the same third vertex have one in common: all of them are one piece.
    for (std::size_t e = 0; e + 1 < t.crowd_start.size(); e++) {
        const u32 lo = t.crowd_start[e], hi = t.crowd_start[e + 1];
        if (t.crowd[lo].skip < hi)
            for (u32 i = lo + 1; i < hi; i++)
                sets.join(t.crowd[lo].place, t.crowd[i].place);
    }
    // Polygons holding point s twice (single point u) against those holding s once (and not
    // u): each of the latter lacks at most two labels u, so any two of them share a neighbour
    // among polygons of five labels; those five, or all labels where fewer, are joined pair by
    // pair, and every other polygon holding s twice to its first neighbour.
    for (std::size_t d = 0; d < t.doubled.size(); d++) {
        const u32 lo = t.twice_start[d], hi = t.twice_start[d + 1];
        const u32 olo = t.once_start[d], ohi = t.once_start[d + 1];
        if (olo == ohi)
            continue;
        std::vector<u32> chosen; // entries of five single points at most, one each
        for (u32 i = lo; i < hi && chosen.size() < 5; i = t.twice[i].skip1) {
            bool seen = false;
            for (u32 c : chosen)
                seen |= t.twice[c].single == t.twice[i].single;
            if (!seen)
                chosen.push_back(i);
        }
        for (u32 o = olo; o < ohi; o++)
            for (u32 c : chosen)
                if (t.once[o].other[0] != t.twice[c].single &&
                    t.once[o].other[1] != t.twice[c].single)
                    sets.join(t.once[o].place, t.twice[c].place);
        for (u32 i = lo; i < hi; i++) {
            // The first polygon holding s once but not this one's single point u: one skip at
            // most passes the run of those that hold u.
            const u32 u = t.twice[i].single;
            u32 o = olo;
            if (t.once[o].other[0] == u || t.once[o].other[1] == u)
                o = t.once[o].other[0] == u ? t.once[o].skip[0] : t.once[o].skip[1];
            if (o < ohi)
                sets.join(t.twice[i].place, t.once[o].place);
        }
    }
    // Polygons holding u twice (single point w) against those holding another point s twice
    // and u once: neighbours unless w is s. Each side lacks at most one label of the other, so
    // three labels of the first side do what five do above.
    // Every polygon holding a point twice, by its single point and then its doubled point.
    std::vector<std::pair<u32, u32>> by_single; // (single point u, doubled point s)
    std::vector<u32> entry_of;                  // the entry each stands for
    {
        std::vector<std::pair<std::pair<u32, u32>, u32>> items;
        for (std::size_t d = 0; d < t.doubled.size(); d++)
            for (u32 i = t.twice_start[d]; i < t.twice_start[d + 1]; i++)
                items.push_back({{t.twice[i].single, t.doubled[d]}, i});
        std::sort(items.begin(), items.end());
        for (const auto& [key, i] : items) {
            by_single.push_back(key);
            entry_of.push_back(i);
        }
    }
    for (std::size_t d = 0; d < t.doubled.size(); d++) {
        const u32 u = t.doubled[d], lo = t.twice_start[d], hi = t.twice_start[d + 1];
        auto first =
            std::lower_bound(by_single.begin(), by_single.end(), std::pair<u32, u32>{u, 0});
        auto last =
            std::upper_bound(by_single.begin(), by_single.end(), std::pair<u32, u32>{u, none});
        if (first == last)
            continue;
        const std::size_t xlo = first - by_single.begin(), xhi = last - by_single.begin();
        std::vector<u32> chosen;
        for (u32 i = lo; i < hi && chosen.size() < 3; i = t.twice[i].skip1) {
            bool seen = false;
            for (u32 c : chosen)
                seen |= t.twice[c].single == t.twice[i].single;
            if (!seen)
                chosen.push_back(i);
        }
        for (std::size_t x = xlo; x < xhi; x++)
            for (u32 c : chosen)
                if (t.twice[c].single != by_single[x].second)
                    sets.join(t.twice[entry_of[x]].place, t.twice[c].place);
        for (u32 i = lo; i < hi; i++) {
            std::size_t x = xlo; // sorted by doubled point: the first of another one
            if (by_single[x].second == t.twice[i].single) {
                auto other = std::upper_bound(by_single.begin() + xlo, by_single.begin() + xhi,
                                              std::pair<u32, u32>{u, t.twice[i].single});
                x = other - by_single.begin();
            }
            if (x < xhi)
                sets.join(t.twice[i].place, t.twice[entry_of[x]].place);
        }
    }
}

void edge_groups(const walk_table& t, u32 lo, u32 hi, std::vector<edge_use>& uses,
                 std::vector<u32>& starts)
{
    const vertex_index& ix = t.ix;
    uses.clear();
    starts.clear();
    // The edges leaving each vertex upward, each as the vertex at its other end and then its
    // polygon's slot by list index (3 * polygon + corner, which fits in 32 bits), in one word.
    std::vector<std::uint64_t> group;
    for (u32 p = lo; p < hi; p++) {
        group.clear();
        for (u32 i = ix.star_start[p]; i < ix.star_start[p + 1]; i++) {
            const u32 a = ix.star[i] / 3, k = ix.star[i] % 3;
            const u32 after = ix.ids[3 * a + (k + 1) % 3], before = ix.ids[3 * a + (k + 2) % 3];
            const std::uint64_t slot = std::uint64_t{3} * t.order[a];
            if (after > p)
                group.push_back(std::uint64_t{after} << 32 | (slot + k));
            if (before > p)
                group.push_back(std::uint64_t{before} << 32 | (slot + (k + 2) % 3));
        }
        std::sort(group.begin(), group.end());
        for (std::size_t g = 0; g < group.size(); g++) {
            const bool fresh = g == 0 || group[g] >> 32 != group[g - 1] >> 32;
            const u32 a = static_cast<u32>(group[g]) / 3, k = static_cast<u32>(group[g]) % 3;
            if (fresh)
                starts.push_back(static_cast<u32>(uses.size()));
            else if (uses.back().polygon == a)
                continue; // a polygon that holds a point twice may use an edge twice
            uses.push_back({a, static_cast<std::uint8_t>(k)});
        }
    }
    starts.push_back(static_cast<u32>(uses.size()));
}

} // namespace polywind
