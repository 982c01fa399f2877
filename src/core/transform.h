// Pure operations on one triangle: snapping to a grid, reversing the winding, and whether its
// coordinates are finite.
#pragma once

#include "base/types.h"

#include <cmath>

namespace polywind {

// Each coordinate to its nearest multiple of accuracy, halves away from zero, near zero to
// +0; at or below -accuracy/2 a second rounding may leave it an ulp out. Inf, NaN unchanged.
// accuracy > 0 and finite.
vector snap(vector ao, float accuracy);
polygon snap_poly(polygon ao, float accuracy);
// ao with v and w exchanged, bit for bit; u stays first, so two flips give ao back.
polygon flip_poly(polygon ao);
// Whether every coordinate is finite: no infinity, no NaN.
inline bool finite(vector v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool finite(polygon p)
{
    return finite(p.u) && finite(p.v) && finite(p.w);
}

} // namespace polywind
