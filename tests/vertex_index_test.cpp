// vm, the equality of points that the vertex index and the walk rest on.
#include "core/vertex_index.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace polywind;

namespace {

const float nan_a = from_bits(0x7fc00000), nan_b = from_bits(0xffc00001);

// Equality is IEEE == per coordinate: 0 equals -0, a NaN equals nothing, itself included.
struct vm_case {
    vector a, b;
    int equal;
};
const vm_case vm_cases[] = {
    {{1, 2, 3}, {1, 2, 3}, 1},
    {{0, 0, 0}, {-0.0f, 0, 0}, 1},
    {{0, -0.0f, 0}, {-0.0f, 0, -0.0f}, 1},
    {{1, 2, 3}, {1, 2, 0x1.800002p+1f}, 0}, // z alone, one ulp apart
    {{1, 2, 3}, {0x1.000002p+0f, 2, 3}, 0}, // x alone
    {{1, 2, 3}, {1, -2, 3}, 0},
    {{INFINITY, 0, 0}, {INFINITY, 0, 0}, 1},
    {{INFINITY, 0, 0}, {-INFINITY, 0, 0}, 0},
    {{nan_a, 0, 0}, {nan_a, 0, 0}, 0}, // the same bits, still not equal
    {{0, 0, nan_b}, {0, 0, nan_a}, 0},
};
TEST(VertexIndex, VmIsIeeeEqualityPerCoordinate)
{
    for (const vm_case& c : vm_cases) {
        EXPECT_EQ(vm(c.a, c.b), c.equal) << c.a.x << " " << c.a.y << " " << c.a.z;
        EXPECT_EQ(vm(c.b, c.a), c.equal);
    }
}

} // namespace
