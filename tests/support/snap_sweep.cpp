#include "support/snap_sweep.h"

#include "base/types.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace polywind {

// The steps as they stand, with the quotient in a 64-bit significand; n * g stays exact while
// n has at most 40 bits.
float reference_snap(float c, float g)
{
    long double t = static_cast<long double>(c) / g + 0.5L;
    long double n = std::trunc(t);
    float p = static_cast<float>(n * g);
    if (t <= 0)
        p = p - g;
    return p;
}

void check_random_snaps(long count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> any;
    for (long i = 0; i < count; i++) {
        float g = from_bits(any(rng) & 0x7fffffff);
        if (!std::isfinite(g) || g == 0)
            continue;
        // Mostly a few steps out, where halves and the step down matter; sometimes far.
        int scale = static_cast<int>(any(rng) % 48) - 8;
        double r = std::ldexp(static_cast<double>(any(rng)) / 0x1p32, scale > 39 ? 39 : scale);
        if (any(rng) & 1)
            r = -r;
        if (any(rng) % 4 == 0)
            r = std::round(r * 2) / 2; // an exact half or a grid point, before rounding to float
        float c = static_cast<float>(r * g);
        float want = reference_snap(c, g);
        if (!std::isfinite(c) || !std::isfinite(want) || std::fabs(c / g) >= 0x1p39)
            continue;
        ASSERT_TRUE(same_bits(snap({c, 0, 0}, g).x, want))
            << std::hexfloat << c << " on grid " << g << " want " << want;
    }
}

} // namespace polywind
