// What help() shows for each function of the module, below its signature: written as the
// manual page is.
#pragma once

namespace docs {

// Holds the help text of each function that module.cpp binds, one raw string constant a function,
// which PYBIND11_MODULE hands to m.def as its last argument. The delimiter doc lets the texts
// carry quotes, parentheses and line breaks as they stand; a constant ends at the first closing
// parenthesis followed by doc and a quote. Nothing ties the words to the code, so they change by
// hand with it: the keys listed under check are the ones report_dict sets, in its order, and the
// shapes, defaults and error kinds are those the take_ functions, the m.def lines and
// raise_mesh_error give.
inline constexpr const char* check = R"doc(Report the pieces of a mesh, how each can be wound and where winding goes
wrong; change nothing. The report is the one `polywind-mesh check --json`
prints for the same mesh, as a dict: the same keys, in the same order, with
the same values.

points
    An (n, 3) array of numbers. float32 and float64 arrays are read where
    they stand when C-contiguous; other types and layouts are converted.
    Coordinates are taken to single precision (a float64 to the nearest
    float32), as every file format holds them.
faces
    An (m, 3) integer array, each row three point numbers (rows of points)
    in winding order; an (m, k) array of faces of k corners; or a list of
    polygons of any sizes. int32, uint32, int64 and uint64 arrays are read
    where they stand when C-contiguous.
A Mesh, as read() gives it, stands for both: check(mesh).

A face of k corners c0 .. c(k-1) is checked as the k - 2 triangles of its
fan, (c0, c1, c2), (c0, c2, c3), ..., numbered one after another in face
order. Two triangles are neighbours when exactly two of the nine pairings of
their points are the same point: equal coordinates (0 equals -0, a NaN
equals nothing), whatever their numbers in points. A piece is a set of
triangles joined by chains of neighbours, numbered from 1 in the order of
its lowest triangle, its "first". Each piece's walk is the walk `polywind -n`
makes from its first triangle. Triangles are numbered from 1, as in every
report of the tool.

Keys:
    file, format     the file a Mesh was read from and its format ("stl", ...);
                     None for arrays.
    schema           the version of the keys, 1: it grows when a key changes its
                     meaning or goes away, not when one is added.
    triangles        the number of triangles.
    pieces           a list of dicts, in the order of their first triangle:
                     first (a triangle number), triangles (a count), flips
                     (the triangles its walk turns), closed (watertight: no
                     edge used by one triangle only), boundary_edges,
                     orientable (can be wound alike), volume (the signed
                     volume once wound like its first triangle, its sign
                     exact; None for an open piece or one that cannot be
                     wound alike), wound ("outward", "inward" or None),
                     conflict (None, or a dict: at, from, edge as two
                     [x, y, z] points, and loop, triangles around which no
                     winding is consistent), depth (the closed pieces
                     around it), inside (the closest of them, or None),
                     faces ("out", "in", "mixed", "undecided", or None where
                     it cannot be wound alike), turn (its triangles orient
                     turns) and margin (an open piece: how clearly its side
                     was read, 0 to 1; None for the others).
    crowded_edges    the edges three or more triangles hold (non-manifold
                     edges): dicts of edge and triangles.
    repeated_points  the triangles that hold one point twice or more.
    not_finite       the triangles with an infinite or NaN coordinate.
    degenerate       the faces of those with a repeated point: they join no
                     piece and stay as they are.
    duplicates       [earlier, copy] for each face with the points of an
                     earlier one: wound like it.
    turn             the faces orient turns: those that face into the
                     material (flipped or inverted normals).
    split_faces      faces whose triangles would turn apart: none turns.
    bounds_volume    every piece closed, none crossing another, every face
                     looking out of the material.
    verdict          "consistent" (orient would change nothing), "fixable"
                     (orient would turn faces, and can) or "conflict" (some
                     piece cannot be wound alike, an edge is crowded, or a
                     face cannot turn whole).
Triangles and faces are numbered from 1; a face is its k - 2 triangles.
A coordinate is the float that reads back as the same single-precision
value; infinities and NaNs are the strings "+INF", "-INF", "+NAN", "-NAN".

Runs on every processor, without the interpreter's lock; needs one copy of
the mesh as triangles (36 bytes each) beside the arrays.

Raises MeshError (kind "invalid") when a corner names no point, as
"faces[5, 2] = 9: no such point (8 points)"; TypeError or ValueError,
naming the argument, for an array of the wrong type or shape.
)doc";

