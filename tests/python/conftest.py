"""What the module's tests share: the built programs, meshes made from a fixed seed, and the
command line's own answers to compare with."""

import json
import os
import subprocess

import numpy
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data")
MESH_BIN = os.environ.get("POLYWIND_MESH_BIN", os.path.join(ROOT, "build", "polywind-mesh"))
POLYWIND_BIN = os.environ.get("POLYWIND_BIN", os.path.join(ROOT, "build", "polywind"))


# ---- meshes ------------------------------------------------------------------------------

def torus(rings=12, sides=8, radius=2.0, tube=0.5, quads=False):
    """A closed torus wound outward: points and faces, triangles (two a quad) or quads."""
    u = numpy.repeat(numpy.arange(rings), sides) * (2 * numpy.pi / rings)
    v = numpy.tile(numpy.arange(sides), rings) * (2 * numpy.pi / sides)
    points = numpy.stack([(radius + tube * numpy.cos(v)) * numpy.cos(u),
                          (radius + tube * numpy.cos(v)) * numpy.sin(u),
                          tube * numpy.sin(v)], axis=1).astype(numpy.float32)
    i, j = numpy.meshgrid(numpy.arange(rings), numpy.arange(sides), indexing="ij")
    a = (i * sides + j).ravel()
    b = (((i + 1) % rings) * sides + j).ravel()
    c = (((i + 1) % rings) * sides + (j + 1) % sides).ravel()
    d = (i * sides + (j + 1) % sides).ravel()
    if quads:
        return points, numpy.stack([a, b, c, d], axis=1).astype(numpy.int64)
    return points, numpy.concatenate([numpy.stack([a, b, c], 1),
                                      numpy.stack([a, c, d], 1)]).astype(numpy.int64)


def box(size=1.0, at=(0.0, 0.0, 0.0)):
    """A closed cube of 12 triangles wound outward."""
    corners = numpy.array([[x, y, z] for x in (0, 1) for y in (0, 1) for z in (0, 1)],
                          numpy.float32) * size + numpy.array(at, numpy.float32)
    faces = numpy.array([[0, 1, 3], [0, 3, 2], [4, 6, 7], [4, 7, 5], [0, 4, 5], [0, 5, 1],
                         [2, 3, 7], [2, 7, 6], [0, 2, 6], [0, 6, 4], [1, 5, 7], [1, 7, 3]])
    return corners, faces


def twisted_band(segments=9):
    """A Moebius band: one piece that cannot be wound alike."""
    t = numpy.arange(segments) * (numpy.pi / segments)
    points = []
    for k in range(segments):
        a = 2 * t[k]
        for s in (-0.3, 0.3):
            w = s * numpy.cos(t[k])
            points.append([(1 + w) * numpy.cos(a), (1 + w) * numpy.sin(a), s * numpy.sin(t[k])])
    faces = []
    for k in range(segments):
        p, q = 2 * k, 2 * k + 1
        if k + 1 < segments:
            r, s = 2 * k + 2, 2 * k + 3
        else:
            r, s = 1, 0  # the ends meet with a half turn
        faces += [[p, r, q], [q, r, s]]
    return numpy.array(points, numpy.float32), numpy.array(faces)


def join(*meshes):
    """Several meshes as one: points after points, faces renumbered."""
    points, faces, base = [], [], 0
    for p, f in meshes:
        points.append(p)
        faces.append(numpy.asarray(f) + base)
        base += len(p)
    return numpy.concatenate(points), numpy.concatenate(faces)


def flipped(faces, fraction, seed):
    """faces with a random fraction of them turned (corners 1 and 2 exchanged)."""
    rng = numpy.random.default_rng(seed)
    out = numpy.array(faces)
    turn = rng.random(len(out)) < fraction
    out[turn] = out[turn][:, [0] + list(range(out.shape[1] - 1, 0, -1))]
    return out


def shuffled(faces, seed):
    rng = numpy.random.default_rng(seed)
    return numpy.asarray(faces)[rng.permutation(len(faces))]


def generated_meshes():
    """The family the module is compared with the command line on: name, points, faces."""
    t_points, t_faces = torus()
    b_points, b_faces = box()
    cases = [
        ("torus", t_points, t_faces),
        ("torus, shuffled, a third flipped", t_points, flipped(shuffled(t_faces, 1), 0.3, 2)),
        ("torus inward", t_points, flipped(t_faces, 1, 0)),
        ("open torus", t_points, numpy.delete(t_faces, numpy.s_[::7], axis=0)),
        ("box in a box", *join(box(4, (-1, -1, -1)), (b_points, flipped(b_faces, 1, 0)))),
        ("two boxes, half flipped", *flipped_mesh(join(box(), box(1, (3, 0, 0))), 0.5, 3)),
        ("twisted band", *twisted_band()),
        ("crowded edge", *join(box(), (numpy.array([[0, 0, 0], [0, 0, 1], [-1, 0, 0]],
                                                   numpy.float32), [[0, 1, 2]]))),
        ("repeated point", b_points, numpy.concatenate([b_faces, [[0, 0, 1]]])),
        ("copied faces", b_points, numpy.concatenate([b_faces, b_faces[[4]], b_faces[[7]][:, ::-1]])),
    ]
    nan_points = t_points.copy()
    nan_points[5] = [numpy.nan, 0, numpy.inf]
    cases.append(("not finite", nan_points, t_faces))
    return cases


def flipped_mesh(mesh, fraction, seed):
    return mesh[0], flipped(mesh[1], fraction, seed)


# ---- the command line --------------------------------------------------------------------

def write_text(path, points, faces):
    """The mesh as the tool's nine-number text, each float32 with the digits that read back
    as itself: written here, not by the module under test."""
    triangles = numpy.asarray(points, numpy.float32)[numpy.asarray(faces)].reshape(-1, 9)
    with open(path, "w") as f:
        for row in triangles:
            f.write(" ".join(repr(float(x)) if numpy.isfinite(x) else
                             ("+NAN" if numpy.isnan(x) else ("+INF" if x > 0 else "-INF"))
                             for x in row) + "\n")


def write_off(path, points, faces):
    """The mesh as OFF, polygons of any size, written here."""
    with open(path, "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(points), len(faces)))
        for p in numpy.asarray(points, numpy.float32):
            f.write("%r %r %r\n" % tuple(float(x) for x in p))
        for face in faces:
            f.write("%d %s\n" % (len(face), " ".join(str(int(c)) for c in face)))


def run(*args, ok=(0,)):
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    assert r.returncode in ok, "%s: status %d\n%s" % (" ".join(map(str, args)), r.returncode,
                                                      r.stderr)
    return r


def cli_report(path):
    """What polywind-mesh check --json prints for the file, parsed."""
    return json.loads(run(MESH_BIN, "check", "--json", path, ok=(0, 1, 2)).stdout)


def stl_triangles(path):
    """The triangles of a binary STL, read here: (m, 3, 3) float32."""
    with open(path, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[80:84], "little")
    record = numpy.dtype([("normal", "<f4", 3), ("points", "<f4", (3, 3)), ("word", "<u2")])
    return numpy.frombuffer(data, record, count, 84)["points"]


@pytest.fixture
def scratch(tmp_path):
    return tmp_path
