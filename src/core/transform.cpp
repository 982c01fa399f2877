// Polygon transforms: pure functions of one polygon.
#include "core/transform.h"

#include <cmath>

namespace polywind {

static float snap_coordinate(float c, float g)
{
    if (!std::isfinite(c))
        return c; // infinities and NaN pass bit for bit
    // The quotient is a double: in float, 0.25 / 0.1 comes out as exactly 2.5 and would snap up.
    // A double tells every quotient below 2^26 from the half steps around it.
    double q = static_cast<double>(c) / g;
    // From 2^25 steps out, half a step is less than a quarter of c's ulp: the grid point rounds
    // back to c, and so does the step down.
    if (std::fabs(q) >= 0x1p26)
        return c;
    double t = q + 0.5;
    // The index stays a double and never wraps. With at most 27 bits in n and 24 in g, n * g is
    // exact before its one rounding to float.
    double n = std::trunc(t);
    float p = static_cast<float>(n * g);
    if (std::isinf(p))
        p = static_cast<float>((n - 1) * g); // the multiple one step nearer zero
    if (t <= 0) {
        // Negative coordinates step down once more, from the rounded p, so they round twice:
        // with g = 0.1, -9 ends as -(9 + 2^-20).
        float down = p - g;
        if (!std::isinf(down))
            p = down;
    }
    return p;
}

vector snap(vector ao, float accuracy)
{
    return {snap_coordinate(ao.x, accuracy), snap_coordinate(ao.y, accuracy),
            snap_coordinate(ao.z, accuracy)};
}

polygon snap_poly(polygon ao, float accuracy)
{
    return {snap(ao.u, accuracy), snap(ao.v, accuracy), snap(ao.w, accuracy)};
}

polygon flip_poly(polygon ao)
{
    return {ao.u, ao.w, ao.v};
}

} // namespace polywind
