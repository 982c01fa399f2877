// The Python module polywind (its compiled part, polywind._polywind): NumPy arrays in and out
// of the library's face. Arrays that are already C-contiguous of a type the library reads are
// read where they stand; the work runs without the interpreter's lock.
#include "docstrings.h"
#include "polywind/polywind.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace {

// ---- errors ------------------------------------------------------------------------------

// polywind.MeshError, made when the module loads.
PyObject* mesh_error_type = nullptr;

// Binds the library to Python: the take_ functions turn arguments into spans, over the caller's
// own arrays where type and layout allow, unlocked runs the library on them with the interpreter's
// lock released, and owned hands result vectors back as arrays without a copy. The spans of a
// mesh_view point into memory that its mesh_args keeps alive, so that object must outlast the
// call. Wrong arguments throw TypeError or ValueError; a library failure goes through
// raise_mesh_error, which sets Python's error and returns, so its callers must throw
// error_already_set next. Module loading sets mesh_error_type, which that path needs.
const char* kind_name(polywind::error_kind k)
{
    switch (k) {
    case polywind::error_kind::io:
        return "io";
    case polywind::error_kind::format:
        return "format";
    case polywind::error_kind::invalid:
        return "invalid";
    case polywind::error_kind::conflict:
        return "conflict";
    }
    // Reached for a value outside the enumerators. The switch has no default, so a compiler that
    // warns of unhandled enumerators can point out a kind added later.
    return "";
}

// A failure of the library as Python raises it: a file that cannot be opened, read or written
// as OSError of its errno (FileNotFoundError, PermissionError, ...), anything else as
// MeshError, both with the tool's message.
void raise_mesh_error(const polywind::mesh_error& e)
{
    if (e.kind() == polywind::error_kind::io) {
        // Calling OSError with an errno and a message lets Python choose the subclass: ENOENT
        // gives a FileNotFoundError object, EACCES a PermissionError.
        py::object error =
            py::reinterpret_borrow<py::object>(PyExc_OSError)(e.system_error(), e.what());
        // The type comes from the object just made, not from PyExc_OSError, so the subclass that
        // Python chose is the one raised.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        return;
    }
    py::object error = py::reinterpret_borrow<py::object>(mesh_error_type)(e.what());
    // kind is set on the instance before it becomes the current error, so an except clause finds
    // error.kind beside the message.
    error.attr("kind") = kind_name(e.kind());
    PyErr_SetObject(mesh_error_type, error.ptr());
}

// Throws what pybind11 turns into a Python TypeError. Being noreturn, it can end a branch of a
// function that returns a value, as the catch in as_array does.
[[noreturn]] void type_error(const std::string& text)
{
    throw py::type_error(text);
}
// The same for ValueError; rule_named and encoding_arg end in a call of it and so need no return
// after their loops.
[[noreturn]] void value_error(const std::string& text)
{
    throw py::value_error(text);
}

std::string shape_text(const py::array& a)
{
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); i++)
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    // One dimension gets the trailing comma Python writes in a tuple of one: (5,) beside (5, 3).
    return s + (a.ndim() == 1 ? ",)" : ")");
}

std::string dtype_text(const py::array& a)
{
    return py::str(a.dtype()).cast<std::string>();
}

// Held until the process ends, never released: a static py::object would be released after
// the interpreter has gone.
py::module_& numpy()
{
    // The import happens at the first call and later calls share the module; a caller must hold
    // the interpreter's lock.
    static py::module_* np = new py::module_(py::module_::import("numpy"));
    return *np;
}

// ---- arrays in ---------------------------------------------------------------------------

// obj as an array, converted only where it is none.
py::array as_array(const py::object& obj, const char* name)
{
    // An array comes back as the same object, not a view of it. call_orient relies on this when it
    // asks whether out is the faces array itself.
    if (py::isinstance<py::array>(obj))
        return py::reinterpret_borrow<py::array>(obj);
    try {
        return numpy().attr("asarray")(obj);
    } catch (py::error_already_set&) {
        // Replaces NumPy's own error with one that names the argument and the type it got, such as
        // "points: expected an array, got ...".
        type_error(std::string(name) + ": expected an array, got " +
                   py::str(py::type::of(obj).attr("__name__")).cast<std::string>());
    }
}

bool is_c_contiguous(const py::array& a)
{
    return (a.flags() & py::array::c_style) != 0;
}

// a as C-contiguous of dtype: a itself where it is, else a converted copy.
py::array contiguous(const py::array& a, const char* dtype)
{
    // NumPy gives back the same array when type and layout already fit, so a copy is made just
    // where one is needed.
    return numpy().attr("ascontiguousarray")(a, py::arg("dtype") = dtype);
}

// The points: an (n, 3) array of numbers. float32 and float64 are read where they stand when
// C-contiguous; other real and integer types, and other layouts, are converted.
struct points_arg {
    // Holds a reference to the array that values points into, which may be a converted copy nobody
    // else owns; without it the span would dangle.
    py::array keep;
    std::variant<std::span<const float>, std::span<const double>> values;
    std::size_t count = 0;
};

points_arg take_points(const py::object& obj, const char* name = "points")
{
    py::array a = as_array(obj, name);
    const char kind = a.dtype().kind();
    // The kind letters are NumPy's: f for floats, i and u for signed and unsigned integers.
    // Booleans, complex numbers and objects have other letters and are refused, rather than
    // converted into coordinates.
    if (kind != 'f' && kind != 'i' && kind != 'u')
        type_error(std::string(name) + ": expected an array of numbers, got dtype " +
                   dtype_text(a));
    // NumPy makes an empty list into an array of shape (0,), which has no second dimension. It
    // counts as no points, and shape(1) must not be asked of it.
    const bool empty_list = a.ndim() == 1 && a.size() == 0;
    if (!empty_list && (a.ndim() != 2 || a.shape(1) != 3))
        value_error(std::string(name) + ": expected an (n, 3) array, got shape " + shape_text(a));
    points_arg p;
    p.count = empty_list ? 0 : std::size_t(a.shape(0));
    const bool single = kind == 'f' && a.itemsize() == 4;
    const bool double_ = kind == 'f' && a.itemsize() == 8;
    // A float32 array of another layout stays float32. Whatever is neither float32 nor float64
    // becomes float64, be it a float16 or an integer array, which fits the branch for doubles
    // below, since single is false for it.
    if (!(single || double_) || !is_c_contiguous(a))
        a = contiguous(a, single ? "float32" : "float64");
    p.keep = a;
    if (single)
        p.values = std::span<const float>(static_cast<const float*>(a.data()), 3 * p.count);
    else
        p.values = std::span<const double>(static_cast<const double*>(a.data()), 3 * p.count);
    return p;
}

