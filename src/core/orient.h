// Orientation matching: the depth-first walk of -n over shared edges from polygon 1.
#pragma once

#include "base/polygon_list.h"
#include "base/types.h"

#include <span>

namespace polywind {

// The number of the nine vertex pairings of a and b that vm calls equal.
int matched(polygon a, polygon b);
// Winds every polygon joined to list[0] through shared edges (two polygons with exactly two
// equal pairings) like list[0], writing "%d got flipped.\n" to report for each flip, in the
// order of the depth-first walk in ascending index order. fault::conflict when no consistent
// winding exists (the lines up to the conflict's own flip line are written first), fault::write
// when report fails; the flips made up to then are in list either way. Runs its tables on
// threads threads (0: every processor); the result does not depend on them. Throws
// std::bad_alloc when memory runs out, and beyond 1,431,655,764 polygons, where three slots
// each no longer count in 32 bits (51 GB of list, more than this tool's machines hold).
fault normalize(std::span<polygon> list, const sink& report, unsigned threads = 0);
// The same on a polygon_list, whose memory a long list gives up while the tables are built and
// writes again after the walk: after a throw it is lost, and the list reads as zero.
fault normalize(polygon_list& list, const sink& report, unsigned threads = 0);

} // namespace polywind
