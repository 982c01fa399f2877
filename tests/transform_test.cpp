#include "support/snap_sweep.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

using namespace polywind;

namespace {

struct snap_case {
    float in, grid, out;
};

std::string describe(const snap_case& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "%a on grid %a", c.in, c.grid);
    return text;
}

// The rule on the grid sizes users type: nearest multiple, halves away from zero, near zero to
// +0, and a coordinate at or below -g/2 reaching its grid point through two roundings.
const snap_case rule_cases[] = {
    {2.0f, 0.5f, 2.0f},                         // on the grid, not negative: unchanged
    {9.0f, 0.1f, 9.0f},                         //
    {0.7f, 0.1f, 0.7f},                         //
    {-2.0f, 0.5f, -2.0f},                       // on the grid, negative, exact grid point
    {-9.0f, 0.1f, -0x1.200002p+3f},             // -(9 + 2^-20): the step down rounds a second time
    {-0.7f, 0.1f, -0x1.666668p-1f},             // 2^-24 farther out than -0.7
    {0.25f, 0.5f, 0.5f},                        // exact halves go away from zero
    {-0.25f, 0.5f, -0.5f},                      //
    {5.0f, 10.0f, 10.0f},                       //
    {-5.0f, 10.0f, -10.0f},                     //
    {-15.0f, 10.0f, -20.0f},                    //
    {0.05f, 0.1f, 0.1f},                        // the stored 0.05 is half the stored 0.1
    {-0.05f, 0.1f, -0.1f},                      //
    {4.0f, 10.0f, 0.0f},                        // less than half a step: +0 on both sides
    {-4.0f, 10.0f, 0.0f},                       //
    {-0.3f, 1.0f, 0.0f},                        //
    {-0.2f, 0.5f, 0.0f},                        //
    {0.0f, 0.5f, 0.0f},                         //
    {-0.0f, 0.5f, 0.0f},                        // negative zero too
    {3.0f, 10.0f, 0.0f},                        // a grid larger than the coordinates
    {-7.0f, 10.0f, -10.0f},                     //
    {14.9f, 10.0f, 10.0f},                      //
    {-14.9f, 10.0f, -10.0f},                    //
    {0.25f, 0.1f, 0x1.99999ap-3f},              // 0.25 lies just below 2.5 steps of the stored 0.1
    {-0.25f, 0.1f, -0x1.99999ap-3f},            //
    {32767.0f, 1.0f, 32767.0f},                 //
    {32767.4f, 1.0f, 32767.0f},                 //
    {-32768.4f, 1.0f, -32768.0f},               //
    {-32768.5f, 1.0f, -32769.0f},               //
    {-32769.0f, 1.0f, -32769.0f},               //
    {-32769.4f, 1.0f, -32769.0f},               //
    {32767.5f, 1.0f, 32768.0f},                 // and beyond it nothing wraps
    {-32769.5f, 1.0f, -32770.0f},               //
    {65536.5f, 1.0f, 65537.0f},                 // past 2^16 steps, a half still goes away from 0
    {-65536.5f, 1.0f, -65537.0f},               //
    {32.767f, 0.001f, 0x1.0622d2p+5f},          // 32767 steps of the stored 0.001
    {40.0f, 0.001f, 40.0f},                     // 40000 steps
    {-40.0f, 0.001f, -40.0f},                   //
    {1e6f, 0.001f, 1e6f},                       // a billion steps
    {-1e6f, 0.001f, -1e6f},                     //
    {1e30f, 1.0f, 1e30f},                       // far out: every float there is on the grid
    {-FLT_MAX, 0.1f, -FLT_MAX},                 //
    {0x1.fffffep+127f, 0x1p+127f, 0x1p+127f},   // 2^128 would be infinite: one step in
    {-0x1.fffffep+127f, 0x1p+127f, -0x1p+127f}, // the step down would be infinite
    {0x1.fffffep+127f, 0x1.4p+127f, 0x1.4p+127f},             // 2.5 * 2^127 would be infinite
    {0x1.fffffep+127f, 0x1.fffffep+127f, 0x1.fffffep+127f},   //
    {-0x1.fffffep+127f, 0x1.fffffep+127f, -0x1.fffffep+127f}, //
    {0x1p-147f, 0x1.8p-148f, 0x1.8p-148f},                    // subnormal grid: 4/3 steps
    {-0x1p-147f, 0x1.8p-148f, -0x1.8p-148f},                  //
    {0x1p-149f, 0x1.8p-148f, 0.0f},                           // a third of a step
    {-0x1p-149f, 0x1.8p-148f, 0.0f},                          //
    {0x1.4p-147f, 0x1p-148f, 0x1.8p-147f},                    // 5/2 steps go up to 3
    {-0x1.4p-147f, 0x1p-148f, -0x1.8p-147f},                  //
    {0x1p-140f, 0x1p-149f, 0x1p-140f},                        // the smallest grid of all
    {1.0f, 0x1p-149f, 1.0f},                                  //
};
TEST(Transform, SnapFollowsTheRuleAtEveryScale)
{
    for (const snap_case& c : rule_cases)
        EXPECT_TRUE(same_bits(snap({c.in, 0, 0}, c.grid).x, c.out))
            << describe(c) << " gave " << std::hexfloat << snap({c.in, 0, 0}, c.grid).x;
}