// The faces: an (m, k) integer array (k >= 3), or a sequence of polygons (each a sequence of
// point numbers). int32, uint32, int64 and uint64 arrays are read where they stand when
// C-contiguous; other integer types and layouts are converted; a sequence is gathered into
// one array and the starts of its faces.
struct faces_arg {
    py::array keep;        // the array read, when faces came as one
    // Decides the form of the answer in call_orient: a list for a sequence, an array otherwise. A
    // list whose polygons all have one size was read as an array and leaves this false.
    bool polygons = false; // faces came as a sequence of polygons
    // The corners of each face when they came as an array, or 0 for a sequence, where face_start
    // says where the faces lie. Code below tests it against 0 to tell the two apart.
    std::size_t face_size = 0;
    std::vector<std::int64_t> corners;     // of a sequence
    // One entry more than there are faces: faces of 3 and 4 corners give 0, 3, 7, and face f holds
    // the corners from face_start[f] up to face_start[f + 1]. Empty when the faces came as an
    // array.
    std::vector<std::uint32_t> face_start; // of a sequence
    // Points into keep or into corners. Moving a faces_arg leaves both buffers where they are, so
    // the span stays good; a copy would have corners of its own while its span still pointed at
    // those of the first.
    std::variant<std::span<const std::int32_t>, std::span<const std::uint32_t>,
                 std::span<const std::int64_t>, std::span<const std::uint64_t>>
        values;
};

// The whole array as one flat run, rows one after another. It must be C-contiguous and its items
// of T's size; nothing here checks that.
template <class T> std::span<const T> span_of(const py::array& a)
{
    return {static_cast<const T*>(a.data()), std::size_t(a.size())};
}

void take_face_array(faces_arg& f, py::array a, const char* name)
{
    const char kind = a.dtype().kind();
    if (kind != 'i' && kind != 'u')
        type_error(std::string(name) + ": expected an array of integers, got dtype " +
                   dtype_text(a));
    // An empty one-dimensional array passes when its type is an integer one. A plain empty list
    // does not come this way: NumPy reads it as floats, so take_faces sends it to take_polygons,
    // which gives zero faces.
    const bool empty_list = a.ndim() == 1 && a.size() == 0;
    if (!empty_list && (a.ndim() != 2 || a.shape(1) < 3))
        value_error(std::string(name) +
                    ": expected an (m, 3) array, or (m, k) with k >= 3, "
                    "or a list of polygons; got shape " +
                    shape_text(a));
    // An empty one-dimensional array has no row length to read, so it counts as zero triangles.
    // The value must not be 0, which would mean a sequence of polygons.
    f.face_size = empty_list ? 3 : std::size_t(a.shape(1));
    const bool direct = is_c_contiguous(a) && (a.itemsize() == 4 || a.itemsize() == 8);
    // int64 holds each value of the narrower integer types, signed or not. A uint64 array that
    // needs another layout stays uint64, as its values from 2^63 on would turn negative.
    if (!direct)
        a = contiguous(a, kind == 'u' && a.itemsize() == 8 ? "uint64" : "int64");
    f.keep = a;
    // kind is still that of the array given. A uint16 array is int64 by now and is read as uint64,
    // which gives the same numbers because none of them is negative. The casts to the variant's
    // type are needed since the two arms of each choice are spans of different types.
    if (a.itemsize() == 4)
        f.values = kind == 'i' ? decltype(f.values)(span_of<std::int32_t>(a))
                               : decltype(f.values)(span_of<std::uint32_t>(a));
    else
        f.values = kind == 'i' ? decltype(f.values)(span_of<std::int64_t>(a))
                               : decltype(f.values)(span_of<std::uint64_t>(a));
}

void take_polygons(faces_arg& f, const py::sequence& list, const char* name)
{
    f.polygons = true;
    f.face_size = 0;
    f.face_start.reserve(list.size() + 1);
    // The leading 0 lets face f always be read as the stretch between two neighbouring entries,
    // the first face included.
    f.face_start.push_back(0);
    for (std::size_t i = 0; i < list.size(); i++) {
        py::object face = list[i];
        py::array a = as_array(face, name);
        // An empty polygon becomes a float array in NumPy, so the integer test is waived at size
        // 0; the next test then reports it as "faces[2]: 0 corners" instead of as a wrong type.
        if (a.ndim() != 1 || (a.dtype().kind() != 'i' && a.dtype().kind() != 'u' && a.size()))
            type_error(std::string(name) + "[" + std::to_string(i) +
                       "]: expected a sequence of point numbers (integers)");
        if (a.size() < 3)
            value_error(std::string(name) + "[" + std::to_string(i) +
                        "]: " + std::to_string(a.size()) + " corners; a face has three or more");
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> c(a);
        f.corners.insert(f.corners.end(), c.data(), c.data() + c.size());
        // Tested before the total goes into face_start, whose entries have 32 bits: 4294967295
        // corners still fit, and one more would wrap to 0.
        if (f.corners.size() > 0xffffffffu)
            value_error(std::string(name) + ": more corners than 32 bits number");
        f.face_start.push_back(std::uint32_t(f.corners.size()));
    }
    // Taken after the loop, because an insert may move the vector's buffer and leave an earlier
    // span pointing at freed memory.
    f.values = std::span<const std::int64_t>(f.corners);
}

faces_arg take_faces(const py::object& obj, const char* name = "faces")
{
    faces_arg f;
    if (py::isinstance<py::array>(obj)) {
        take_face_array(f, py::reinterpret_borrow<py::array>(obj), name);
        return f;
    }
    // Python counts str and bytes as sequences too. Refusing them here gives one message about the
    // argument instead of one about its first character.
    if (!py::isinstance<py::sequence>(obj) || py::isinstance<py::str>(obj) ||
        py::isinstance<py::bytes>(obj))
        type_error(std::string(name) +
                   ": expected an (m, 3) integer array or a list of "
                   "polygons, got " +
                   py::str(py::type::of(obj).attr("__name__")).cast<std::string>());
    // A list of equal polygons is one array; polygons of several sizes are gathered one by
    // one (NumPy refuses to make an array of them).
    py::sequence list = py::reinterpret_borrow<py::sequence>(obj);
    // Stays empty unless NumPy makes a two-dimensional integer array of the list. A list of float
    // rows then goes to take_polygons, whose message names the face, and [[0, 1], [1, 2]] goes to
    // take_face_array, which reports its shape (2, 2).
    std::optional<py::array> whole;
    try {
        py::array a = numpy().attr("asarray")(obj);
        if (a.ndim() == 2 && (a.dtype().kind() == 'i' || a.dtype().kind() == 'u'))
            whole = a;
    } catch (py::error_already_set&) {
    }
    if (whole)
        take_face_array(f, *whole, name);
    else
        take_polygons(f, list, name);
    return f;
}

