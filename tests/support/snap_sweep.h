// Snapping on random coordinates and grids against the steps in extended precision.
#pragma once

#include <cstdint>

namespace polywind {

// The steps as they stand, with the quotient in a 64-bit significand.
float reference_snap(float c, float g);
// count random coordinates and grids from seed snap as reference_snap gives it.
void check_random_snaps(long count, std::uint64_t seed);

} // namespace polywind
