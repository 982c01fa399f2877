// Nesting of closed pieces, from exact rays: rays through edges and corners, pieces inside,
// beside, touching and crossing one another.
#include "check/crossing.h"
#include "check/nesting.h"
#include "support/solids.h"

#include <gtest/gtest.h>

#include <random>

using namespace polywind;

namespace {

// The crossings of a ray from q with a list, added up by sign and counted.
struct crossings {
    int sum = 0, count = 0;
};
crossings cast(const std::vector<polygon>& list, vector q)
{
    crossings c;
    for (const polygon& p : list) {
        const int s = ray_crossing(p.u, p.v, p.w, q);
        c.sum += s;
        c.count += s != 0;
    }
    return c;
}

// A box of 4 x 4 squares a side: from points level with its grid lines the ray runs through
// its edges and corners, and through faces edge-on; from every point the winding comes out 1
// inside and 0 outside, counting each surface crossed once.
TEST(Nesting, RaysThroughEdgesAndCornersCountOnce)
{
    const std::vector<polygon> box = box_mesh({0, 0, 0}, {4, 4, 4}, 4);
    struct ray_case {
        vector q;
        int winding;
    } cases[] = {
        {{2, 2, 2}, 1},       // level with a corner of the far side's grid
        {{1, 1, 1}, 1},       // and another
        {{0.5f, 1, 3}, 1},    // level with an edge
        {{2, 0.5f, 0.5f}, 1}, // through faces' insides
        {{-1, 2, 2}, 0},      // before the box, through a corner
        {{-1, 0, 2}, 0},      // along the box's side face, edge-on
        {{-1, 0, 0}, 0},      // along its edge
        {{-1, 4, 4}, 0},      // along its far edge
        {{5, 2, 2}, 0},       // past it
        {{-1, 5, 2}, 0},      // beside it
    };
    for (const ray_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q.x << " " << c.q.y << " " << c.q.z);
        const crossings got = cast(box, c.q);
        EXPECT_EQ(got.sum, c.winding);
        EXPECT_EQ(got.count % 2, c.winding % 2);
    }
    // And over a sphere, from points level with each of its corners, so that the ray runs
    // through the corner: from inside (the corners far along x, where the axis' point is well
    // inside) and from before it.
    const std::vector<polygon> sphere = sphere_mesh({0, 0, 0}, 8, 2);
    for (const polygon& p : sphere) {
        if (p.u.x > 4) {
            EXPECT_EQ(cast(sphere, {0, p.u.y, p.u.z}).sum, 1);
        }
        EXPECT_EQ(cast(sphere, {-9, p.u.y, p.u.z}).sum, 0);
    }
}

// A point is on a triangle on its inside, its edges and its corners, and nowhere else.
TEST(Nesting, PointsOnTriangles)
{
    const vector a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    struct on_case {
        vector q;
        bool on;
    } cases[] = {
        {{1, 1, 0}, true},          {{2, 0, 0}, true},   {{2, 2, 0}, true},
        {{0, 0, 0}, true},          {{4, 0, 0}, true},   {{3, 3, 0}, false},
        {{1, 1, 1}, false},         {{-1, 0, 0}, false}, {{0x1p-100f, 0x1p-100f, 0}, true},
        {{1, 1, 0x1p-100f}, false},
    };
    for (const on_case& o : cases)
        EXPECT_EQ(on_triangle(a, b, c, o.q), o.on) << o.q.x << " " << o.q.y << " " << o.q.z;
    EXPECT_FALSE(on_triangle(a, b, {8, 0, 0}, {2, 0, 0})); // no area: never met
}

struct nest_case {
    const char* name;
    std::vector<std::vector<polygon>> pieces; // each closed
    std::vector<unsigned> depth;
    std::vector<int> inside; // -1: none
};

