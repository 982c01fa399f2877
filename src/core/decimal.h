// Decimal to float, exactly: d * 10^e as the nearest float by the reader's rules, the double
// arithmetic where it decides and big integers where it cannot.
#pragma once

#include <cstdint>
#include <cstring>

namespace polywind {

// d * 10^e (d > 0) by the reader's rules, by exact integer arithmetic: nearest, ties to even;
// from 2^127 up cut toward zero, from 2^128 infinity; below 2^-149 zero.
float exact_decimal(std::uint64_t d, long long e);

// 10^-k for k = 0 .. 22, each the double nearest to it.
inline constexpr double inv10[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                   1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                   1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// Whether the double with bits b lies within 16 units in its last place of a float midpoint
// (where the 29 bits that a float drops are 2^28), or on one.
//
// The product x = d * inv10[k] of an integer d below 2^63 and the double nearest to 10^-k
// comes from three roundings to nearest, each within 2^-53 of its value: d to a double (none
// below 2^53), 10^-k, and the product; so x lies within 3 * 2^-53 * v (and a little) of the
// exact v = d * 10^-k. For x in [2^n, 2^(n+1)), v is below 2^(n+1) * (1 + 2^-51), and that
// is less than 3.01 units of x's last place, 2^(n-52). A float midpoint has 25 significant
// bits, so the midpoints nearest x lie inside x's binade, at a distance those units count.
// When x is more than 16 of them from every midpoint, v lies on the same side of each and on
// none: the float nearest to x is the float nearest to v, ties never arising. (Within the
// normal floats, which every d * 10^-k with d < 2^63, k <= 22 and d > 0 is.)
inline bool near_midpoint(std::uint64_t b)
{
    return std::uint32_t((b & 0x1fffffff) - (0x10000000 - 16)) <= 32;
}

// d * 10^e with d < 10^18. Below 2^53 and within 10^+-22 both factors are exact doubles, so
// one multiply or divide gives the correctly rounded double, and rounding that to float is
// right unless the double landed exactly on a float midpoint. This range lies far inside
// the normal floats, so the range rules never apply to it. A negative e multiplies by 10^e's
// nearest double first, which near_midpoint shows right away from the midpoints; only near
// one does it divide.
[[gnu::always_inline]] inline float decimal_float(std::uint64_t d, long long e)
{
    static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d < (std::uint64_t(1) << 53) && e >= -22 && e <= 22) {
        std::uint64_t b;
        double x;
        if (e < 0) {
            x = double(d) * inv10[-e];
            std::memcpy(&b, &x, 8);
            if (!near_midpoint(b)) [[likely]]
                return float(x);
            x = double(d) / pow10[-e];
        } else {
            x = double(d) * pow10[e];
        }
        std::memcpy(&b, &x, 8);
        if ((b & 0x1fffffff) != 0x10000000) // the 29 bits a float drops are not exactly half
            return float(x);
    }
    return d ? exact_decimal(d, e) : 0;
}

} // namespace polywind
