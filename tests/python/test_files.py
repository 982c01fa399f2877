"""polywind.read and write against an independent reader (meshio), the nine-number text
against polywind itself, and what a failed read or write leaves."""

import os
import stat

import meshio
import numpy
import pytest

import polywind
from conftest import DATA, POLYWIND_BIN, box, generated_meshes, run, torus, write_text

# Every format and encoding the module writes: the name, write's options, meshio's reader.
WRITTEN = [
    ("mesh.stl", {}, "stl"),
    ("mesh.stl", {"encoding": "text"}, "stl"),
    ("mesh.obj", {}, "obj"),
    ("mesh.ply", {}, "ply"),
    ("mesh.ply", {"encoding": "ascii"}, "ply"),
    ("mesh.off", {}, "off"),
]


def same_mesh(points_a, faces_a, points_b, faces_b):
    """The same triangles, point for point, whatever the points' numbering."""
    a = numpy.asarray(points_a, numpy.float32)[numpy.asarray(faces_a)]
    b = numpy.asarray(points_b, numpy.float32)[numpy.asarray(faces_b)]
    return a.shape == b.shape and numpy.array_equal(a, b)


@pytest.mark.parametrize("name, options, reader", WRITTEN,
                         ids=["%s %s" % (w[0], w[1]) for w in WRITTEN])
def test_meshio_reads_what_write_writes(scratch, name, options, reader):
    points, faces = torus()
    path = scratch / name
    polywind.write(path, points, faces, **options)
    m = meshio.read(path, file_format=reader)
    triangles = numpy.concatenate([c.data for c in m.cells if c.type == "triangle"])
    assert same_mesh(points, faces, m.points, triangles)
    back = polywind.read(path)
    assert same_mesh(points, faces, back.points, back.faces)
    assert back.format == os.path.splitext(name)[1][1:]
    binary = back.format in ("stl", "ply") and not options
    assert back.encoding == ("little_endian" if binary else "text")


def test_meshio_written_files_read_back(scratch):
    points, faces = box()
    for name in ("m.stl", "m.obj", "m.ply", "m.off"):
        path = scratch / name
        meshio.write_points_cells(path, points, [("triangle", faces)])
        back = polywind.read(path)
        assert same_mesh(points, faces, back.points, back.faces), name


def test_points_come_back_once_each_and_faces_as_int32(scratch):
    points, faces = box()
    polywind.write(scratch / "box.stl", points, faces)
    m = polywind.read(scratch / "box.stl")
    assert m.points.dtype == numpy.float32 and m.points.shape == (8, 3)
    assert m.faces.dtype == numpy.int32 and m.faces.shape == (12, 3)
    assert m.points.flags.c_contiguous and m.faces.flags.c_contiguous
    assert repr(m) == "Mesh(8 points, 12 faces, facet_normals, attributes, stl, little_endian)"


def test_a_mesh_written_whole_reads_back_the_same(scratch):
    points, faces = generated_meshes()[1][1:]
    polywind.write(scratch / "a.ply", points, faces)
    m = polywind.read(scratch / "a.ply")
    polywind.write(scratch / "b.ply", m)
    assert (scratch / "a.ply").read_bytes() == (scratch / "b.ply").read_bytes()
    new, turned = polywind.orient(m)
    m.faces = new
    polywind.write(scratch / "c.obj", m)
    assert polywind.check(polywind.read(scratch / "c.obj"))["verdict"] == "consistent"


def test_the_nine_number_text_is_polywinds(scratch):
    points, faces = generated_meshes()[1][1:]
    given = scratch / "in.txt"
    write_text(given, points, faces)
    triangles = polywind.read_triangles(given)
    assert triangles.shape == (len(faces), 3, 3) and triangles.dtype == numpy.float32
    assert numpy.array_equal(triangles, points[faces])
    polywind.write_triangles(scratch / "ours.txt", triangles)
    run(POLYWIND_BIN, "-i", given, "-o", scratch / "theirs.txt")
    assert (scratch / "ours.txt").read_bytes() == (scratch / "theirs.txt").read_bytes()
    polywind.write_triangles(scratch / "flat.txt", triangles.reshape(-1, 9).astype(float))
    assert (scratch / "flat.txt").read_bytes() == (scratch / "theirs.txt").read_bytes()


def test_a_file_that_cannot_be_read_raises_os_or_mesh_error(scratch):
    (scratch / "short.txt").write_text("1 2 3\n")
    (scratch / "text.stl").write_text("solid x\nfacet normal 0 0 0\nouter loop\nvertex 1 2\n")
    os.mkdir(scratch / "folder.stl")
    cases = [
        ("missing.stl", FileNotFoundError,
         "[Errno 2] {}/missing.stl: cannot be opened (No such file or directory)"),
        ("folder.stl", IsADirectoryError,
         "[Errno 21] {}/folder.stl: cannot be read (Is a directory)"),
        ("short.txt", polywind.MeshError,
         "{}/short.txt: not in the tool's text format (fewer than nine numbers)"),
        ("text.stl", polywind.MeshError, None),
    ]
    for name, error, message in cases:
        with pytest.raises(error) as e:
            polywind.read(scratch / name)
        if message:
            assert str(e.value) == message.format(scratch)
        if error is polywind.MeshError:
            assert e.value.kind == "format"
            assert str(e.value).startswith(str(scratch / name) + ": ")
    with pytest.raises(FileNotFoundError):
        polywind.read_triangles(scratch / "missing.txt")