// Both, as the library's view.
struct mesh_args {
    points_arg points;
    faces_arg faces;
    polywind::mesh_view view;
};

mesh_args take_mesh(const py::object& points, const py::object& faces)
{
    // Built in place and returned by value. The view holds pointers to array data and vector
    // buffers, not to the fields of m, so a move of m leaves the view usable.
    mesh_args m;
    // A Mesh (what read gives) stands for both.
    if (faces.is_none() && py::hasattr(points, "points") && py::hasattr(points, "faces")) {
        m.points = take_points(points.attr("points"));
        m.faces = take_faces(points.attr("faces"));
    } else {
        // Reached with faces None when points is not a Mesh, that is, lacks one of the two
        // attributes; the message names both ways to call.
        if (faces.is_none())
            type_error("faces: missing (give points and faces, or a Mesh)");
        m.points = take_points(points);
        m.faces = take_faces(faces);
    }
    m.view.points = m.points.values;
    m.view.corners = m.faces.values;
    // face_size and face_start are two ways to say where faces begin: an array sets the first and
    // leaves the second empty, a sequence sets face_size to 0 and fills face_start.
    m.view.face_size = m.faces.face_size;
    m.view.face_start = m.faces.face_start;
    return m;
}

// Where the library found a corner that names no point, said the way the caller wrote it:
// "faces[5, 2] = 9: no such point (8 points)".
[[noreturn]] void no_such_point(const mesh_args& m)
{
    // Searches the corners again from the start and reports the first bad one. It runs on the
    // failure path, so a good mesh does not pay for the scan. The lock must be held, as it sets a
    // Python error.
    const std::uint64_t total = m.points.count;
    std::visit(
        [&](auto corners) {
            for (std::size_t c = 0; c < corners.size(); c++) {
                using T = typename decltype(corners)::value_type;
                const T p = corners[c];
                // Point numbers run from 0 to total - 1: with 8 points, 7 passes while 9 and -1
                // stop the scan. A signed type is tested for a negative value before the cast,
                // which would make -1 a huge number.
                if (std::is_signed_v<T> ? p >= 0 && std::uint64_t(p) < total
                                        : std::uint64_t(p) < total)
                    continue;
                std::string at;
                if (m.faces.face_size) {
                    // Row and column of a flat corner number: corner 17 of a triangle array is 17
                    // / 3 = 5 and 17 % 3 = 2, shown as faces[5, 2].
                    at = "[" + std::to_string(c / m.faces.face_size) + ", " +
                         std::to_string(c % m.faces.face_size) + "]";
                } else {
                    const auto& s = m.faces.face_start;
                    // The last face that starts at or before c. With starts 0, 3, 7 and c = 5, the
                    // first start above 5 is 7 at index 2, so f = 1 and the corner within it is 5
                    // - 3 = 2: faces[1][2].
                    std::size_t f =
                        std::size_t(std::upper_bound(s.begin(), s.end(), c) - s.begin()) - 1;
                    at = "[" + std::to_string(f) + "][" + std::to_string(c - s[f]) + "]";
                }
                raise_mesh_error(polywind::mesh_error(polywind::error_kind::invalid,
                                                      "faces" + at + " = " + std::to_string(p) +
                                                          ": no such point (" +
                                                          std::to_string(total) + " points)"));
                throw py::error_already_set();
            }
        },
        m.view.corners);
    // Should the scan find no bad corner, an error is still raised, without a place: the function
    // must not return.
    raise_mesh_error(
        polywind::mesh_error(polywind::error_kind::invalid, "faces: a corner names no point"));
    throw py::error_already_set();
}

// Runs work without the interpreter's lock; turns the library's failures into Python's.
template <class F> auto unlocked(const mesh_args* m, const F& work)
{
    try {
        // Declared inside the try block, so that unwinding takes the lock back before the handler
        // below touches Python objects. While it lives, work must not use any Python object; the
        // calls pass spans and library types captured beforehand. Exceptions other than mesh_error
        // go on to pybind11.
        py::gil_scoped_release free;
        return work();
    } catch (const polywind::mesh_error& e) {
        // The library says where the corner stands in its own terms, so that one failure is
        // recognised by its text and told again with the caller's indexes. A reworded library
        // message would fall through to the plain error below. m is null for calls that take no
        // mesh arguments.
        if (m && e.kind() == polywind::error_kind::invalid &&
            std::strstr(e.what(), "no such point"))
            no_such_point(*m);
        raise_mesh_error(e);
        throw py::error_already_set();
    }
}

// ---- arrays out --------------------------------------------------------------------------

// v as an array of the given shape, owning v's memory: no copy.
template <class T, class Element = T>
py::array owned(std::vector<T>&& v, std::vector<py::ssize_t> shape)
{
    // The vector moves to the heap and the capsule becomes the array's base: NumPy frees it when
    // the last array or view over it goes, so the data outlasts the C++ call that made it.
    auto* held = new std::vector<T>(std::move(v));
    py::capsule free(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // Element lets the same bytes be seen as their parts, as an std::array of three floats seen as
    // float with shape (n, 3). Nothing compares shape with the size of v: the product of its
    // numbers has to be the count of Elements held.
    return py::array_t<Element>(shape, reinterpret_cast<const Element*>(held->data()), free);
}

// ---- the calls ---------------------------------------------------------------------------

// ---- the report as check --json gives it ----------------------------------------------------

// A coordinate as the report's JSON holds it, read back: the shortest digits that give the same
// float, as a double; "+INF", "-INF", "+NAN", "-NAN" for the others.
py::object coordinate(float v)
{
    // A NaN compares false with anything, so its sign is read from the sign bit; for an infinity
    // the comparison with 0 is enough.
    if (std::isnan(v))
        return py::str(std::signbit(v) ? "-NAN" : "+NAN");
    if (std::isinf(v))
        return py::str(v < 0 ? "-INF" : "+INF");
    char digits[32];
    // to_chars gives the shortest digits that read back as the same float, but no terminating
    // zero, which strtod needs; the buffer has room to spare for it.
    char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    *end = 0;
    // Reads the digits as a double. The float nearest 0.1 has the digits 0.1 and comes back as
    // 0.1, where a plain cast to double would show 0.10000000149011612.
    return py::float_(std::strtod(digits, nullptr));
}

py::list points_of(const std::array<polywind::point, 2>& edge)
{
    py::list out;
    for (const polywind::point& p : edge) {
        py::list xyz;
        for (float c : p)
            xyz.append(coordinate(c));
        out.append(xyz);
    }
    return out;
}

py::list numbers(const std::vector<std::uint64_t>& v)
{
    py::list out(v.size());
    // The list is made at full length and its slots filled one by one. PyLong_FromUnsignedLongLong
    // returns a new reference, so it is taken over with steal; a borrow would leak one reference a
    // number.
    for (std::size_t i = 0; i < v.size(); i++)
        out[i] = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(v[i]));
    return out;
}

