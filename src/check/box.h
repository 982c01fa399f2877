// A box of points, its sides along the axes: empty until a point is added.
#pragma once

#include "base/types.h"

#include <algorithm>
#include <limits>

namespace polywind {

struct box {
    static constexpr float inf = std::numeric_limits<float>::infinity();
    float lo[3] = {inf, inf, inf};
    float hi[3] = {-inf, -inf, -inf};

    void add(vector p)
    {
        const float c[3] = {p.x, p.y, p.z};
        for (int d = 0; d < 3; d++) {
            lo[d] = std::min(lo[d], c[d]);
            hi[d] = std::max(hi[d], c[d]);
        }
    }
    // Whether the two share a point, their sides included.
    bool meets(const box& o) const
    {
        for (int d = 0; d < 3; d++)
            if (o.hi[d] < lo[d] || o.lo[d] > hi[d])
                return false;
        return true;
    }
    // Whether o lies inside, on the sides included.
    bool holds(const box& o) const
    {
        for (int d = 0; d < 3; d++)
            if (o.lo[d] < lo[d] || o.hi[d] > hi[d])
                return false;
        return true;
    }
};

} // namespace polywind
