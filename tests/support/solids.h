// Solids for the orientation tests: boxes and spheres wound outward, with cavities, holes,
// copies and faces of no area, and the ways to mix them up and to see what came back. Points
// lie on a grid of 1/64, so that every format, the tool's six-decimal text too, keeps them.
#pragma once

#include "base/types.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace polywind {

// The box from lo to hi, each side cut into n x n squares of two triangles, wound outward.
std::vector<polygon> box_mesh(vector lo, vector hi, int n = 1);
// An icosahedron cut level times, its points pushed out to radius about centre, outward.
std::vector<polygon> sphere_mesh(vector centre, float radius, int level);
// An L-shaped prism, closed, wound outward: two boxes' worth of faces joined at one side.
std::vector<polygon> hook_mesh(vector at);
// Every triangle turned over.
std::vector<polygon> inverted(std::vector<polygon> list);
// list without about share of its triangles (up to a third or so), taken as small holes spread
// over it: a triangle and its neighbours, apart from the other holes by a triangle at least.
std::vector<polygon> holed(const std::vector<polygon>& list, double share, std::mt19937_64& rng);
// a and then b.
std::vector<polygon> joined_lists(std::vector<polygon> a, const std::vector<polygon>& b);

// A list as it might come from a file: shuffled, each triangle started at a random corner and
// turned with probability flip_share; from[i] is the index in the original of triangle i.
struct mixed_list {
    std::vector<polygon> list;
    std::vector<std::size_t> from;
};
mixed_list mixed_up(const std::vector<polygon>& list, std::mt19937_64& rng, double flip_share = 0.3,
                    bool shuffle = true);

// Whether b is a with its corners in the same cyclic order (bit for bit).
bool same_winding(const polygon& a, const polygon& b);
// Whether b is a turned over, in any cyclic order.
bool opposite_winding(const polygon& a, const polygon& b);

} // namespace polywind
