// The walk on its tables: how much testing it takes where copies of neighbours pile up.
#include "core/walk.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace polywind;

namespace {

// Copies of neighbours: each copy of one triangle is a neighbour of every copy of the other,
// so c copies each make c * c pairs. A walk tests a pair only where its neighbour is not settled
// or would turn: the tests it makes grow with the copies, not with their pairs.
TEST(Walk, TestsGrowWithTheCopiesNotTheirPairs)
{
    struct pile_case {
        const char* name;
        std::vector<polygon> pile; // one copy of each, repeated in this order
        long copies;
    };
    const pile_case cases[] = {
        {"two on an edge", {{A, B, C}, {B, H, C}}, 20000},
        {"a point held twice", {{B, A, C}, {A, A, D}}, 20000}, // neighbours, wound alike
        {"a strip", strip(100), 400},
    };
    for (const pile_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<polygon> list;
        for (long k = 0; k < c.copies; k++)
            list.insert(list.end(), c.pile.begin(), c.pile.end());
        walk_table t;
        build_walk_table(t, list, 1);
        const walk_end end = walk(t, t.first, [](u32) { return true; });
        EXPECT_FALSE(end.conflict);
        EXPECT_EQ(end.flips, 0u);
        EXPECT_LE(end.tests, 4 * list.size());
        for (u32 a = 0; a < t.count; a++)
            ASSERT_TRUE(t.state[a] & settled) << "place " << a;
    }
}

} // namespace
