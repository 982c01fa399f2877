// The fast winding number against the exact sum of solid angles, whole and piece by piece.
#include "check/winding_number.h"
#include "support/solids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace polywind;

namespace {

// Points all around and inside a holed sphere and a box beside it: the tree's value is
// within 2e-3 of the exact sum, for the whole and for each group, wound as given.
TEST(WindingNumber, TreeAgreesWithTheExactSum)
{
    std::mt19937_64 rng(12);
    const std::vector<polygon> sphere = holed(sphere_mesh({0, 0, 0}, 10, 3), 0.2, rng);
    const std::vector<polygon> box = box_mesh({12, -3, -3}, {18, 3, 3}, 6);
    std::vector<polygon> list = joined_lists(sphere, box);
    std::vector<u32> group(list.size(), 0);
    std::vector<std::uint8_t> turned(list.size(), 0);
    for (std::size_t t = sphere.size(); t < list.size(); t++) {
        group[t] = 1;
        turned[t] = 1; // the box counts wound inward
    }
    const winding_tree tree = build_winding_tree(list, group, turned, 2, 4);
    std::uniform_real_distribution<double> at(-25, 25);
    for (int i = 0; i < 300; i++) {
        const double q[3] = {at(rng), at(rng) / 2, at(rng) / 2};
        const double whole = winding_number_direct(list, q, turned);
        EXPECT_NEAR(winding_number(tree, q), whole, 2e-3);
        EXPECT_NEAR(winding_number(tree, q, 0), winding_number_direct(sphere, q), 2e-3);
        EXPECT_NEAR(winding_number(tree, q, 1),
                    winding_number_direct(box, q, std::vector<std::uint8_t>(box.size(), 1)), 2e-3);
    }
}

// A closed surface counts 1 inside and 0 outside, -1 inside when wound inward; a point in the
// plane of a triangle gets nothing from it, one just in front of it (where its normal points)
// minus a half.
TEST(WindingNumber, ClosedSurfacesCountWhole)
{
    const std::vector<polygon> box = box_mesh({0, 0, 0}, {2, 2, 2}, 3);
    const std::vector<u32> group(box.size(), 0);
    const winding_tree out = build_winding_tree(box, group, {}, 1, 1);
    const winding_tree in =
        build_winding_tree(box, group, std::vector<std::uint8_t>(box.size(), 1), 1, 1);
    const double inside[3] = {1, 1, 1}, outside[3] = {5, 1, 1}, near[3] = {1.999, 0.5, 0.5};
    EXPECT_NEAR(winding_number(out, inside), 1, 1e-9);
    EXPECT_NEAR(winding_number(in, inside), -1, 1e-9);
    EXPECT_NEAR(winding_number(out, outside), 0, 1e-3);
    EXPECT_NEAR(winding_number(out, near), 1, 1e-6);
    const polygon flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double in_plane[3] = {0.25, 0.25, 0}, off[3] = {0.25, 0.25, 1e-9};
    EXPECT_EQ(winding_number_direct(std::vector<polygon>{flat}, in_plane), 0);
    EXPECT_NEAR(winding_number_direct(std::vector<polygon>{flat}, off), -0.5, 1e-6);
}

} // namespace