// Infinities and every NaN, quiet or signalling, either sign, come back bit for bit.
TEST(Transform, SnapPassesInfinityAndNanBitForBit)
{
    const std::uint32_t specials[] = {0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000,
                                      0x7f800001, 0xffbfffff, 0x7fffffff, 0xff812345};
    const float grids[] = {0.1f, 1.0f, 0x1p-149f, FLT_MAX};
    for (std::uint32_t b : specials)
        for (float g : grids) {
            vector r = snap({from_bits(b), from_bits(b), from_bits(b)}, g);
            EXPECT_EQ(bits_of(r.x), b) << std::hex << b;
            EXPECT_EQ(bits_of(r.y), b) << std::hex << b;
            EXPECT_EQ(bits_of(r.z), b) << std::hex << b;
        }
}

// From 2^26 steps out, the steps give the coordinate back unchanged, so snap may stop there.
TEST(Transform, SnapLeavesFarOutCoordinatesUnchanged)
{
    const float grids[] = {0.1f, 1.0f, 0.001f, 3.0f, 0x1.8p-148f, 1e30f, 0x1.fffffep-1f};
    for (float g : grids)
        for (float side : {1.0f, -1.0f}) {
            float c = side * static_cast<float>(0x1p26 * g);
            for (int k = 0; k < 2000; k++, c = std::nextafter(c, side * INFINITY)) {
                ASSERT_TRUE(same_bits(reference_snap(c, g), c)) << std::hexfloat << c << " " << g;
                ASSERT_TRUE(same_bits(snap({c, 0, 0}, g).x, c)) << std::hexfloat << c << " " << g;
            }
        }
}

// On random coordinates and grids, near and far (up to 2^39 steps), the double quotient gives
// the same result as the steps in extended precision.
TEST(Transform, SnapAgreesWithExtendedPrecisionSteps)
{
    check_random_snaps(300'000, 12345);
}

// Each coordinate on its own, vertices in their order.
TEST(Transform, SnapsEachCoordinateOfEachVertexInPlace)
{
    polygon in{{0.26f, -0.26f, 9.0f}, {-9.0f, 0.04f, -0.04f}, {1.0f, 2.0f, 3.0f}};
    polygon want{{0.5f, -0.5f, 9.0f}, {-9.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}};
    EXPECT_TRUE(same_bits(snap_poly(in, 0.5f), want));
    polygon tenth = snap_poly(in, 0.1f);
    EXPECT_TRUE(same_bits(tenth.v.x, -0x1.200002p+3f));
    EXPECT_TRUE(same_bits(tenth.u.z, 9.0f));
}

// Flip keeps u first and swaps v and w bit for bit, so two flips give the input back.
TEST(Transform, FlipSwapsSecondAndThirdVertexBitForBit)
{
    const vector a{-0.0f, 1.0f, 2.0f}, b{from_bits(0x7fc00001), -INFINITY, 0x1p-149f},
        c{3.0f, -0.0f, from_bits(0xffc00000)};
    const polygon cases[] = {{a, b, c}, {a, b, b}, {c, a, a}, {b, b, b}};
    for (const polygon& p : cases) {
        polygon f = flip_poly(p);
        EXPECT_TRUE(same_bits(f.u, p.u));
        EXPECT_TRUE(same_bits(f.v, p.w));
        EXPECT_TRUE(same_bits(f.w, p.v));
        EXPECT_TRUE(same_bits(flip_poly(f), p));
    }
}

} // namespace
