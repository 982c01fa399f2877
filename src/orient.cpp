// Orientation matching: the depth-first walk over shared edges from polygon 1.
#include "polywind.h"

int vm(vector a, vector b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

int matched(long, long) { return 0; }

fault normalize(const sink&) { return fault::none; }
