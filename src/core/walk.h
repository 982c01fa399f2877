// The walk of -n on compact tables: for each polygon its neighbours (two polygons with exactly
// two equal vertex pairings) in ascending list order, and the winding test of each pair, built
// once in parallel; then walks from any polygon, each as normalize makes it from polygon 1.
//
// Most polygons have at most three neighbours, one across each edge that exactly two polygons
// hold, and those sit in a fixed table. The others, "late" polygons, are on an edge that three
// or more polygons hold or hold a point twice or are at a point that some polygon holds twice;
// their neighbours are merged, when the walk comes to them, from sorted lists of the polygons on
// each crowded edge and at each such point, with skips that pass over a run of polygons that are
// no neighbours (copies of the polygon itself, say) in one step. So every neighbour the walk
// takes costs O(1), however many copies are stacked on an edge. On a long list the walk also
// passes, in O(log n) steps, the neighbours that are settled and agree (where copies of
// neighbours stack up, each is a neighbour of all the others): each polygon's visits then cost
// what they find, not what they pass.
#pragma once

#include "base/memory.h"
#include "base/polygon_list.h"
#include "base/types.h"
#include "core/disjoint_sets.h"
#include "core/vertex_index.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace polywind {

// The neighbours of one polygon across edges that exactly two polygons hold, descending by list
// order and then none: each a place, with link_same set where the shared edge runs the same way
// in both, so that visiting the neighbour flips it exactly when the two are flipped alike.
struct links {
    u32 next[3];
};
inline constexpr u32 link_same = 0x80000000; // places stay below it: see build_walk_table
inline u32 link_place(u32 next)
{
    return next & ~link_same;
}
inline int link_count(const links& l)
{
    return (l.next[0] != none) + (l.next[1] != none) + (l.next[2] != none);
}

enum : std::uint8_t { settled = 1, flipped = 2, late = 4 };

// One polygon on a crowded edge: its place, its vertex off the edge, and the next entry whose
// third vertex differs (so that copies of one polygon are passed over at once).
struct crowd_entry {
    u32 place, third, skip;
};
// A polygon with its doubled point s, in the list of s: the place, its other point, the next
// entry with another single point, and the next with neither of the two single points.
struct double_entry {
    u32 place, single, skip1, skip2;
};
// A polygon that holds point s once, in the list of s: its two other points and, for each, the
// next entry that does not hold it.
struct once_entry {
    u32 place, other[2], skip[2];
};

// One long list of late entries (a crowded edge's or a doubled point's, more than long_list),
// for the walk: the entries in blocks of skip_block, and over the blocks, for each view of the
// list, a tree of the keys held by the entries a walk may still stop at. An entry a walk has
// found it can pass for good in a view is left out of that view's block when the walk meets it.
struct skip_tree {
    u32 lo = 0, hi = 0; // the list's entries
    u32 size = 0;       // leaves: the blocks, rounded up to a power of two
    // Per view, 2 * size nodes of three keys each, node 1 the root: a cache that walks refine
    // as they go (two walks on one table never run at once).
    mutable std::vector<u32> node;
    mutable u32 root[6]{}; // each view's root node, kept at hand: often nothing is left to find
    // Per view and block: a bit for each entry the view still holds.
    mutable std::vector<std::uint16_t> held;
    // Crowded edges: per block, a bit for each entry whose polygon runs the edge from its lower
    // vertex id up, as written.
    std::vector<std::uint16_t> way;
};
inline constexpr u32 long_list = 64, skip_block = 16, crowded_step = 64;

struct walk_table {
    u32 count = 0;
    u32 first = none;          // the place of polygon 0
    block<u32> order;          // the polygon (list index) at each place
    block<u32> place;          // the place of each polygon; none for the walk alone
    vertex_index ix;           // for the walk alone, ids only
    block<links> link;         // per place
    block<std::uint8_t> state; // per place: settled, flipped, late
    // Crowded edges: the entries of edge e are crowd[crowd_start[e] .. crowd_start[e + 1]), in
    // list order; crowded_slot holds (3 * place + k, e) for edge k of each polygon on one,
    // ascending.
    std::vector<crowd_entry> crowd;
    std::vector<u32> crowd_start;
    std::vector<std::pair<u32, u32>> crowded_slot;
    // Where the slots of places crowded_step * i on begin in crowded_slot, with one more at the
    // end; empty when no edge is crowded.
    std::vector<u32> crowded_from;
    // Points some polygon holds twice (not thrice), ascending: the polygons holding each twice,
    // and those holding it once, both in list order.
    std::vector<u32> doubled;
    std::vector<double_entry> twice;
    std::vector<u32> twice_start;
    std::vector<once_entry> once;
    std::vector<u32> once_start;
    // The long ones among these lists, each ascending by lo: crowded edges in two views (the
    // entries that may make a polygon running the edge one way or the other stop), polygons
    // holding a point twice in one (unsettled), polygons holding it once in one (unsettled, or
    // turned by any polygon that holds the point twice).
    std::vector<skip_tree> crowd_skip, twice_skip, once_skip;
};

// Builds t for list (at most (none - 1) / 3 polygons) for use (not weld), on up to threads
// threads; the tables do not depend on them. For the walk alone, place, star and star_start are let go once
// they have served; for table_use::walk_lean t.ix.point is kept too. Throws std::bad_alloc.
void build_walk_table(walk_table& t, std::span<const polygon> list, unsigned threads,
                      table_use use = table_use::check);