// Depth and the closest piece around, for pieces nested, side by side and touching; shuffled,
// so that no order of the list helps.
TEST(Nesting, DepthAndClosestAround)
{
    auto box = [](float lo, float hi) { return box_mesh({lo, lo, lo}, {hi, hi, hi}, 2); };
    const nest_case cases[] = {
        {"one", {box(0, 1)}, {0}, {-1}},
        {"four deep",
         {box(0, 10), box(1, 9), sphere_mesh({5, 5, 5}, 3, 2), box(4, 6)},
         {0, 1, 2, 3},
         {-1, 0, 1, 2}},
        {"two inside one", {box(0, 10), box(1, 3), box(5, 8)}, {0, 1, 1}, {-1, 0, 0}},
        {"side by side", {box(0, 1), box(2, 3), box(4, 5)}, {0, 0, 0}, {-1, -1, -1}},
        {"touching the floor from inside",
         {box_mesh({0, 0, 0}, {4, 4, 4}, 2), box_mesh({1, 1, 0}, {3, 3, 2})},
         {0, 1},
         {-1, 0}},
        {"touching side to side",
         {box_mesh({0, 0, 0}, {2, 2, 2}), box_mesh({2, 0.5f, 0.5f}, {3, 1.5f, 1.5f})},
         {0, 0},
         {-1, -1}},
        {"crossing",
         {sphere_mesh({0, 0, 0}, 4, 2), sphere_mesh({3, 0, 0}, 4, 2)},
         {0, 0},
         {-1, -1}},
    };
    std::mt19937_64 rng(4);
    for (const nest_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<polygon> list;
        std::vector<u32> piece;
        for (std::size_t k = 0; k < c.pieces.size(); k++)
            for (const polygon& p : c.pieces[k]) {
                list.push_back(p);
                piece.push_back(static_cast<u32>(k));
            }
        const mixed_list m = mixed_up(list, rng);
        std::vector<u32> mixed_piece(list.size());
        for (std::size_t i = 0; i < m.from.size(); i++)
            mixed_piece[i] = piece[m.from[i]];
        const std::vector<std::uint8_t> closed(c.pieces.size(), 1);
        for (unsigned threads : {1u, 4u}) {
            const nesting n = find_nesting(m.list, mixed_piece, static_cast<u32>(c.pieces.size()),
                                           closed, threads);
            for (std::size_t k = 0; k < c.pieces.size(); k++) {
                EXPECT_EQ(n.depth[k], c.depth[k]) << "piece " << k;
                EXPECT_EQ(n.inside[k], c.inside[k] < 0 ? none : u32(c.inside[k])) << "piece " << k;
            }
        }
    }
}

// Pieces cross when an edge of one passes through a face of the other; touching is no
// crossing, nor is lying inside.
TEST(Nesting, CrossingAndTouching)
{
    struct cross_case {
        const char* name;
        std::vector<polygon> a, b;
        bool cross;
    } cases[] = {
        {"crossing spheres", sphere_mesh({0, 0, 0}, 4, 2), sphere_mesh({3, 0.25f, 0}, 4, 2), true},
        {"crossing boxes, every corner outside the other", box_mesh({0, 1, 1}, {6, 2, 2}),
         box_mesh({2.5f, 0, 0}, {3.5f, 3, 3}), true},
        {"one inside the other", box_mesh({0, 0, 0}, {4, 4, 4}), box_mesh({1, 1, 1}, {2, 2, 2}),
         false},
        {"touching face to face", box_mesh({0, 0, 0}, {2, 2, 2}),
         box_mesh({2, 0.5f, 0.5f}, {3, 1.5f, 1.5f}), false},
        {"touching inside on the floor", box_mesh({0, 0, 0}, {4, 4, 4}, 2),
         box_mesh({1, 1, 0}, {3, 3, 2}), false},
        {"apart", box_mesh({0, 0, 0}, {1, 1, 1}), box_mesh({3, 3, 3}, {4, 4, 4}), false},
    };
    for (const cross_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<polygon> list = joined_lists(c.a, c.b);
        std::vector<u32> piece(list.size(), 0);
        for (std::size_t i = c.a.size(); i < list.size(); i++)
            piece[i] = 1;
        EXPECT_EQ(pieces_cross(list, piece, 2, 2), c.cross);
    }
}

} // namespace
