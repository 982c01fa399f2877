// The generalized winding number of oriented triangles at a point: the solid angle they cover
// seen from it, over 4 pi, so 1 inside a closed surface wound outward, 0 outside, and in
// between for open ones. Evaluated fast on a tree of the triangles: far from a node, its
// triangles count through the first three terms of their expansion (their area-weighted
// normal and its first and second moments about the node's centre); near, each exactly.
#pragma once

#include "base/memory.h"
#include "base/types.h"
#include "core/vertex_index.h"

#include <cstdint>
#include <span>
#include <vector>

namespace polywind {

struct winding_node {
    float centre[3];
    float radius;    // every point of the node's triangles lies within it of the centre
    float normal[3]; // the sum of area times unit normal: half the cross products
    float moment[9]; // sum of normal_i * (centroid - centre)_j, row i
    // The second moment: for each i, the sum of normal_i times the integral over the triangle
    // of (x - centre)_j (x - centre)_k over its area, j <= k as 00 01 02 11 12 22.
    float spread[3][6];
    u32 lo, hi; // triangles order[lo .. hi)
    u32 second; // the second child, the first being the next node; none for a leaf
};

struct winding_tree {
    std::span<const polygon> list;
    std::vector<u32> order;           // the triangles, those of one group side by side
    std::vector<std::uint8_t> turned; // by position in order: the triangle counts turned
    std::vector<u32> group_range;     // group g holds order[group_range[2g] .. group_range[2g+1])
    block<winding_node> nodes;        // node 0 the root
    u32 node_count = 0;
};

// A tree over the triangles of list with group[t] != none (groups 0 .. groups - 1), each as
// turned[t] says. The list must outlive the tree. Runs on threads threads. Throws
// std::bad_alloc.
winding_tree build_winding_tree(std::span<const polygon> list, std::span<const u32> group,
                                std::span<const std::uint8_t> turned, u32 groups, unsigned threads);

// The winding number at q of all the tree's triangles, or those of group g alone, to within
// about 1e-3 of the exact sum. Triangles with a point that is not finite count nothing; one
// that q lies in the plane of counts 0.
double winding_number(const winding_tree& tree, const double q[3], u32 g = none);
// Both at once, in one walk of the tree: whole that of all, own that of group g.
void winding_numbers(const winding_tree& tree, const double q[3], u32 g, double& whole,
                     double& own);

// The exact sum over triangles of list (turned where turned is given and set), for the tests.
double winding_number_direct(std::span<const polygon> list, const double q[3],
                             std::span<const std::uint8_t> turned = {});

} // namespace polywind
