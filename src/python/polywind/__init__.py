"""polywind: check and orient triangle meshes, and read and write their files.

The library behind the polywind and polywind-mesh programs, on NumPy arrays:

    import numpy, polywind
    points = numpy.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], numpy.float32)
    faces = numpy.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    report = polywind.check(points, faces)      # what `polywind-mesh check --json` says
    faces, turned = polywind.orient(points, faces)
    polywind.write("tetrahedron.ply", points, faces)

Functions:
    check(points, faces)             the report of `polywind-mesh check --json`, as a dict
    orient(points, faces, rule=...)  the faces wound alike, and which of them turned
    read(path)                       a Mesh: points, faces and what else the file carries
    write(path, points, faces, ...)  a mesh to a file, whole or not at all
    read_triangles(path)             the nine-number text of polywind, as (m, 3, 3) float32
    write_triangles(path, triangles) the same text back

Failures raise MeshError (a ValueError) with the message polywind-mesh prints, or OSError
for a file that cannot be opened, read or written; arrays of the wrong type or shape raise
TypeError or ValueError naming the argument. help(polywind.check) and the others say more.
"""

import os
from dataclasses import dataclass, field
from typing import Any, Dict, List, Literal, Optional, Sequence, Tuple, Union

import numpy

from . import _polywind
from ._polywind import MeshError, __version__

__all__ = [
    "Mesh",
    "MeshError",
    "check",
    "orient",
    "read",
    "read_triangles",
    "write",
    "write_triangles",
]

Path = Union[str, bytes, "os.PathLike[str]"]
Faces = Union[numpy.ndarray, Sequence[Sequence[int]]]
Rule = Literal["outward", "like_first", "each_first"]
Format = Literal["text", "txt", "stl", "obj", "ply", "off"]
Encoding = Literal["text", "ascii", "little_endian", "binary", "big_endian"]


@dataclass(eq=False)
class Mesh:
    """A mesh as its file holds it, as read() gives it and write() takes it.

    points            (n, 3) float32: the points.
    faces             (m, k) int32 when every face has k corners, else a list of int32 arrays,
                      one a face: the point numbers of its corners, in winding order.
    normals           (n, 3) float32 or None: a normal a point, as the file gives them (not
                      made unit); a table that corner_normals indexes where that is set.
    texcoords         (n, 2) float32 or None: a texture coordinate a point, or a table.
    colours           (n, 3) or, with alpha, (n, 4), or None: red, green, blue (alpha) a
                      point; uint8 where the file gave whole numbers from 0 to 255, else
                      float32 from 0 to 1.
    corner_normals    None, or shaped like faces: the entry of normals each corner takes
                      (OBJ's v//vn), 0xffffffff (-1 as int32) where a corner has none.
    corner_texcoords  None, or shaped like faces: the same for texcoords (OBJ's v/vt).
    face_colours      (m, 3) or (m, 4), or None: a colour a face, as colours.
    facet_normals     (m, 3) float32 or None: the normals an STL stores.
    attributes        (m,) uint16 or None: a binary STL's attribute words.
    header            bytes or None: a binary STL's 80 header bytes.
    name              str or None: an ASCII STL's solid name.
    skipped           [(what, count), ...]: what the file held that a Mesh does not, and
                      was left out ("OBJ group and material statements", 12).
    format            "text", "stl", "obj", "ply" or "off": what the file was.
    encoding          "text", "little_endian" or "big_endian": how its numbers were stored.
    path              the name it was read from, or None: check(mesh) reports it as "file".

    check(mesh), orient(mesh) and write(path, mesh) take it whole.
    """

    points: numpy.ndarray
    faces: Union[numpy.ndarray, List[numpy.ndarray]]
    normals: Optional[numpy.ndarray] = None
    texcoords: Optional[numpy.ndarray] = None
    colours: Optional[numpy.ndarray] = None
    corner_normals: Optional[Union[numpy.ndarray, List[numpy.ndarray]]] = None
    corner_texcoords: Optional[Union[numpy.ndarray, List[numpy.ndarray]]] = None
    face_colours: Optional[numpy.ndarray] = None
    facet_normals: Optional[numpy.ndarray] = None
    attributes: Optional[numpy.ndarray] = None
    header: Optional[bytes] = None
    name: Optional[str] = None
    skipped: List[Tuple[str, int]] = field(default_factory=list)
    format: str = "text"
    encoding: str = "text"
    path: Optional[str] = None

    def __repr__(self) -> str:
        given = [name for name in ("normals", "texcoords", "colours", "corner_normals",
                                   "corner_texcoords", "face_colours", "facet_normals",
                                   "attributes") if getattr(self, name) is not None]
        return "Mesh(%d points, %d faces%s, %s, %s)" % (
            len(self.points), len(self.faces), "".join(", " + g for g in given), self.format,
            self.encoding)



# The functions are the compiled module's; these give them their signatures, and help() their
# pages (kept beside the code, in src/python/docstrings.h).

def check(points: Union[numpy.ndarray, Mesh], faces: Optional[Faces] = None) -> Dict[str, Any]:
    return _polywind.check(points, faces)


def orient(points: Union[numpy.ndarray, Mesh], faces: Optional[Faces] = None,
           rule: Rule = "outward", *, out: Any = None, keep_going: bool = False
           ) -> Tuple[Union[numpy.ndarray, List[List[int]]], numpy.ndarray]:
    return _polywind.orient(points, faces, rule, out=out, keep_going=keep_going)


def read(path: Path, format: Optional[Format] = None) -> Mesh:
    return _polywind.read(path, format)


def write(path: Path, points: Union[numpy.ndarray, Mesh], faces: Optional[Faces] = None, *,
          normals: Optional[numpy.ndarray] = None, texcoords: Optional[numpy.ndarray] = None,
          colours: Optional[numpy.ndarray] = None, face_colours: Optional[numpy.ndarray] = None,
          format: Optional[Format] = None, encoding: Optional[Encoding] = None,
          strict: bool = False) -> None:
    _polywind.write(path, points, faces, normals=normals, texcoords=texcoords, colours=colours,
                    face_colours=face_colours, format=format, encoding=encoding, strict=strict)


def read_triangles(path: Path) -> numpy.ndarray:
    return _polywind.read_triangles(path)


def write_triangles(path: Path, triangles: numpy.ndarray) -> None:
    _polywind.write_triangles(path, triangles)


for _f in (check, orient, read, write, read_triangles, write_triangles):
    _f.__doc__ = getattr(_polywind, _f.__name__).__doc__
del _f
MeshError.__module__ = __name__
