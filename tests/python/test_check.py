"""polywind.check against polywind-mesh check --json, and how it takes its arguments."""

import glob
import os
import pydoc
import tracemalloc

import numpy
import pytest

import polywind
from conftest import DATA, box, cli_report, generated_meshes, torus, write_off, write_text


def of_arrays(report):
    """A report of the command line as the module gives it for arrays, which no file holds."""
    return dict(report, file=None, format=None)


@pytest.mark.parametrize("name, points, faces", generated_meshes(),
                         ids=[c[0] for c in generated_meshes()])
def test_report_is_the_command_lines(scratch, name, points, faces):
    path = scratch / "mesh.txt"
    write_text(path, points, faces)
    ours, theirs = polywind.check(points, faces), cli_report(path)
    assert ours == of_arrays(theirs)
    assert list(ours) == list(theirs)


# Every file the format tests keep, read by the module and checked, against the command line
# reading the same file.
@pytest.mark.parametrize("path", sorted(glob.glob(os.path.join(DATA, "*", "*.*"))),
                         ids=os.path.basename)
def test_report_of_a_real_file_is_the_command_lines(path):
    if os.path.splitext(path)[1] not in (".txt", ".stl", ".obj", ".ply", ".off"):
        pytest.skip("not a mesh")
    mesh = polywind.read(path)
    assert polywind.check(mesh) == cli_report(path)
    assert polywind.check(mesh.points, mesh.faces) == of_arrays(polywind.check(mesh))


def test_polygons_are_checked_as_the_triangles_of_their_fans(scratch):
    points, quads = torus(quads=True)
    # Some quads as the two triangles of their fan: faces of two sizes, in a list.
    mixed = []
    for i, q in enumerate(quads.tolist()):
        mixed += [q] if i % 5 else [q[:3], [q[0], *q[2:]]]
    for faces in (quads, mixed):
        path = scratch / "mesh.off"
        write_off(path, points, faces)
        assert polywind.check(points, faces) == of_arrays(cli_report(path))


# One mesh in every type the arrays may come in: one report.
@pytest.mark.parametrize("point_type", ["float32", "float64", "int64", "float16"])
@pytest.mark.parametrize("index_type", ["int32", "uint32", "int64", "uint64", "int16",
                                        "uint8"])
def test_every_array_type_gives_one_report(point_type, index_type):
    points, faces = box(2)
    expected = polywind.check(points, faces)
    assert polywind.check(points.astype(point_type), faces.astype(index_type)) == expected


def test_layouts_and_lists_give_one_report():
    points, faces = box()
    expected = polywind.check(points, faces)
    assert polywind.check(numpy.asfortranarray(points), numpy.asfortranarray(faces)) == expected
    wide = numpy.zeros((len(points), 6), numpy.float32)
    wide[:, ::2] = points
    assert polywind.check(wide[:, ::2], faces[::-1][::-1]) == expected
    assert polywind.check(points.tolist(), faces.tolist()) == expected
    assert polywind.check(points, [numpy.array(f) for f in faces]) == expected


def test_an_empty_mesh_is_consistent():
    report = polywind.check(numpy.zeros((0, 3)), numpy.zeros((0, 3), int))
    assert report == {"file": None, "format": None, "schema": 1, "triangles": 0, "pieces": [],
                      "crowded_edges": [], "repeated_points": [], "not_finite": [],
                      "degenerate": [], "duplicates": [], "turn": [], "split_faces": [],
                      "bounds_volume": False, "verdict": "consistent"}
    assert polywind.check([], []) == report


# Arrays that are already what the library reads are read where they stand: the check's
# own memory is its own mapping, so NumPy allocates nothing near the arrays' size.
def test_arrays_of_the_right_type_are_not_copied():
    points, faces = torus(200, 100)
    size = points.nbytes + faces.nbytes
    for p, f, copied in ((points, faces, False),
                         (points.astype(numpy.float64), faces.astype(numpy.int32), False),
                         (points.astype(numpy.float16), faces.astype(numpy.int16), True)):
        tracemalloc.start()
        polywind.check(p, f)
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        assert (peak > size / 2) == copied, (p.dtype, f.dtype, peak, size)


def test_a_corner_naming_no_point_is_a_mesh_error_naming_it():
    points, faces = box()
    cases = [
        (numpy.where(faces == 7, 8, faces), "faces[2, 2] = 8: no such point (8 points)"),
        (numpy.where(faces == 7, -1, faces), "faces[2, 2] = -1: no such point (8 points)"),
        ([[0, 1, 2], [0, 1, 2, 9]], "faces[1][3] = 9: no such point (8 points)"),
    ]
    for f, message in cases:
        with pytest.raises(polywind.MeshError) as e:
            polywind.check(points, f)
        assert str(e.value) == message
        assert e.value.kind == "invalid"
        assert isinstance(e.value, ValueError)


def test_wrong_types_and_shapes_name_the_argument():
    points, faces = box()
    cases = [
        ((points[:, :2], faces), ValueError,
         "points: expected an (n, 3) array, got shape (8, 2)"),
        ((points.ravel(), faces), ValueError,
         "points: expected an (n, 3) array, got shape (24,)"),
        ((points.astype(str), faces), TypeError,
         "points: expected an array of numbers, got dtype <U32"),
        ((points, faces.astype(float)), TypeError,
         "faces: expected an array of integers, got dtype float64"),
        ((points, faces.astype(bool)), TypeError,
         "faces: expected an array of integers, got dtype bool"),
        ((points, faces[:, :2]), ValueError,
         "faces: expected an (m, 3) array, or (m, k) with k >= 3, or a list of polygons; "
         "got shape (12, 2)"),
        ((points, [[0, 1, 2], [0, 1]]), ValueError,
         "faces[1]: 2 corners; a face has three or more"),
        ((points, "012"), TypeError,
         "faces: expected an (m, 3) integer array or a list of polygons, got str"),
        ((points, None), TypeError, "faces: missing (give points and faces, or a Mesh)"),
    ]
    for args, error, message in cases:
        with pytest.raises(error) as e:
            polywind.check(*args)
        assert str(e.value) == message


def test_help_reads_like_the_manual():
    page = pydoc.render_doc(polywind.check, renderer=pydoc.plaintext)
    assert "check(points: Union[numpy.ndarray, polywind.Mesh], faces: " in page
    assert "Report the pieces of a mesh, how each can be wound" in page
    for key in ("triangles", "pieces", "crowded_edges", "repeated_points", "not_finite",
                "verdict"):
        assert "    %s " % key in polywind.check.__doc__
