// Polygon transforms: pure functions of one polygon.
#include "polywind.h"

vector snap(vector ao, float) { return ao; }

polygon snap_poly(polygon ao, float accuracy)
{
    return {snap(ao.u, accuracy), snap(ao.v, accuracy), snap(ao.w, accuracy)};
}

polygon flip_poly(polygon ao) { return {ao.u, ao.w, ao.v}; }