// The same for the walk alone on a polygon_list; for table_use::walk_lean its pages are given up
// (polygon_list::give_up_pages) once the vertex index holds every point, and it reads as zero
// after, to be written again from t.ix.point.
void build_walk_table(walk_table& t, polygon_list& list, unsigned threads, table_use use);
// The length from which normalize builds its tables without the list, where it can.
inline constexpr u32 lean_from = u32{1} << 22;

// The neighbours of a place, one by one in ascending list order, for a polygon with late set.
struct neighbour_cursor {
    struct source {
        std::uint8_t kind;  // 0 links, 1 crowded edge, 2 doubled points, 3 single point
        std::uint8_t view;  // with tree: the view of the list a walk takes
        u32 at, end;        // entries; for links, the count still to take
        u32 skip_a, skip_b; // what this polygon's neighbours must not be (see advance)
        u32 key;            // list order of the entry at at, or none at the end
        u32 tree;           // a walk's skip_tree of the list, or none: every neighbour
    };
    source sources[6];
    int count = 0;
};
neighbour_cursor open_neighbours(const walk_table& t, u32 a);
// The next neighbour (a place), or none.
u32 next_neighbour(const walk_table& t, neighbour_cursor& c);

// Calls f(b) for every neighbour b of place a, in ascending list order.
template <class F> void for_each_neighbour(const walk_table& t, u32 a, const F& f)
{
    if (t.state[a] & late) {
        neighbour_cursor c = open_neighbours(t, a);
        for (u32 b; (b = next_neighbour(t, c)) != none;)
            f(b);
    } else {
        const links& l = t.link[a];
        for (int k = link_count(l); k-- > 0;)
            f(link_place(l.next[k]));
    }
}

// Whether the polygon of vertex ids id holds one point twice or more.
inline bool holds_twice(const u32* id)
{
    return id[0] == id[1] || id[0] == id[2] || id[1] == id[2];
}

// Whether visiting ao from given flips ao, for the four flip states: bit (ao flipped) +
// 2 * (given flipped). ao and given are the three vertex ids of each, neighbours.
unsigned winding_bits(const u32* ao, const u32* given);

// What a walk does with the flip it makes at its conflict: normalize's keeps it made, as the
// literal walk leaves its list; the mesh check's undoes it, so that the polygon stays as it
// was settled. The flip is counted and told either way.
enum class conflict_flip { kept, undone };

// How a walk ended: at its conflict, or when it had visited everything joined to its start.
struct walk_end {
    bool conflict = false;
    bool stopped = false; // on_flip asked to stop
    u32 at = none;        // the conflict's settled polygon, a place
    u32 from = none;      // the polygon it was reached from
    std::uint64_t flips = 0;
    std::uint64_t tests = 0; // winding tests made: the neighbours the walk stopped at
};
// Walks from place start, which must not be settled, as normalize does from polygon 1: each
// flip toggles flipped in t.state and calls on_flip(place), which may return false to stop the
// walk there. A neighbour that is settled and agrees changes nothing, and the walk may pass it
// untested; every other neighbour is tested where normalize tests it. When mark is given,
// mark[b] is set to value for every polygon b the walk settles; when parent is given, parent[b]
// to the polygon it was reached from (start: itself).
walk_end walk(walk_table& t, u32 start, const std::function<bool(u32)>& on_flip,
              conflict_flip at_conflict = conflict_flip::kept, u32* mark = nullptr, u32 value = 0,
              u32* parent = nullptr);

// ---- what the tables tell of the mesh ---------------------------------------------------
// For the mesh check; polygons are places, but for edge_use.

// Whether the walks so far left a turned.
inline bool turned(const walk_table& t, u32 a)
{
    return t.state[a] & flipped;
}
// Whether a holds one of its points twice or three times.
bool holds_point_twice(const walk_table& t, u32 a);
// The corners of a (0, 1, 2) whose points b holds too, in a's order, up to two; their count.
int shared_corners(const walk_table& t, u32 a, u32 b, unsigned corners[2]);
// Whether a walk that reaches neighbour `to` from `from`, each turned or not as given, turns
// `to`: the test each visit makes.
bool turns(const walk_table& t, u32 from, bool from_turned, u32 to, bool to_turned);

// Joins in sets every two neighbours, and so makes the pieces: with a few joins for each
// polygon and each entry of the crowded lists, never one for each pair that a crowded edge or
// a doubled point makes. sets holds t.count places.
void join_pieces(const walk_table& t, disjoint_sets& sets);

// One use of an edge: a polygon (by list index) and the corner where the edge starts in it.
struct edge_use {
    u32 polygon;
    std::uint8_t corner;
};
// The polygons on each edge whose lower vertex lies in [lo, hi) of 0 .. t.ix.vertex_count, those
// that hold a point twice too: uses holds each edge's polygons ascending, each once (at its
// first corner there), one edge after another, and starts where each edge's begin, with one
// more at the end. Needs the stars (table_use::check).
void edge_groups(const walk_table& t, u32 lo, u32 hi, std::vector<edge_use>& uses,
                 std::vector<u32>& starts);

} // namespace polywind
