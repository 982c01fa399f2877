#!/usr/bin/env python3
"""Writes the page fixtures: NAME.txt (the mesh), NAME.json (the check's report on it, as
`polywind-mesh check NAME.txt --json` prints it) and NAME.flips (the triangles the walk turns,
numbered from 1). The report comes from a plain walk over the mesh: points are equal when their
text is, triangles that hold a repeated or non-finite point stand alone, pieces are joined
through every edge two or more triangles hold, and the walk goes breadth first from each
piece's lowest triangle. Run it from anywhere; it writes beside itself."""

import json
import math
import os
from collections import defaultdict, deque

HERE = os.path.dirname(os.path.abspath(__file__))


def num(v):
    if isinstance(v, str):
        return v
    t = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if t in ("-0", "") else t


def analyse(tris):
    """tris: list of three point tuples (of text). Returns the report and the flipped set."""
    n = len(tris)
    bad = set(i for i, t in enumerate(tris) if any(c in ("+NAN", "-NAN", "+INF", "-INF") for p in t for c in p))
    repeated = [i for i, t in enumerate(tris) if i not in bad and len(set(t)) < 3]
    edges = defaultdict(list)  # unordered point pair -> [(triangle, corner)]
    for i, t in enumerate(tris):
        if i in bad or i in repeated:
            continue
        for k in range(3):
            a, b = t[k], t[(k + 1) % 3]
            edges[frozenset((a, b))].append((i, k))
    boundary = sorted(v[0] for v in edges.values() if len(v) == 1)
    crowded = sorted((sorted(set(i for i, _ in v)), key) for key, v in edges.items() if len(v) >= 3)
    nbr = defaultdict(list)
    for key, v in edges.items():
        for x in v:
            for y in v:
                if x[0] != y[0]:
                    nbr[x[0]].append((y[0], x[1], y[1]))
    # same direction: a's edge k runs p->q and b's edge j runs p->q too
    def same_way(a, k, b, j):
        return tris[a][k] == tris[b][j]

    piece_of = [None] * n
    orient = [0] * n
    parent = [None] * n
    pieces = []
    for s in range(n):
        if piece_of[s] is not None:
            continue
        pid = len(pieces)
        piece = {"first": s + 1, "members": [s], "flips": 0, "conflict": None}
        piece_of[s] = pid
        queue = deque([s])
        while queue:
            a = queue.popleft()
            for b, k, j in nbr[a]:
                want = orient[a] ^ (1 if same_way(a, k, b, j) else 0)
                if piece_of[b] is None:
                    piece_of[b] = pid
                    orient[b] = want
                    parent[b] = a
                    piece["members"].append(b)
                    piece["flips"] += want
                    queue.append(b)
                elif orient[b] != want and piece["conflict"] is None:
                    pa, pb = [a], [b]
                    while parent[pa[-1]] is not None:
                        pa.append(parent[pa[-1]])
                    while parent[pb[-1]] is not None:
                        pb.append(parent[pb[-1]])
                    common = next(x for x in pa if x in pb)
                    loop = pb[:pb.index(common) + 1] + list(reversed(pa[:pa.index(common)]))
                    e = tris[a][k], tris[a][(k + 1) % 3]
                    piece["conflict"] = {"at": b + 1, "from": a + 1,
                                         "edge": [[jnum(c) for c in e[0]], [jnum(c) for c in e[1]]],
                                         "loop": [x + 1 for x in loop]}
                    piece["flips"] += 1
        pieces.append(piece)
    flipped = sorted(i for i in range(n) if orient[i])
    out = []
    bcount = defaultdict(int)
    for i, _ in boundary:
        bcount[piece_of[i]] += 1
    for pid, p in enumerate(pieces):
        loose = p["members"][0] in bad or p["members"][0] in repeated
        closed = bcount[pid] == 0 and not loose
        orientable = p["conflict"] is None
        volume = None
        if closed and orientable:
            vol = 0.0
            for i in p["members"]:
                u, v, w = [[float(c) for c in pt] for pt in tris[i]]
                if orient[i]:
                    v, w = w, v
                vol += (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0])
                        + u[2] * (v[0] * w[1] - v[1] * w[0])) / 6
            volume = round(vol, 6)
        out.append({"first": p["first"], "triangles": len(p["members"]), "flips": p["flips"],
                    "closed": closed, "boundary_edges": bcount[pid], "orientable": orientable,
                    "volume": volume, "conflict": p["conflict"]})
    crowded_json = [{"edge": [[jnum(c) for c in pt] for pt in sorted(key)],
                     "triangles": [i + 1 for i in ts]} for ts, key in crowded]
    if any(p["conflict"] for p in pieces):
        verdict = "conflict"
    elif flipped or crowded:
        verdict = "fixable"
    else:
        verdict = "consistent"
    report = {"triangles": n, "pieces": out, "crowded_edges": crowded_json,
              "repeated_points": [i + 1 for i in repeated], "not_finite": sorted(i + 1 for i in bad),
              "verdict": verdict}
    return report, [i + 1 for i in flipped]