// The signature stands in the text because the module turns off the generated ones, so its
// defaults have to match the py::arg values of the binding. The example of a turned face is what
// call_orient does: with four corners, corner 0 stays and corner i goes to place 4 - i, so 1 and 3
// change places and 2 stays. A list of polygons of one size goes through NumPy and comes back as
// an array, which is why the text says so; the UserWarning of keep_going carries the lines of
// result.left.
inline constexpr const char* orient =
    R"doc(orient(points, faces, rule="outward", *, out=None, keep_going=False)
    -> (faces, turned)

Wind the faces of a mesh alike: return the faces with those that turn
reversed, and a boolean array, one entry a face, of the faces turned. The
input is not changed, unless out says where the result goes.

points, faces
    As for check(): an (n, 3) array of numbers, and an (m, k) integer array or
    a list of polygons; or a Mesh for both.
rule
    "outward"     every face looking out of the material: a closed piece
                  outward, a cavity inside one inward, an open piece by the
                  side the winding number of the whole mesh reads for it
                  (left as its walk winds it where that is not clear).
                  `polywind-mesh orient`'s default.
    "like_first"  the faces joined to the first, wound like it, exactly as
                  `polywind -n` winds them (orient --like-first); the rest
                  stay as they are.
    "each_first"  every piece wound like its own first face
                  (orient --every-piece).
out
    Where the turned faces go: an array of the shape of faces (faces itself
    turns them in place), or for a list of polygons a list as long.
keep_going
    Leave a piece that cannot be wound alike (or a face that cannot turn
    whole) as it is, with a UserWarning that says why, and wind the rest
    (orient --keep-going). Without it such a piece raises MeshError (kind
    "conflict") with the line orient prints.

A face turns whole: its first corner stays first and the others come in
reverse order ([a, b, c, d] becomes [a, d, c, b]); turning the same faces
again gives the faces back. A polygon whose triangles would face different
ways cannot turn whole: it stays, and is a conflict as a piece is. A face
with a repeated point stays as it is; a copy of an earlier face is wound
like it.

The faces come back as they were given: an array of the same type and
shape (a list of polygons all of one size is read as such an array), or a
list of lists. Runs on every processor, without the
interpreter's lock.

Raises MeshError, TypeError and ValueError as check() does.
)doc";

// The attributes named here are keys of the dict that call_read builds and passes to Mesh as
// keyword arguments, so a key renamed there needs its new name here. An attribute is None when the
// library's vector or string for it is empty. Faces are int32 because faces_of shows the library's
// unsigned corner numbers under that type without a copy. One list of face starts cuts the faces
// and both corner tables, which is what shaped like faces rests on.
inline constexpr const char* read = R"doc(Read the mesh in a file: the tool's text, STL (binary or ASCII), OBJ, PLY
(ASCII, binary little or big endian) or OFF, or any of them compressed with
gzip.

path
    A str or path-like object.
format
    "text", "stl", "obj", "ply" or "off"; by default the format the name's
    extension names (any case, behind a ".gz"), else what the file's first
    bytes plainly are.