// A double as the JSON holds it (its shortest digits read back give it exactly); null for
// one that is not finite.
py::object real(const std::optional<double>& v)
{
    // An absent value and one that is not finite both give None. The casts to py::object give the
    // two arms of the choice one type.
    return v && std::isfinite(*v) ? py::object(py::float_(*v)) : py::object(py::none());
}

// The report as the dict json.loads gives of the line check --json prints: the same keys in
// the same order, the same values (the tests hold the two side by side).
py::dict report_dict(const polywind::check_report& r, const polywind::report_source& from)
{
    // Indexed by the number of the enumerator in p.faces, so the words must stay in the order of
    // that enum.
    static const char* const facing[] = {"out", "in", "mixed", "undecided"};
    // A Python dict keeps the order in which keys go in, so the order of the statements below is
    // the order of the report's keys.
    py::dict d;
    d["file"] = from.file ? py::object(py::str(*from.file)) : py::object(py::none());
    d["format"] = from.format ? py::object(py::str(polywind::file_format_name(*from.format)))
                              : py::object(py::none());
    d["schema"] = polywind::report_schema;
    d["triangles"] = r.triangles;
    py::list pieces;
    for (const polywind::check_piece& p : r.pieces) {
        py::dict q;
        q["first"] = p.first;
        q["triangles"] = p.triangles;
        q["flips"] = p.flips;
        q["closed"] = p.closed;
        q["boundary_edges"] = p.boundary_edges;
        q["orientable"] = p.orientable;
        q["volume"] = real(p.volume);
        q["wound"] =
            !p.wound ? py::object(py::none())
                     : py::object(py::str(*p.wound == polywind::check_winding::outward ? "outward"
                                                                                       : "inward"));
        // conflict is set in both branches, to a dict or to None, so that the key is present for
        // each piece and keeps its place before depth.
        if (p.conflict) {
            py::dict c;
            c["at"] = p.conflict->at;
            c["from"] = p.conflict->from;
            c["edge"] = points_of(p.conflict->edge);
            c["loop"] = numbers(p.conflict->loop);
            q["conflict"] = c;
        } else {
            q["conflict"] = py::none();
        }
        q["depth"] = p.depth;
        q["inside"] = p.inside ? py::object(py::int_(*p.inside)) : py::object(py::none());
        q["faces"] = p.faces ? py::object(py::str(facing[int(*p.faces)])) : py::object(py::none());
        q["turn"] = p.turn;
        q["margin"] = real(p.margin);
        pieces.append(q);
    }
    d["pieces"] = pieces;
    py::list crowded;
    for (const polywind::check_edge& e : r.crowded_edges) {
        py::dict c;
        c["edge"] = points_of(e.edge);
        c["triangles"] = numbers(e.triangles);
        crowded.append(c);
    }
    d["crowded_edges"] = crowded;
    d["repeated_points"] = numbers(r.repeated_points);
    d["not_finite"] = numbers(r.not_finite);
    d["degenerate"] = numbers(r.degenerate);
    py::list duplicates;
    // Each pair becomes a list, [earlier, copy], for the same reason as the edge points: JSON has
    // no tuples.
    for (const auto& [earlier, copy] : r.duplicates) {
        py::list pair;
        pair.append(earlier);
        pair.append(copy);
        duplicates.append(pair);
    }
    d["duplicates"] = duplicates;
    d["turn"] = numbers(r.turn);
    d["split_faces"] = numbers(r.split_faces);
    d["bounds_volume"] = r.bounds_volume;
    d["verdict"] = polywind::check_verdict_name(r.verdict);
    return d;
}

py::object call_check(const py::object& points, const py::object& faces)
{
    mesh_args m = take_mesh(points, faces);
    // A Mesh says the file it was read from, as the report's first keys do.
    polywind::report_source from;
    // Only a Mesh passed alone can name its file. With arrays, or a Mesh whose path is None, both
    // fields of from stay empty and the first two keys of the report are None.
    if (faces.is_none() && py::hasattr(points, "path")) {
        if (!points.attr("path").is_none())
            from.file = py::str(points.attr("path")).cast<std::string>();
        if (!points.attr("path").is_none() && py::isinstance<py::str>(points.attr("format")))
            from.format = polywind::file_format_named(points.attr("format").cast<std::string>());
    }
    // The check runs without the lock, over spans that m keeps alive; the dict is built after
    // unlocked has returned, as that needs the lock again.
    const polywind::check_report r = unlocked(&m, [&] { return polywind::check(m.view); });
    return report_dict(r, from);
}

polywind::orient_rule rule_named(const std::string& word)
{
    // Compares with the names the library itself gives its rules, so the accepted words follow it.
    // The list of rules here and the words in the message are written by hand and need a new rule
    // added to them.
    for (polywind::orient_rule r :
         {polywind::orient_rule::outward, polywind::orient_rule::like_first,
          polywind::orient_rule::each_first})
        if (word == polywind::orient_rule_name(r))
            return r;
    value_error("rule: \"" + word + "\" is none of \"outward\", \"like_first\", \"each_first\"");
}

// Reverses the corners after the first of the rows of a where turn is set, each of size
// bytes, rows row_step bytes apart and corners step bytes apart.
template <std::size_t size>
void turn_rows_of(char* base, py::ssize_t k, py::ssize_t row_step, py::ssize_t step,
                  const std::vector<std::uint8_t>& turn)
{
    for (std::size_t r = 0; r < turn.size(); r++) {
        if (!turn[r])
            continue;
        char* row = base + py::ssize_t(r) * row_step;
        // Swaps from both ends inwards and leaves corner 0 alone: of 4 corners, 1 and 3 change
        // places and 2 stays; of 3 corners, 1 and 2 do. Doing it twice gives the row back.
        for (py::ssize_t i = 1, j = k - 1; i < j; i++, j--) {
            char tmp[size];
            // Corners are moved as raw bytes, since their type is not known here, just their size.
            // The fixed size lets a compiler make each memcpy a single load or store.
            std::memcpy(tmp, row + i * step, size);
            std::memcpy(row + i * step, row + j * step, size);
            std::memcpy(row + j * step, tmp, size);
        }
    }
}

