// Meshes in files and in memory: the record a file is read into and written from, a view of
// arrays held elsewhere, the nine-number text of the polywind program, and the one error type
// every call of the library throws.
//
// Coordinates are single precision, as in every format the library reads: a double given in a
// view goes to the nearest float. Two points are the same point when their coordinates are
// equal as floats (0 equals -0, a NaN equals nothing), whatever their numbers in the arrays.
// Calls may run on several threads of the library's own; the results never depend on them.
// Every call may also throw std::bad_alloc when memory runs out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace polywind {

// A point, or a normal: x, y, z.
using point = std::array<float, 3>;
// Three points in winding order: counter-clockwise seen from the side the triangle faces.
using triangle = std::array<point, 3>;
// A texture coordinate: u, v.
using uv = std::array<float, 2>;
// A colour: red, green, blue, alpha, each from 0 to 1.
using rgba = std::array<float, 4>;

// The formats: the nine-number text of the polywind program, STL, OBJ, PLY and OFF.
enum class file_format { text, stl, obj, ply, off };
// How a file's numbers are stored: as text, or packed binary of one byte order. The tool's
// text, OBJ and OFF are text; STL is text or little endian; PLY any of the three.
enum class number_encoding { text, little_endian, big_endian };

// "text", "stl", "obj", "ply", "off": the word polywind-mesh's --from and --to take.
const char* file_format_name(file_format f) noexcept;
// The format a word names ("stl", "PLY", "txt": any case), if any.
std::optional<file_format> file_format_named(const std::string& word);

// What went wrong, by kind.
enum class error_kind {
    io,       // a file could not be opened, read or written: system_error() gives errno
    format,   // a file is not in the format it is read as, or plainly is another one
    invalid,  // what was given is no mesh the call takes, or none the format can hold
    conflict, // orient: a piece cannot be wound alike
};

// The one exception the library throws but std::bad_alloc. what() is the message
// polywind-mesh prints for the same failure, without the program's name: "model.ply: byte
// 1184: face index 9 out of range (8 vertices)".
class mesh_error : public std::runtime_error {
  public:
    mesh_error(error_kind kind, const std::string& what, int system_error = 0);
    error_kind kind() const noexcept { return which; }
    // The errno of an io error; 0 for the other kinds.
    int system_error() const noexcept { return code; }

  private:
    error_kind which;
    int code;
};

// A corner's texture coordinate or normal where the corner has none of its own.
inline constexpr std::uint32_t no_index = 0xffffffff;

// What a file held beyond what a mesh holds, left out when it was read: "OBJ group and
// material statements", "values of the PLY vertex property confidence", and how many.
struct skipped_item {
    std::string what;
    std::uint64_t count = 0;
};

// A mesh as a file holds it. Faces are polygons of three corners or more, each corner the
// number of a point (from 0). Every array of attributes is empty, or holds one entry for each
// point, corner or face that its comment names.
struct mesh {
    std::vector<point> points;
    // The point of each corner, face after face, each face's corners in winding order.
    std::vector<std::uint32_t> corners;
    // Face f holds corners face_start[f] .. face_start[f + 1] - 1: one entry more than there
    // are faces, 0 first. Empty when every face is a triangle: face f is then corners 3f, 3f +
    // 1 and 3f + 2.
    std::vector<std::uint32_t> face_start;

    // A point each; or, where corner_normals or corner_texcoords is set, tables that they
    // index. Normals are the file's, not made unit, and say nothing of the winding.
    std::vector<point> normals;
    std::vector<uv> texcoords;
    std::vector<rgba> colours; // alpha is 1 where the file gives none
    // A corner each (OBJ's v/vt/vn): the entry of normals or texcoords the corner takes, or
    // no_index.
    std::vector<std::uint32_t> corner_normals;
    std::vector<std::uint32_t> corner_texcoords;

    // A face each.
    std::vector<rgba> face_colours;
    std::vector<point> facet_normals;      // the normals an STL stores
    std::vector<std::uint16_t> attributes; // a binary STL's attribute words

    // How the file gave its colours: with an alpha channel or without, and as whole numbers
    // from 0 to 255 (each channel then exactly k / 255 here) or as fractions. write gives them
    // back the same way where the format can.
    bool colours_alpha = false, colours_as_bytes = false;
    bool face_colours_alpha = false, face_colours_as_bytes = false;
    std::string header; // a binary STL's 80 header bytes
    std::string name;   // an ASCII STL's first solid name
    std::vector<skipped_item> skipped;