The Mesh holds points, an (n, 3) float32 array; faces, an (m, k) int32
array when every face has k corners, else a list of int32 arrays, one a
face; and what else the file carries, each None where it carries none:
normals, texcoords and colours (one a point, or tables that corner_normals
and corner_texcoords index, shaped like faces), face_colours, facet_normals
and attributes (an STL's stored normals and attribute words), header and
name (an STL's); colours are uint8 where the file gave whole numbers, with
a fourth column where it gave alpha. skipped lists what the file held that
a Mesh does not; format and encoding ("text", "little_endian",
"big_endian") say what the file was. help(polywind.Mesh) says more.
Points that an STL or the tool's text repeat for every triangle come back
once each, where all their bits agree.

Raises OSError (FileNotFoundError, PermissionError, ...) when the file
cannot be opened or read, MeshError (kind "format") when it is not in the
format, with the message polywind-mesh prints: "model.ply: byte 1184: face
index 9 out of range (8 vertices)".
)doc";

// Both signatures belong to one binding: call_write takes the second form when faces is None and
// the first argument has an attribute points. An attribute given by keyword then goes before the
// Mesh's own. For colours the type decides the scale, not the values: a uint8 255 is stored as
// 1.0, while an int64 255 is taken as the fraction 255. The words binary and ascii are other names
// for little_endian and text. The warnings come after the file is written, one for each line that
// the library returns, with the path in front.
inline constexpr const char* write =
    R"doc(write(path, points, faces, *, normals=None, texcoords=None, colours=None,
      face_colours=None, format=None, encoding=None)
write(path, mesh, *, format=None, encoding=None)

Write a mesh to a file, whole or not at all: a temporary file beside it is
written, flushed to disk and renamed over it; an existing file keeps its
permissions, a symbolic link stays a link.

points, faces
    As for check(); or a Mesh, whose attributes are written too.
normals, texcoords
    (n, 3) and (n, 2) arrays, one row a point.
colours, face_colours
    (n, 3) or (n, 4) arrays (the fourth column alpha), one row a point or a
    face: uint8 from 0 to 255, or fractions from 0 to 1 in any other type.
format
    "text", "stl", "obj", "ply" or "off"; by default the one the name's
    extension names (an extension that names none raises MeshError). A name
    ending in ".gz" writes the file compressed with gzip.
encoding
    "text" (or "ascii"), "little_endian" (or "binary"), "big_endian"; by
    default a Mesh's own where the format holds it, else binary for STL and
    PLY.

strict
    Refuse to leave out what the format cannot hold: MeshError, nothing
    written.

Numbers are the shortest that read back as the same float32; the tool's
text has its six decimals. What the format cannot hold is left out with a
UserWarning for each kind, as polywind-mesh convert says it ("mesh.stl:
dropped 13,317 texture coordinates: STL holds none").

Raises OSError when the file cannot be written, MeshError (kind "invalid")
when the mesh is no mesh the format can hold, TypeError and ValueError for
arrays of the wrong type or shape.
)doc";

// The array lies over the list the library read, nine floats or 36 bytes a triangle, so the order
// of the numbers in the text is the order of the last two indexes. Number 5 of triangle t, counted
// from 0, is v.z and stands at [t, 1, 2], since 5 = 1 * 3 + 2. Triangles count from 0 here, as
// array rows do, while the tool's reports number them from 1.
inline constexpr const char* read_triangles = R"doc(Read the triangles of a file in the tool's text, exactly as polywind reads
them: every nine numbers one triangle (u.x u.y u.z v.x v.y v.z w.x w.y w.z),
up to the first text that is no number. Gives an (m, 3, 3) float32 array,
triangle, corner, coordinate.

Raises OSError when the file cannot be opened or read, MeshError (kind
"format") when fewer than nine numbers stand there.
)doc";

// Both shapes hold the same nine floats a triangle in the same order, so call_write_triangles
// reads either as one run and divides its size by nine: (4, 3, 3) and (4, 9) both have 36 numbers
// and give four triangles. A float64 is rounded to float32 before it is printed, so the six
// decimals are those of the rounded number. An empty one-dimensional array or list passes as no
// triangles.
inline constexpr const char* write_triangles = R"doc(Write triangles in the tool's text, exactly as polywind writes them: three
lines "%f, %f, %f" a triangle, whole or not at all as write() is.

triangles
    An (m, 3, 3) or (m, 9) array of numbers, taken to float32.

Raises OSError when the file cannot be written.
)doc";

} // namespace docs