// Turns the rows of a where turn is set, in place; a is any integer array of rows, strided as
// it is.
void turn_rows(py::array& a, const std::vector<std::uint8_t>& turn)
{
    if (a.size() == 0)
        return;
    // Strides are in bytes and need not be those of a packed array, so a slice or a transposed
    // array given as out is turned where its elements really stand.
    const py::ssize_t k = a.shape(1), row_step = a.strides(0), step = a.strides(1);
    // Fetched while the lock is still held; the loop afterwards works on the raw memory alone.
    char* base = static_cast<char*>(a.mutable_data());
    py::gil_scoped_release free;
    switch (a.itemsize()) {
    case 1:
        return turn_rows_of<1>(base, k, row_step, step, turn);
    case 2:
        return turn_rows_of<2>(base, k, row_step, step, turn);
    case 4:
        return turn_rows_of<4>(base, k, row_step, step, turn);
    default:
        return turn_rows_of<8>(base, k, row_step, step, turn);
    }
}

py::tuple call_orient(const py::object& points, const py::object& faces, const std::string& rule,
                      const py::object& out, bool keep_going)
{
    // Looked up first, so that a misspelt rule is reported before any array is converted or
    // checked.
    const polywind::orient_rule r = rule_named(rule);
    mesh_args m = take_mesh(points, faces);
    // The faces as the caller gave them. m.faces may hold a converted copy, while the result has
    // to keep the caller's type and shape.
    const py::object given = faces.is_none() ? points.attr("faces") : faces;
    polywind::orient_result result = unlocked(&m, [&] {
        return polywind::orient(
            m.view, r, keep_going ? polywind::on_conflict::leave : polywind::on_conflict::fail);
    });
    // Nonzero means that a warnings filter has made the warning an error, which is then thrown.
    // This comes before out is touched, so out is unchanged in that case.
    for (const std::string& why : result.left)
        if (PyErr_WarnEx(PyExc_UserWarning, why.c_str(), 2) != 0)
            throw py::error_already_set();
    // Read now because result.turn is moved away at the end of the function.
    const std::size_t face_total = result.turn.size();
    py::object turned_faces;
    if (!m.faces.polygons) {
        // The faces as given, in their own type and shape, turned in out or in a copy.
        py::array target;
        if (out.is_none()) {
            // Always a new array, even when given is one already, because turn_rows writes into it
            // and the input must stay as it was.
            target = numpy().attr("array")(given, py::arg("copy") = true);
            // One dimension is possible for the empty integer array that take_face_array lets
            // pass; it comes back with shape (0, 3), so the result has two dimensions.
            if (target.ndim() == 1)
                target = target.attr("reshape")(0, 3);
        } else {
            if (!py::isinstance<py::array>(out))
                type_error("out: expected an array like faces");
            target = py::reinterpret_borrow<py::array>(out);
            py::array source = as_array(given, "faces");
            // An empty one-dimensional source has no row length to compare, so for it the number
            // of rows alone is tested. Otherwise both numbers must match, because the copy below
            // could broadcast a smaller shape instead of failing.
            if (target.ndim() != 2 || std::size_t(target.shape(0)) != face_total ||
                (source.ndim() == 2 && target.shape(1) != source.shape(1)))
                value_error("out: shape " + shape_text(target) + ", not that of faces (" +
                            std::to_string(face_total) + ", " + std::to_string(m.faces.face_size) +
                            ")");
            // Asked before the copy, so that the error names the argument out.
            if (!target.writeable())
                value_error("out: the array is read-only");
            // When out is the faces array itself there is nothing to copy, and it is turned in
            // place. The library has finished reading it by then. The rule same_kind lets int64 go
            // into int32 but refuses integers into booleans.
            if (!target.is(source))
                numpy().attr("copyto")(target, source, py::arg("casting") = "same_kind");
        }
        turn_rows(target, result.turn);
        turned_faces = target;
    } else {
        // A list of polygons comes back as one: each face a list of point numbers.
        py::list target;
        if (!out.is_none()) {
            if (!py::isinstance<py::list>(out) || py::len(out) != face_total)
                value_error("out: expected a list of as many polygons as faces");
            // The caller's own list: its entries are replaced by new lists below. faces itself may
            // be given, since the corners were gathered into m.faces.corners before.
            target = py::reinterpret_borrow<py::list>(out);
        } else {
            target = py::list(face_total);
        }
        const auto& s = m.faces.face_start;
        for (std::size_t f = 0; f < face_total; f++) {
            py::list polygon(s[f + 1] - s[f]);
            for (std::size_t c = s[f]; c < s[f + 1]; c++) {
                std::size_t at = c - s[f];
                // The place where corner c goes in a turned face: of 4 corners, 1 goes to 3, 2 to
                // 2 and 3 to 1. Corner 0 is left out, as the formula would give it place 4, behind
                // the end.
                if (result.turn[f] && at > 0)
                    at = s[f + 1] - s[f] - at;
                polygon[at] = py::int_(m.faces.corners[c]);
            }
            target[f] = polygon;
        }
        turned_faces = target;
    }
    // The flags are shown as NumPy booleans without a copy, one byte each. The shape uses
    // face_total, taken before the move.
    py::array turned = owned<std::uint8_t, bool>(std::move(result.turn), {py::ssize_t(face_total)});
    return py::make_tuple(turned_faces, turned);
}

// ---- files -------------------------------------------------------------------------------

std::optional<polywind::file_format> format_arg(const py::object& word)
{
    // None becomes an empty optional, which leaves the choice of format to the library.
    if (word.is_none())
        return std::nullopt;
    if (!py::isinstance<py::str>(word))
        type_error("format: expected a str such as \"stl\", or None");
    std::string w = word.cast<std::string>();
    std::optional<polywind::file_format> f = polywind::file_format_named(w);
    if (!f)
        value_error("format: \"" + w + "\" names no format (text, stl, obj, ply, off)");
    return f;
}

std::string path_arg(const py::object& path)
{
    // fspath takes str, bytes and path-like objects and raises TypeError for others; fsdecode then
    // makes bytes into str, so the cast sees one type.
    return py::str(py::module_::import("os").attr("fsdecode")(
                       py::module_::import("os").attr("fspath")(path)))
        .cast<std::string>();
}

const char* encoding_name(polywind::number_encoding e)
{
    // encoding_arg compares with these words as well, so a word changed here changes both what a
    // Mesh says and what write accepts.
    switch (e) {
    case polywind::number_encoding::text:
        return "text";
    case polywind::number_encoding::little_endian:
        return "little_endian";
    case polywind::number_encoding::big_endian:
        return "big_endian";
    }
    return "";
}