def jnum(c):
    if c in ("+NAN", "-NAN", "+INF", "-INF"):
        return c
    v = float(c)
    return int(v) if v == int(v) else v


def write(name, tris):
    with open(os.path.join(HERE, name + ".txt"), "w") as f:
        for t in tris:
            for p in t:
                f.write(" ".join(p) + "\n")
            f.write("\n")
    report, flips = analyse(tris)
    with open(os.path.join(HERE, name + ".json"), "w") as f:
        json.dump(report, f, separators=(",", ":"))
        f.write("\n")
    with open(os.path.join(HERE, name + ".flips"), "w") as f:
        f.write(" ".join(map(str, flips)) + ("\n" if flips else ""))
    print(name, len(tris), report["verdict"], "flips", len(flips),
          "boundary", sum(p["boundary_edges"] for p in report["pieces"]))


def P(x, y, z):
    return (num(x), num(y), num(z))


def twisted_band():
    n, r, w = 24, 2.0, 0.6
    a, b = [], []
    for i in range(n):
        t = 2 * math.pi * i / n
        radial = (math.cos(t), math.sin(t), 0)
        d = [math.cos(t / 2) * radial[0], math.cos(t / 2) * radial[1], math.sin(t / 2)]
        c = (r * radial[0], r * radial[1], 0)
        a.append(P(c[0] + w * d[0], c[1] + w * d[1], w * d[2]))
        b.append(P(c[0] - w * d[0], c[1] - w * d[1], -w * d[2]))
    tris = []
    for i in range(n):
        if i + 1 < n:
            a1, b1 = a[i + 1], b[i + 1]
        else:
            a1, b1 = b[0], a[0]  # the half twist: the far side comes back as the near one
        tris.append((a[i], b[i], b1))
        tris.append((a[i], b1, a1))
    return tris


def crowded_edge():
    tris = []
    m = 6
    for i in range(m):
        for j in range(m):
            p00, p10, p01, p11 = P(i, j, 0), P(i + 1, j, 0), P(i, j + 1, 0), P(i + 1, j + 1, 0)
            tris.append((p00, p10, p11))
            tris.append((p00, p11, p01))
    # A fin standing on the diagonal of the cell at (2, 3): that edge now has three triangles.
    tris.append((P(2, 3, 0), P(3, 4, 0), P(2.5, 3.5, 1.5)))
    # Away from the grid: a triangle holding one point twice, and one with a NaN.
    tris.append((P(8, 1, 0), P(8, 1, 0), P(9, 2, 0)))
    tris.append((P(8, 4, 0), ("9", "+NAN", "0"), P(9, 5, 0)))
    return tris


def patchwork():
    tris = []
    m = 4
    faces = []
    # Each face: a corner and two directions, counter-clockwise seen from outside.
    for axis in range(3):
        for sign in (1, -1):
            u = [0, 0, 0]
            v = [0, 0, 0]
            c = [0, 0, 0]
            c[axis] = sign
            ua, va = (axis + 1) % 3, (axis + 2) % 3
            if sign < 0:
                ua, va = va, ua
            u[ua] = 1
            v[va] = 1
            faces.append((c, u, v))
    for f, (c, u, v) in enumerate(faces):
        for i in range(m):
            for j in range(m):
                def at(s, t):
                    s = -1 + 2 * s / m
                    t = -1 + 2 * t / m
                    return P(*(c[k] + s * u[k] + t * v[k] for k in range(3)))
                q = (at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1))
                turn = (i // 2 + j // 2 + f) % 2 == 1
                for t in ((q[0], q[1], q[2]), (q[0], q[2], q[3])):
                    tris.append((t[0], t[2], t[1]) if turn else t)
    return tris


def closed():
    tris = []
    rings, sides = 8, 14
    def at(i, j):
        th = math.pi * i / rings
        ph = 2 * math.pi * (j % sides) / sides
        if i == 0:
            return P(0, 0, 1.5)
        if i == rings:
            return P(0, 0, -1.5)
        return P(1.5 * math.sin(th) * math.cos(ph), 1.5 * math.sin(th) * math.sin(ph), 1.5 * math.cos(th))
    for i in range(rings):
        for j in range(sides):
            a, b, c, d = at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)
            if i > 0:
                tris.append((a, b, d))
            if i < rings - 1:
                tris.append((b, c, d))
    return tris


write("twisted_band", twisted_band())
write("crowded_edge", crowded_edge())
write("patchwork", patchwork())
write("closed", closed())
