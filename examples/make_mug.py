#!/usr/bin/env python3
"""Writes examples/mug.stl: a mug of 460 facets as a CAD program exports it, in millimetres,
binary STL. The body is one closed surface turned about the z axis; the handle is a closed
tube of its own that runs into the wall, as two solids exported together are. Six facets of
the body are wound the wrong way, as a careless export leaves them.

python3 examples/make_mug.py [OUT]   (default: mug.stl beside this script)
"""

import math
import os
import struct
import sys

SEGMENTS = 32  # around the axis
# The wall's cross-section in (radius, height), from the axis at the bottom, out, up, over the
# rim, down the inside, back to the axis: a closed outline, so the turned surface is closed.
PROFILE = [(0.0, 0.0), (40.0, 0.0), (40.0, 95.0), (36.0, 95.0), (36.0, 4.0), (0.0, 4.0)]
WRONG = (3, 40, 77, 130, 171, 222)  # the body's facets wound the wrong way


def body():
    def at(r, z, k):
        a = 2 * math.pi * (k % SEGMENTS) / SEGMENTS  # the last meets the first exactly
        return (r * math.cos(a), r * math.sin(a), z)

    facets = []
    for (r0, z0), (r1, z1) in zip(PROFILE, PROFILE[1:]):
        for k in range(SEGMENTS):
            a, b = at(r0, z0, k), at(r0, z0, k + 1)
            c, d = at(r1, z1, k), at(r1, z1, k + 1)
            # Counter-clockwise seen from outside: the profile runs so that its outside is on
            # the right of each step.
            if r0 > 0:
                facets.append((a, b, c))
            if r1 > 0:
                facets.append((b, d, c))
    return facets


def handle():
    # A tube of radius 5 along a half circle in the x-z plane, from the wall at z = 20 out to
    # x = 67.5 and back at z = 75, closed at both ends.
    steps, around, tube, bend = 12, 8, 5.0, 27.5
    centre = (40.0, 47.5)

    def ring(i):
        t = math.pi * (i / steps - 0.5)  # -90 to 90 degrees
        cx, cz = centre[0] + bend * math.cos(t), centre[1] + bend * math.sin(t)
        nx, nz = math.cos(t), math.sin(t)  # outward from the bend's centre
        pts = []
        for j in range(around):
            a = 2 * math.pi * j / around
            off = tube * math.cos(a)
            pts.append((cx + off * nx, tube * math.sin(a), cz + off * nz))
        return pts

    rings = [ring(i) for i in range(steps + 1)]
    facets = []
    for i in range(steps):
        for j in range(around):
            a, b = rings[i][j], rings[i][(j + 1) % around]
            c, d = rings[i + 1][j], rings[i + 1][(j + 1) % around]
            facets += [(a, b, c), (b, d, c)]
    for end, first in ((rings[0], True), (rings[-1], False)):
        for j in range(1, around - 1):
            tri = (end[0], end[j], end[j + 1])
            facets.append(tri if not first else (tri[0], tri[2], tri[1]))
    return facets


def normal(t):
    (ax, ay, az), (bx, by, bz), (cx, cy, cz) = t
    ux, uy, uz, vx, vy, vz = bx - ax, by - ay, bz - az, cx - ax, cy - ay, cz - az
    n = (uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx)
    length = math.sqrt(sum(c * c for c in n)) or 1.0
    return tuple(c / length for c in n)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "mug.stl")
    facets = body()
    for i in WRONG:
        a, b, c = facets[i]
        facets[i] = (a, c, b)
    facets += handle()
    with open(out, "wb") as f:
        f.write(b"mug, 112.5 x 80 x 95 mm, exported as binary STL".ljust(80, b" "))
        f.write(struct.pack("<I", len(facets)))
        for t in facets:
            f.write(struct.pack("<3f", *normal(t)))
            for p in t:
                f.write(struct.pack("<3f", *p))
            f.write(b"\0\0")


if __name__ == "__main__":
    main()