// The faces of m as Python holds them: an (m, k) array when every face has k corners, else a
// list of arrays, one a face, over one array of all corners.
py::object faces_of(std::vector<std::uint32_t>&& corners, const std::vector<std::uint32_t>& start)
{
    const std::size_t total = corners.size();
    // No starts means triangles throughout: three corners a face, shown as rows of three.
    if (start.empty())
        return owned<std::uint32_t, std::int32_t>(std::move(corners), {py::ssize_t(total / 3), 3});
    const std::size_t faces = start.size() - 1;
    // The size of the first face is the one the others are compared with. Without faces it is 3,
    // so the result is an empty (0, 3) array.
    const std::size_t k = faces ? start[1] - start[0] : 3;
    bool uniform = true;
    for (std::size_t f = 0; f < faces && uniform; f++)
        uniform = start[f + 1] - start[f] == k;
    // One array owns the corners, and what is returned are views of it. Starts 0, 4, 8 give one
    // array of shape (2, 4); starts 0, 3, 7 give a list of the slices 0 to 3 and 3 to 7. Shown as
    // int32, an entry 0xffffffff reads as -1.
    py::array all = owned<std::uint32_t, std::int32_t>(std::move(corners), {py::ssize_t(total)});
    if (uniform)
        return all.attr("reshape")(py::ssize_t(faces), py::ssize_t(k));
    py::list list(faces);
    for (std::size_t f = 0; f < faces; f++)
        list[f] = all[py::slice(start[f], start[f + 1], 1)];
    return list;
}

template <class T, std::size_t N> py::object table(std::vector<std::array<T, N>>&& v)
{
    if (v.empty())
        return py::none();
    // Counted before the vector is moved into owned.
    const py::ssize_t n = py::ssize_t(v.size());
    return owned<std::array<T, N>, T>(std::move(v), {n, py::ssize_t(N)});
}

// Colours as the file gave them: (n, 4) with an alpha channel, else (n, 3); uint8 where they
// were whole numbers from 0 to 255, else float32 fractions.
py::object colour_table(std::vector<polywind::rgba>&& v, bool alpha, bool as_bytes)
{
    if (v.empty())
        return py::none();
    const py::ssize_t n = py::ssize_t(v.size()), channels = alpha ? 4 : 3;
    if (!as_bytes) {
        // The vector holds four floats a colour whether or not there was alpha. Without it the
        // first three columns are copied into a compact array, so the unused fourth is not kept in
        // memory.
        py::array all = owned<polywind::rgba, float>(std::move(v), {n, 4});
        return alpha ? py::object(all)
                     : numpy().attr("ascontiguousarray")(all[py::make_tuple(
                           py::slice(py::none(), py::none(), py::none()), py::slice(0, 3, 1))]);
    }
    py::array_t<std::uint8_t> out({n, channels});
    auto o = out.mutable_unchecked<2>();
    // Undoes the division by 255 that take_colours applies. Rounding matters: 200 stored as a
    // float fraction may come back a hair below 200, which a plain cast would cut to 199.
    for (py::ssize_t i = 0; i < n; i++)
        for (py::ssize_t k = 0; k < channels; k++)
            o(i, k) = std::uint8_t(std::lround(v[std::size_t(i)][std::size_t(k)] * 255.0f));
    return out;
}

py::object call_read(const py::object& path, const py::object& format)
{
    const std::string name = path_arg(path);
    const std::optional<polywind::file_format> f = format_arg(format);
    // There are no mesh arguments to point into, hence the null pointer: a failure keeps the
    // library's own message.
    polywind::mesh m = unlocked(nullptr, [&] { return polywind::read(name, f); });
    py::dict d;
    // std::move only makes the vector available for moving; it is emptied inside owned, so the
    // size() beside it still gives the full count in whatever order the arguments are evaluated.
    d["points"] =
        owned<polywind::point, float>(std::move(m.points), {py::ssize_t(m.points.size()), 3});
    // Cuts the faces and both corner tables alike, as each has one entry a corner. It is passed by
    // reference and not moved, since three calls need it.
    const std::vector<std::uint32_t> start = m.face_start;
    d["faces"] = faces_of(std::move(m.corners), start);
    d["normals"] = table(std::move(m.normals));
    d["texcoords"] = table(std::move(m.texcoords));
    d["colours"] = colour_table(std::move(m.colours), m.colours_alpha, m.colours_as_bytes);
    d["corner_normals"] = m.corner_normals.empty() ? py::object(py::none())
                                                   : faces_of(std::move(m.corner_normals), start);
    d["corner_texcoords"] = m.corner_texcoords.empty()
                                ? py::object(py::none())
                                : faces_of(std::move(m.corner_texcoords), start);
    d["face_colours"] =
        colour_table(std::move(m.face_colours), m.face_colours_alpha, m.face_colours_as_bytes);
    d["facet_normals"] = table(std::move(m.facet_normals));
    // Taken before the vector is given away, as the shape is needed in the same expression.
    const py::ssize_t words = py::ssize_t(m.attributes.size());
    d["attributes"] = m.attributes.empty()
                          ? py::object(py::none())
                          : py::object(owned<std::uint16_t>(std::move(m.attributes), {words}));
    // The header goes out as bytes, since it need not be text in any encoding, and the name as a
    // str.
    d["header"] = m.header.empty() ? py::object(py::none()) : py::object(py::bytes(m.header));
    d["name"] = m.name.empty() ? py::object(py::none()) : py::object(py::str(m.name));
    py::list skipped;
    for (const polywind::skipped_item& k : m.skipped)
        skipped.append(py::make_tuple(k.what, k.count));
    d["skipped"] = skipped;
    d["format"] = polywind::file_format_name(m.format);
    d["path"] = name;
    d["encoding"] = encoding_name(m.encoding);
    // Each key of d becomes a keyword argument of the package's Mesh, so a key added above needs a
    // parameter of that name there. The class is looked up at the call, not when this compiled
    // part loads.
    return py::module_::import("polywind").attr("Mesh")(**d);
}

// An optional (n, N) array of float32 values into v.
template <std::size_t N>
void take_table(const py::object& obj, const char* name, std::vector<std::array<float, N>>& v)
{
    // None leaves v as it was, which is empty in call_write, and an empty vector is how the
    // library's record says that an attribute is absent.
    if (obj.is_none())
        return;
    py::array a = as_array(obj, name);
    if (a.dtype().kind() != 'f' && a.dtype().kind() != 'i' && a.dtype().kind() != 'u')
        type_error(std::string(name) + ": expected an array of numbers, got dtype " +
                   dtype_text(a));
    if (a.ndim() != 2 || a.shape(1) != py::ssize_t(N))
        value_error(std::string(name) + ": expected an (n, " + std::to_string(N) +
                    ") array, got shape " + shape_text(a));
    // Converts to packed float32 whatever numbers came, so that the rows can be copied as one
    // block below.
    py::array_t<float, py::array::c_style | py::array::forcecast> c(a);
    v.resize(std::size_t(a.shape(0)));
    // Skipped for zero rows, where the vector's data pointer may be null, which memcpy must not be
    // given even for a length of 0.
    if (!v.empty())
        std::memcpy(v.data(), c.data(), v.size() * sizeof v[0]);
}

