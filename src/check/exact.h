// Exact signs of the determinants the solid tests ask (which side of a line or a plane a point
// lies on) and exact sums of products of coordinates. The coordinates are floats: a product of
// three of them is exactly two doubles, so a fixed-point sum wide enough for every such product
// is exact. Each sign is first taken from doubles with a bound on their error, and only where
// the bound does not settle it is the sum made exact.
#pragma once

#include "base/types.h"

#include <cstdint>

namespace polywind {

// An exact sum of terms that are multiples of 2^-460 below 2^420 in magnitude, up to 2^40 of
// them: every product of up to three floats (each part of a double pair), and so every
// determinant of float points. Not for non-finite terms.
struct exact_sum {
    static constexpr int limbs = 29; // 32 bits each, from 2^-460
    std::int64_t limb[limbs] = {};
    std::uint32_t pending = 0; // terms added since the carries were last passed on

    void add(double term);
    // a * b * c, exactly: a * b is exact in a double, and its product with c is two doubles.
    void add_product(float a, float b, float c);
    void add_product(float a, float b); // exact in one double
    void add(const exact_sum& other);
    // -1, 0 or 1.
    int sign();
    // The double nearest the sum but for the last bit (a relative error below 2^-52), with the
    // sum's sign: never 0 unless the sum is 0.
    double value();

  private:
    void normalize();
};

// The sign of (b - a) x (c - a) for points a, b, c of the plane whose coordinates are floats:
// 1 when a, b, c turn counter-clockwise, -1 clockwise, 0 on one line. Exact.
int orient2d(double ax, double ay, double bx, double by, double cx, double cy);

// The sign of det[a - d, b - d, c - d]: 1 when d lies below the plane of a, b, c (they turn
// counter-clockwise seen from above it, where their normal (b - a) x (c - a) points), -1 above,
// 0 on it. Exact; the points' coordinates must be finite.
int orient3d(vector a, vector b, vector c, vector d);

// Six times the signed volume of the tetrahedron o, u, v, w as a double, with a bound on its
// error: det[u - o, v - o, w - o] = value +- bound. Finite points.
struct volume_term {
    double value, bound;
};
volume_term volume_of(vector o, vector u, vector v, vector w);
// det[u - o, v - o, w - o] added exactly to sum.
void add_volume(exact_sum& sum, vector o, vector u, vector v, vector w);

// The relative error of one double operation, 2^-53.
inline constexpr double half_ulp = 0x1p-53;

} // namespace polywind
