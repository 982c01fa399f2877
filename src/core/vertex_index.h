// The vertex index: an id for every vertex slot, equal points sharing one, and the polygons at
// each vertex. The walk's neighbours and the mesh check's edges are found from it.
#pragma once

#include "base/memory.h"
#include "base/types.h"

#include <cstdint>
#include <span>

namespace polywind {

using u32 = std::uint32_t;
inline constexpr u32 none = 0xffffffff;

// A point as the bits of its coordinates, with 0 and -0 as one: two points get one key exactly
// when vm calls them equal. A NaN equals nothing, not even itself: such a point gets x =
// nan_mark, the bits of -0, which no other key holds, and is never looked up.
struct vertex_key {
    u32 x, y, z;
    bool operator==(const vertex_key&) const = default;
};
inline constexpr u32 nan_mark = 0x80000000;
vertex_key key_of(vector v);

// 1 when a and b are the same point by IEEE == per coordinate: 0 equals -0, a NaN equals
// nothing. This is the tool's one vertex equality; the vertex index's keys agree with it.
int vm(vector a, vector b);

// Vertex ids and the polygons at each vertex. A slot is vertex k (0 u, 1 v, 2 w) of a polygon,
// 3 * polygon + k; polygons are known by their place (see index_vertices).
struct vertex_index {
    block<u32> ids;        // per slot: its vertex, 0 .. vertex_count - 1
    block<u32> star_start; // per vertex: where its slots begin in star (vertex_count + 1)
    block<u32> star;       // the slots of each vertex, in list order, as 3 * place + k
    u32 vertex_count = 0;
    // When asked for: per vertex, its point with +0 for a zero (see key_of); a vertex with a NaN
    // gets no point. Every slot whose coordinates hold no -0 and no NaN has exactly this point.
    block<vector> point;
};

// What the vertex index, and the walk's tables over it, are built for, which decides what they
// keep and when the list is read for the last time.
enum class table_use {
    check, // everything, as the mesh check asks: places, stars, ids
    walk,  // the walk alone: places and stars go once they have served
    // The walk alone, on a list given up while the tables are built: the index keeps every
    // vertex's point, to write the list again from, and leaves the ids to fill_ids, which
    // needs no list.
    walk_lean,
    weld, // the vertex index alone, with every vertex's point: a mesh welded for writing
};

// Fills ix for list (at most (none - 1) / 3 polygons), polygon a standing at place[a], on up to
// threads threads; ids do not depend on them. For table_use::walk_lean and weld, ix.point too;
// for walk_lean the ids are left to fill_ids. Throws std::bad_alloc.
void index_vertices(vertex_index& ix, std::span<const polygon> list, const u32* place,
                    unsigned threads, table_use use = table_use::check);
// The ids of ix from its stars, after index_vertices for table_use::walk_lean. Throws
// std::bad_alloc.
void fill_ids(vertex_index& ix, unsigned threads);

} // namespace polywind