def test_a_write_that_cannot_be_done_leaves_the_file(scratch):
    points, faces = box()
    target = scratch / "keep.stl"
    target.write_text("keep me\n")
    with pytest.raises(polywind.MeshError, match=r"keep\.3mf: no format of this name's"):
        polywind.write(scratch / "keep.3mf", points, faces)
    with pytest.raises(polywind.MeshError, match="no such point"):
        polywind.write(target, points, faces + 1)
    with pytest.raises(polywind.MeshError, match="OBJ holds no binary numbers"):
        polywind.write(scratch / "x.obj", points, faces, encoding="binary")
    with pytest.raises(FileNotFoundError):
        polywind.write(scratch / "no" / "such.stl", points, faces)
    with pytest.raises(OSError, match="No space left on device"):
        polywind.write("/dev/full", points, faces, format="off")
    assert target.read_text() == "keep me\n"
    assert sorted(os.listdir(scratch)) == ["keep.stl"]


def test_a_written_file_keeps_its_mode_and_its_link(scratch):
    points, faces = box()
    target = scratch / "mesh.off"
    target.write_text("old\n")
    os.chmod(target, 0o640)
    os.symlink("mesh.off", scratch / "link.off")
    polywind.write(scratch / "link.off", points, faces)
    assert os.path.islink(scratch / "link.off")
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o640
    assert target.read_text().startswith("OFF\n")


def test_format_and_encoding_words_are_checked(scratch):
    points, faces = box()
    with pytest.raises(ValueError, match='^format: "3mf" names no format'):
        polywind.write(scratch / "x.stl", points, faces, format="3mf")
    with pytest.raises(ValueError, match='^encoding: "utf8" is none of'):
        polywind.write(scratch / "x.stl", points, faces, encoding="utf8")
    polywind.write(scratch / "x.dat", points, faces, format="ply", encoding="ascii")
    assert polywind.read(scratch / "x.dat", format="ply").encoding == "text"
    assert polywind.read(scratch / "x.dat").format == "ply"  # by its first bytes


def test_what_the_format_cannot_hold_is_said_or_refused(scratch):
    points, faces = box()
    normals = points - 0.5
    path = scratch / "x.stl"
    with pytest.warns(UserWarning, match=r"x\.stl: dropped 8 normals: STL holds none$"):
        polywind.write(path, points, faces, normals=normals)
    assert same_mesh(points, faces, polywind.read(path).points, polywind.read(path).faces)
    os.remove(path)
    with pytest.raises(polywind.MeshError, match=r"x\.stl: dropped 8 normals: ") as e:
        polywind.write(path, points, faces, normals=normals, strict=True)
    assert e.value.kind == "invalid" and not os.path.exists(path)
    with pytest.raises(polywind.MeshError, match=r"normals: 7 entries for 8$"):
        polywind.write(path, points, faces, normals=normals[1:])


# What a file carries beyond its shape, through write and read and through meshio.
def test_attributes_come_back_and_meshio_reads_them(scratch):
    points, quads = torus(quads=True)
    n = len(points)
    rng = numpy.random.default_rng(5)
    normals = rng.normal(size=(n, 3)).astype(numpy.float32)
    texcoords = rng.random((n, 2)).astype(numpy.float32)
    colours = rng.integers(0, 256, (n, 3), dtype=numpy.uint8)
    for name in ("a.ply", "a.obj", "a.off"):
        path = scratch / name
        carried = {"a.ply": ("normals", "texcoords", "colours"), "a.obj": ("normals", "texcoords"),
                   "a.off": ("colours",)}[name]
        given = {k: v for k, v in (("normals", normals), ("texcoords", texcoords),
                                   ("colours", colours)) if k in carried}
        polywind.write(path, points, quads, **given)
        m = polywind.read(path)
        assert numpy.array_equal(m.faces, quads), name  # quads stay quads
        for key, value in given.items():
            got = getattr(m, key)
            if m.corner_normals is not None and key == "normals":
                got = got[numpy.asarray(m.corner_normals).ravel()]
                value = value[quads.ravel()]
            if m.corner_texcoords is not None and key == "texcoords":
                got = got[numpy.asarray(m.corner_texcoords).ravel()]
                value = value[quads.ravel()]
            if key == "colours" and got.shape[1] == 4:  # OFF writes alpha: opaque
                assert (got[:, 3] == 255).all()
                got = got[:, :3]
            assert got.dtype == value.dtype and numpy.array_equal(got, value), (name, key)
        if name == "a.off":
            continue  # meshio's OFF reader takes no COFF
        theirs = meshio.read(path)
        assert [c.type for c in theirs.cells] == ["quad"], name
        assert numpy.array_equal(theirs.points.astype(numpy.float32), points), name


def test_a_gzip_name_writes_and_reads_compressed(scratch):
    points, faces = box()
    polywind.write(scratch / "box.stl.gz", points, faces)
    assert (scratch / "box.stl.gz").read_bytes()[:2] == b"\x1f\x8b"
    m = polywind.read(scratch / "box.stl.gz")
    assert m.format == "stl" and same_mesh(points, faces, m.points, m.faces)


def test_an_obj_file_keeps_its_corners_references(scratch):
    m = polywind.read(os.path.join(DATA, "formats", "awkward.obj"))
    assert m.corner_texcoords is not None and m.skipped
    polywind.write(scratch / "again.obj", m)
    back = polywind.read(scratch / "again.obj")
    for key in ("points", "texcoords", "normals"):
        assert numpy.array_equal(getattr(back, key), getattr(m, key)), key
    for key in ("faces", "corner_texcoords", "corner_normals"):
        a, b = getattr(back, key), getattr(m, key)
        assert [list(x) for x in a] == [list(x) for x in b], key
