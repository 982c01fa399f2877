// The polygon list's mapping.
#include "base/polygon_list.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <sys/mman.h>

using namespace polywind;

namespace {

const float inf = INFINITY;

// The list grows without losing what it holds, and whatever it grows by is zero, also where
// it held polygons before it shrank.
TEST(PolygonList, KeepsWhatItHoldsAndGrowsByZeros)
{
    polygon_list list;
    const polygon zero{}, a{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, b{{-1, inf, 0.5f}, {}, {2, 2, 2}};
    list = std::vector<polygon>{a, b, a};
    ASSERT_EQ(list.size(), 3u);
    list.resize(200000); // from a page to many large pages: the mapping moves
    ASSERT_EQ(list.size(), 200000u);
    EXPECT_TRUE(same_bits(list[0], a) && same_bits(list[1], b) && same_bits(list[2], a));
    long nonzero = 0;
    for (std::size_t i = 3; i < list.size(); i++)
        nonzero += !same_bits(list[i], zero);
    EXPECT_EQ(nonzero, 0);
    list[199999] = b;
    list.resize(1);
    list.resize(200000);
    EXPECT_TRUE(same_bits(list[0], a));
    EXPECT_TRUE(same_bits(list[1], zero) && same_bits(list[199999], zero));
    list.clear();
    EXPECT_TRUE(list.empty());
    list.resize(2);
    EXPECT_TRUE(same_bits(list[0], zero) && same_bits(list.back(), zero));
}

// The list grows whatever the kernel has made of its mapping: here its first page is told
// apart from the rest, which leaves two pieces of different kinds that cannot move as one.
TEST(PolygonList, GrowsWhenItsMappingIsInPieces)
{
    polygon_list list;
    const polygon a{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    list.resize(200000); // past a large page, so the list has asked for large pages
    list[0] = a;
    list[199999] = a;
    ASSERT_EQ(::madvise(list.data(), 4096, MADV_NOHUGEPAGE), 0);
    ASSERT_NO_THROW(list.resize(600000));
    EXPECT_TRUE(same_bits(list[0], a) && same_bits(list[199999], a));
    EXPECT_TRUE(same_bits(list[200000], polygon{}) && same_bits(list.back(), polygon{}));
}

} // namespace