    // What the file was read as; write keeps it where the name it is given allows.
    file_format format = file_format::text;
    number_encoding encoding = number_encoding::text;
};

// The faces of m.
std::size_t face_count(const mesh& m) noexcept;

// A mesh in arrays held elsewhere (NumPy's, a renderer's), read where they stand: nothing is
// copied, and the arrays must outlive every call they are given to.
struct mesh_view {
    // x, y and z of each point, point after point.
    std::variant<std::span<const float>, std::span<const double>> points;
    // The point of each corner, face after face, as for mesh::corners.
    std::variant<std::span<const std::int32_t>, std::span<const std::uint32_t>,
                 std::span<const std::int64_t>, std::span<const std::uint64_t>>
        corners;
    // Faces of face_size corners each (3 or more); with face_size 0, as face_start says, as
    // for mesh::face_start.
    std::size_t face_size = 3;
    std::span<const std::uint32_t> face_start;
};

// The shape of m, as a view; m must outlive it.
mesh_view view_of(const mesh& m) noexcept;

// Reads the mesh in the file at path: points, faces and what else the file carries; a gzip
// file (by its first bytes) is read as the format inside. format: the file's format; by
// default the one its name's extension names (behind a ".gz"), else what its first bytes
// plainly are. Points that an STL or the tool's text repeat for every triangle come back once
// each, where all their bits agree. Throws mesh_error: io when the file cannot be opened or
// read, format when it is not in the format (or plainly another one).
mesh read(const std::string& path, std::optional<file_format> format = {});

struct write_options {
    // By default the format that the path's extension names (behind a ".gz", which writes the
    // file compressed); an extension that names none is an invalid error.
    std::optional<file_format> format;
    // By default the mesh's own where the format holds it, else binary for STL and PLY
    // (little endian), text for the others.
    std::optional<number_encoding> encoding;
    // Refuse to leave anything out: what the format cannot hold is then an invalid error, and
    // nothing is written.
    bool strict = false;
};
// Writes m to the file at path, whole or not at all: a temporary file beside it is written,
// flushed to disk and renamed over it, and an existing file keeps its permissions. Numbers are
// the shortest that read back as the same float; the tool's text has its six decimals. What
// the format cannot hold is left out, and said: one line a kind, as polywind-mesh convert
// prints it ("dropped 13,317 texture coordinates: STL holds none"), empty when nothing was.
// Throws mesh_error: invalid when m is no mesh (a corner out of range, an attribute array of
// another length), too large for the format, or (strict) would lose something; io when the
// file cannot be written.
std::vector<std::string> write(const std::string& path, const mesh& m,
                               const write_options& how = {});

// Triangles in memory of the library's own, which grows without copying: what read_triangles
// gives. Moves, never copies.
class triangle_list {
  public:
    triangle_list() noexcept;
    ~triangle_list();
    triangle_list(triangle_list&& other) noexcept;
    triangle_list& operator=(triangle_list&& other) noexcept;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    triangle* data() noexcept { return first; }
    const triangle* data() const noexcept { return first; }
    triangle& operator[](std::size_t i) noexcept { return first[i]; }
    const triangle& operator[](std::size_t i) const noexcept { return first[i]; }
    triangle* begin() noexcept { return first; }
    triangle* end() noexcept { return first + count; }
    const triangle* begin() const noexcept { return first; }
    const triangle* end() const noexcept { return first + count; }
    operator std::span<triangle>() noexcept { return {first, count}; }
    operator std::span<const triangle>() const noexcept { return {first, count}; }

  private:
    struct storage;
    std::unique_ptr<storage> own;
    triangle* first = nullptr;
    std::size_t count = 0;
    friend triangle_list read_triangles(const std::string& path);
};

// The triangles of a file in the tool's text, exactly as polywind reads them: every nine
// numbers one triangle, up to the first text that is no number. Throws mesh_error: io when it
// cannot be opened or read, format when fewer than nine numbers stand there.
triangle_list read_triangles(const std::string& path);
// Writes list as polywind writes it (three lines "%f, %f, %f" a triangle), whole or not at all
// as write does. Throws mesh_error (io).
void write_triangles(const std::string& path, std::span<const triangle> list);

} // namespace polywind