// An optional (n, 3) or (n, 4) array of colours into v: uint8 as whole numbers from 0 to 255,
// anything else as fractions of 1; a fourth column is alpha.
void take_colours(const py::object& obj, const char* name, std::vector<polywind::rgba>& v,
                  bool& alpha, bool& as_bytes)
{
    if (obj.is_none())
        return;
    py::array a = as_array(obj, name);
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        type_error(std::string(name) + ": expected an array of numbers, got dtype " +
                   dtype_text(a));
    if (a.ndim() != 2 || (a.shape(1) != 3 && a.shape(1) != 4))
        value_error(std::string(name) + ": expected an (n, 3) or (n, 4) array, got shape " +
                    shape_text(a));
    alpha = a.shape(1) == 4;
    // Just uint8 is taken as whole numbers. An int64 array with values up to 255 counts as
    // fractions and is not scaled.
    as_bytes = kind == 'u' && a.itemsize() == 1;
    py::array_t<float, py::array::c_style | py::array::forcecast> c(a);
    const float scale = as_bytes ? 1.0f / 255.0f : 1.0f;
    const std::size_t n = std::size_t(a.shape(0)), channels = std::size_t(a.shape(1));
    // Filled with alpha 1 first, so that three columns give opaque colours; a fourth column
    // overwrites it. A uint8 row 255, 0, 51 becomes 1, 0, 0.2 and alpha 1.
    v.assign(n, polywind::rgba{0, 0, 0, 1});
    for (std::size_t i = 0; i < n; i++)
        for (std::size_t k = 0; k < channels; k++)
            v[i][k] = c.data()[i * channels + k] * scale;
}

// An optional array of entries a corner, shaped as faces are (an array of rows, or a list of
// arrays), into v: -1 (or 0xffffffff) where a corner has none.
void take_corner_table(const py::object& obj, const char* name, std::vector<std::uint32_t>& v)
{
    if (obj.is_none())
        return;
    // An array is one part, a list one part a face. The entries are appended in order, so both end
    // as the same flat run, one entry a corner in face order.
    py::list parts;
    if (py::isinstance<py::array>(obj))
        parts.append(obj);
    else
        for (py::handle h : py::reinterpret_borrow<py::sequence>(obj))
            parts.append(h);
    for (py::handle h : parts) {
        py::array a = as_array(py::reinterpret_borrow<py::object>(h), name);
        if (a.dtype().kind() != 'i' && a.dtype().kind() != 'u')
            type_error(std::string(name) + ": expected an array of integers, got dtype " +
                       dtype_text(a));
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> c(a);
        // Read through int64, so that both ways to say none arrive as the same value: -1 is caught
        // as negative, and a uint32 0xffffffff stays 4294967295 and fits the cast unchanged.
        for (py::ssize_t i = 0; i < c.size(); i++)
            v.push_back(c.data()[i] < 0 ? polywind::no_index : std::uint32_t(c.data()[i]));
    }
}

std::optional<polywind::number_encoding> encoding_arg(const py::object& word)
{
    if (word.is_none())
        return std::nullopt;
    const std::string w = py::str(word).cast<std::string>();
    // The names come from encoding_name, so a word that read put into a Mesh is accepted here; the
    // two aliases follow after the loop.
    for (polywind::number_encoding e :
         {polywind::number_encoding::text, polywind::number_encoding::little_endian,
          polywind::number_encoding::big_endian})
        if (w == encoding_name(e))
            return e;
    if (w == "binary")
        return polywind::number_encoding::little_endian;
    if (w == "ascii")
        return polywind::number_encoding::text;
    value_error("encoding: \"" + w +
                "\" is none of \"text\" (or \"ascii\"), \"little_endian\" (or \"binary\"), "
                "\"big_endian\"");
}

void call_write(const py::object& path, const py::object& points, const py::object& faces,
                const py::object& normals, const py::object& texcoords, const py::object& colours,
                const py::object& face_colours, const py::object& format,
                const py::object& encoding, bool strict)
{
    const std::string name = path_arg(path);
    polywind::write_options how;
    how.format = format_arg(format);
    how.encoding = encoding_arg(encoding);
    how.strict = strict;
    // True when a Mesh was passed alone. The attributes are then read from it as well, where no
    // argument replaces them.
    const bool whole = faces.is_none() && py::hasattr(points, "points");
    mesh_args a = take_mesh(points, faces);
    polywind::mesh m;
    // The library's record holds float32 points and 32-bit corners: the arrays are copied in.
    std::visit(
        [&](auto values) {
            // The spans are flat, three numbers a point, so 24 numbers make 8 points. Doubles are
            // rounded to the nearest float here.
            m.points.resize(values.size() / 3);
            for (std::size_t i = 0; i < m.points.size(); i++)
                m.points[i] = {float(values[3 * i]), float(values[3 * i + 1]),
                               float(values[3 * i + 2])};
        },
        a.view.points);
    std::visit(
        [&](auto corners) {
            m.corners.resize(corners.size());
            for (std::size_t c = 0; c < corners.size(); c++) {
                using T = typename decltype(corners)::value_type;
                const T p = corners[c];
                // Tested on the value as given, before it is cut to 32 bits: a 64-bit 4294967297
                // would otherwise become 1 and name a wrong point without any error.
                const bool in_range = (!std::is_signed_v<T> || p >= 0) &&
                                      std::uint64_t(p) < std::uint64_t(m.points.size());
                if (!in_range)
                    no_such_point(a);
                m.corners[c] = std::uint32_t(p);
            }
        },
        a.view.corners);
    // Triangles given as an array leave m.face_start empty, the form that faces_of reads as
    // triangles too. Other faces need their starts spelled out.
    if (!a.faces.face_start.empty() || a.faces.face_size != 3) {
        const std::size_t k = a.faces.face_size;
        if (k) {
            // One start a face and the end: 8 corners with k = 4 give 8 / 4 + 1 = 3 entries, 0, 4
            // and 8. With k = 0 the faces came as a sequence and bring their own starts.
            m.face_start.resize(m.corners.size() / k + 1);
            for (std::size_t f = 0; f < m.face_start.size(); f++)
                m.face_start[f] = std::uint32_t(f * k);
        } else {
            m.face_start = a.faces.face_start;
        }
    }
    auto attribute = [&](const py::object& given, const char* key) {
        // A value given by keyword goes before the Mesh's own. Without a Mesh, None stays None,
        // and points, a plain array then, is not asked for the attribute.
        return !given.is_none() || !whole ? given : py::object(points.attr(key));
    };
    take_table(attribute(normals, "normals"), "normals", m.normals);
    take_table(attribute(texcoords, "texcoords"), "texcoords", m.texcoords);
    take_colours(attribute(colours, "colours"), "colours", m.colours, m.colours_alpha,
                 m.colours_as_bytes);
    take_colours(attribute(face_colours, "face_colours"), "face_colours", m.face_colours,
                 m.face_colours_alpha, m.face_colours_as_bytes);
    // These have no keyword of their own and can come from a Mesh alone.
    if (whole) {
        take_corner_table(points.attr("corner_normals"), "corner_normals", m.corner_normals);
        take_corner_table(points.attr("corner_texcoords"), "corner_texcoords", m.corner_texcoords);
        take_table(points.attr("facet_normals"), "facet_normals", m.facet_normals);
        if (!points.attr("attributes").is_none()) {
            py::array_t<std::uint16_t, py::array::c_style | py::array::forcecast> words(
                as_array(points.attr("attributes"), "attributes"));
            m.attributes.assign(words.data(), words.data() + words.size());
        }
        if (!points.attr("header").is_none())
            m.header = points.attr("header").cast<std::string>();
        if (!points.attr("name").is_none())
            m.name = points.attr("name").cast<std::string>();
        // The Mesh's format goes into the record and not into how.format, which stays empty: it
        // says where the mesh came from and is no request for the output's format.
        if (!how.format)
            if (std::optional<polywind::file_format> f =
                    polywind::file_format_named(py::str(points.attr("format")).cast<std::string>()))
                m.format = *f;
        // Likewise the Mesh's own encoding goes into the record, apart from how.encoding, which
        // holds what the caller asked for.
        if (std::optional<polywind::number_encoding> e = encoding_arg(points.attr("encoding")))
            m.encoding = *e;
    }
    // m is a full copy in library types, so Python may change the caller's arrays while the file
    // is being written.
    const std::vector<std::string> dropped =
        unlocked(nullptr, [&] { return polywind::write(name, m, how); });
    // One warning for each line returned, with the path in front. The file is already written
    // here, so a filter that turns a warning into an error does not undo it.
    for (const std::string& line : dropped)
        if (PyErr_WarnEx(PyExc_UserWarning, (name + ": " + line).c_str(), 2) != 0)
            throw py::error_already_set();
}

