"""polywind.orient against polywind-mesh orient, its rules, its output and its conflicts."""

import warnings

import numpy
import pytest

import polywind
from conftest import (MESH_BIN, POLYWIND_BIN, box, generated_meshes, run, stl_triangles, torus,
                      twisted_band, write_text)

# Each rule and the command line that applies it.
RULES = [
    ("outward", []),
    ("like_first", ["--like-first"]),
    ("each_first", ["--every-piece"]),
]


def turned_triangles(points, faces):
    return numpy.asarray(points, numpy.float32)[numpy.asarray(faces)]


@pytest.mark.parametrize("rule, options", RULES, ids=[r[0] for r in RULES])
@pytest.mark.parametrize("name, points, faces", generated_meshes(),
                         ids=[c[0] for c in generated_meshes()])
def test_turns_what_the_command_line_turns(scratch, rule, options, name, points, faces):
    path, out = scratch / "mesh.txt", scratch / "out.stl"
    write_text(path, points, faces)
    cli = run(MESH_BIN, "orient", *options, "--keep-going", path, "-o", out, ok=(0, 2))
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        new, turned = polywind.orient(points, faces, rule, keep_going=True)
    assert numpy.array_equal(turned_triangles(points, new), stl_triangles(out),
                             equal_nan=True)
    assert numpy.array_equal(new[~turned], faces[~turned])
    assert numpy.array_equal(new[turned], faces[turned][:, [0, 2, 1]])
    # Every piece the command line left, the module left with a warning of the same line.
    left = [line.split(": ", 2)[2] for line in cli.stderr.splitlines()]
    assert [str(w.message) for w in warned] == left


def test_like_first_is_polywind_n(scratch):
    points, faces = generated_meshes()[1][1:]
    path = scratch / "mesh.txt"
    write_text(path, points, faces)
    flips = run(POLYWIND_BIN, "-i", path, "-n", "-o", scratch / "out.txt").stdout
    _, turned = polywind.orient(points, faces, "like_first")
    numbers = sorted(int(line.split()[0]) for line in flips.splitlines())
    assert numbers == list(numpy.flatnonzero(turned) + 1)


def test_a_conflict_raises_the_line_orient_prints(scratch):
    points, faces = twisted_band()
    path = scratch / "band.txt"
    write_text(path, points, faces)
    cli = run(MESH_BIN, "orient", path, "-o", scratch / "out.txt", ok=(2,))
    with pytest.raises(polywind.MeshError) as e:
        polywind.orient(points, faces)
    assert e.value.kind == "conflict"
    assert str(e.value) == cli.stderr.strip().split(": ", 2)[2]


def test_faces_come_back_in_their_own_type_and_the_input_stays():
    points, faces = box()
    faces = faces.copy()
    faces[[1, 4, 7]] = faces[[1, 4, 7]][:, [0, 2, 1]]
    for given in (faces.astype(numpy.int32), faces.astype(numpy.uint16),
                  numpy.asfortranarray(faces)):
        before = given.copy()
        new, turned = polywind.orient(points, given)
        assert new.dtype == given.dtype and new.shape == given.shape
        assert list(numpy.flatnonzero(turned)) == [1, 4, 7]
        assert turned.dtype == numpy.bool_
        assert numpy.array_equal(given, before)
        assert polywind.check(points, new)["verdict"] == "consistent"


def test_out_takes_the_result_in_place_or_elsewhere():
    points, faces = box()
    bad = faces.copy()
    bad[::2] = bad[::2][:, [0, 2, 1]]
    inplace = bad.copy()
    new, turned = polywind.orient(points, inplace, out=inplace)
    assert new is inplace and numpy.array_equal(inplace, faces)
    elsewhere = numpy.empty_like(bad, dtype=numpy.int32)
    new, _ = polywind.orient(points, bad, out=elsewhere)
    assert new is elsewhere and numpy.array_equal(elsewhere, faces)
    with pytest.raises(ValueError, match="^out: shape"):
        polywind.orient(points, bad, out=numpy.empty((3, 3), int))


# A polygon turns whole: its first corner stays, the others come in reverse order.
def test_polygons_turn_whole():
    points, quads = torus(quads=True)
    bad = quads.copy()
    bad[::3] = bad[::3][:, [0, 3, 2, 1]]
    # Face 0 is among those turned in bad, and each_first winds the rest like it.
    new, turned = polywind.orient(points, bad, "each_first")
    assert numpy.array_equal(new, quads[:, [0, 3, 2, 1]])
    assert numpy.array_equal(turned, numpy.arange(len(quads)) % 3 != 0)
    # Some quads as the two triangles of their fan: faces of two sizes, in a list.
    mixed = []
    for i, q in enumerate(bad.tolist()):
        mixed += [q] if i % 5 else [q[:3], [q[0], *q[2:]]]
    new_list, turned_list = polywind.orient(points, mixed, "outward")
    assert isinstance(new_list, list)
    for given, out, t in zip(mixed, new_list, turned_list):
        assert out == ([given[0], *given[:0:-1]] if t else given)
    assert polywind.check(points, new_list)["verdict"] == "consistent"


#   c          Face 2, the polygon (a, b, c, b), is the fan (a, b, c), (a, c, b): both lie
#   | \        on edge a-b with face 1, (a, b, x), which the first runs the same way (it must
#   a -- b     turn) and the second the other way (it must stay). They are no neighbours of
#    \  |      each other (all three points shared), so the triangles can be wound alike,
#      x       but the polygon cannot turn whole.
def test_a_polygon_the_walk_would_split_is_a_conflict():
    points = numpy.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, -1, 0]], numpy.float32)
    polygons = [[0, 1, 3], [0, 1, 2, 1]]
    with pytest.raises(polywind.MeshError) as e:
        polywind.orient(points, polygons, "like_first")
    assert e.value.kind == "conflict"
    assert str(e.value) == "face 2 cannot turn whole: its triangles would face different ways"
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        new, turned = polywind.orient(points, polygons, "like_first", keep_going=True)
    assert new == polygons and not turned.any()
    assert [str(w.message) for w in warned] == [str(e.value)]


def test_a_rule_that_is_none_names_the_three():
    points, faces = box()
    with pytest.raises(ValueError, match='^rule: "inward" is none of "outward", '
                                         '"like_first", "each_first"$'):
        polywind.orient(points, faces, "inward")