py::array call_read_triangles(const py::object& path)
{
    const std::string name = path_arg(path);
    // The list lives on the heap so that the capsule can own it for as long as an array uses it.
    // The lock is back when unlocked returns, before the Python objects are made.
    auto* list = new polywind::triangle_list(
        unlocked(nullptr, [&] { return polywind::read_triangles(name); }));
    py::capsule free(list, [](void* p) { delete static_cast<polywind::triangle_list*>(p); });
    // The same floats seen as triangle, corner and coordinate, without a copy; this relies on a
    // triangle being nine floats with nothing between them.
    return py::array_t<float>({py::ssize_t(list->size()), py::ssize_t(3), py::ssize_t(3)},
                              reinterpret_cast<const float*>(list->data()), free);
}

void call_write_triangles(const py::object& path, const py::object& triangles)
{
    const std::string name = path_arg(path);
    py::array a = as_array(triangles, "triangles");
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        type_error("triangles: expected an array of numbers, got dtype " + dtype_text(a));
    // An empty list has shape (0,) and is written as no triangles; the two shapes after it differ
    // in their dimensions but not in the order of the floats.
    const bool empty_list = a.ndim() == 1 && a.size() == 0;
    const bool rows_of_nine = a.ndim() == 2 && a.shape(1) == 9;
    const bool threes = a.ndim() == 3 && a.shape(1) == 3 && a.shape(2) == 3;
    if (!empty_list && !rows_of_nine && !threes)
        value_error("triangles: expected an (m, 3, 3) or (m, 9) array, got shape " + shape_text(a));
    // Anything but packed float32 is converted, and a then holds the new array, which keeps the
    // memory under the span below alive until the write is done.
    if (!(kind == 'f' && a.itemsize() == 4 && is_c_contiguous(a)))
        a = contiguous(a, "float32");
    // Nine floats a triangle, whichever shape was given: (4, 3, 3) has 36 numbers and so 4
    // triangles.
    const std::span<const polywind::triangle> list(static_cast<const polywind::triangle*>(a.data()),
                                                   std::size_t(a.size()) / 9);
    unlocked(nullptr, [&] {
        polywind::write_triangles(name, list);
        return 0;
    });
}

} // namespace

PYBIND11_MODULE(_polywind, m)
{
    py::options options;
    // pybind11 would otherwise put a signature of its own above each help text. The setting holds
    // while options lives, so it has to come before the m.def calls.
    options.disable_function_signatures();
    m.doc() = "The compiled part of polywind: see help(polywind).";
    // Derived from ValueError, so code that catches ValueError catches it too. The global keeps
    // this reference for raise_mesh_error for as long as the process runs.
    mesh_error_type = PyErr_NewExceptionWithDoc(
        "polywind.MeshError",
        "A mesh that cannot be read, checked, oriented or written as asked.\n\n"
        "A ValueError. str(error) is the message polywind-mesh prints for the same failure\n"
        "(\"model.ply: byte 1184: face index 9 out of range (8 vertices)\"); error.kind says\n"
        "which failure it is: \"format\" (a file is not in its format, or plainly another),\n"
        "\"invalid\" (arrays that are no mesh, or one the format cannot hold), \"conflict\"\n"
        "(orient: a piece cannot be wound alike).",
        PyExc_ValueError, nullptr);
    // add_object takes a reference of its own, so the global pointer stays good even if the
    // attribute is deleted from the module.
    m.add_object("MeshError", py::handle(mesh_error_type));
    m.attr("__version__") = polywind::library_version();
    m.def("check", &call_check, py::arg("points"), py::arg("faces") = py::none(), docs::check);
    // faces defaults to None so that a Mesh can stand alone. The arguments after kw_only can be
    // given by name alone, which allows new ones to be added without shifting positions.
    m.def("orient", &call_orient, py::arg("points"), py::arg("faces") = py::none(),
          py::arg("rule") = "outward", py::kw_only(), py::arg("out") = py::none(),
          py::arg("keep_going") = false, docs::orient);
    m.def("read", &call_read, py::arg("path"), py::arg("format") = py::none(), docs::read);
    m.def("write", &call_write, py::arg("path"), py::arg("points"), py::arg("faces") = py::none(),
          py::kw_only(), py::arg("normals") = py::none(), py::arg("texcoords") = py::none(),
          py::arg("colours") = py::none(), py::arg("face_colours") = py::none(),
          py::arg("format") = py::none(), py::arg("encoding") = py::none(),
          py::arg("strict") = false, docs::write);
    m.def("read_triangles", &call_read_triangles, py::arg("path"), docs::read_triangles);
    m.def("write_triangles", &call_write_triangles, py::arg("path"), py::arg("triangles"),
          docs::write_triangles);
}
