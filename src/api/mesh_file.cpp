// Reading and writing mesh files, the nine-number text, and the small pieces of the face.
#include "polywind/mesh.h"
#include "polywind/version.h"

#include "file_access.h"
#include "gather.h"

#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "core/text_format.h"
#include "formats/gzip.h"
#include "formats/mesh_bytes.h"
#include "formats/mesh_data.h"
#include "formats/mesh_file.h"
#include "formats/mesh_format.h"

#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

namespace polywind {

// Carries meshes between files and the library's public records. read opens the file, lets
// read_whole fill a mesh_data, welds it where the points came as loose triangles, and mesh_of
// moves the result into a mesh. write goes the other way: it settles format and encoding, checks
// the mesh, copies it through data_of and only then opens its output, so a refused mesh leaves the
// file at path alone. read_triangles and write_triangles bypass mesh altogether and handle a plain
// polygon list in place.
const char* library_version() noexcept
{
    return POLYWIND_VERSION_STRING;
}

mesh_error::mesh_error(error_kind kind, const std::string& what, int system_error)
    : std::runtime_error(what), which(kind), code(system_error)
{
}

// Formats cross between the two enums by plain casts, so both must number them alike. A format
// added before off in only one of them stops the build here.
static_assert(int(file_format::off) == int(mesh_format::off), "one order for both");

static mesh_format inner(file_format f)
{
    return static_cast<mesh_format>(f);
}

const char* file_format_name(file_format f) noexcept
{
    static const char* const names[] = {"text", "stl", "obj", "ply", "off"};
    // Indexed by the enumerator's value: the words must stay in file_format's order, and f must be
    // one of its enumerators.
    return names[int(f)];
}

std::optional<file_format> file_format_named(const std::string& word)
{
    std::optional<mesh_format> f = format_named(word);
    if (!f)
        return std::nullopt;
    return static_cast<file_format>(*f);
}

// The format the extension of path's last part names (behind a ".gz"), if any.
static std::optional<file_format> format_of_extension(const std::string& path)
{
    std::optional<mesh_format> f = format_of_name(path).format;
    if (!f)
        return std::nullopt;
    return static_cast<file_format>(*f);
}

std::size_t face_count(const mesh& m) noexcept
{
    // face_start has one entry more than there are faces: {0, 4, 7} is two faces, of four and
    // three corners. Without it, every three corners are one face, so six corners are two.
    return m.face_start.empty() ? m.corners.size() / 3 : m.face_start.size() - 1;
}

// Copies nothing: the spans point into m's vectors, so resizing one of them or destroying m leaves
// the view dangling.
mesh_view view_of(const mesh& m) noexcept
{
    mesh_view v;
    v.points = std::span<const float>(reinterpret_cast<const float*>(m.points.data()),
                                      3 * m.points.size());
    v.corners = std::span<const std::uint32_t>(m.corners);
    // A face_size of 0 sends the view's user to face_start; 3 means that face_start is empty and
    // plays no part.
    v.face_size = m.face_start.empty() ? 3 : 0;
    v.face_start = m.face_start;
    return v;
}

// ---- reading -----------------------------------------------------------------------------

template <class To, class From> static std::vector<To> copied(const std::vector<From>& from)
{
    static_assert(sizeof(To) == sizeof(From), "the same values, laid out alike");
    std::vector<To> to(from.size());
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!from.empty())
        std::memcpy(static_cast<void*>(to.data()), from.data(), from.size() * sizeof(From));
    return to;
}

static number_encoding outer(encoding e)
{
    return static_cast<number_encoding>(e);
}

static encoding inner(number_encoding e)
{
    static_assert(int(number_encoding::big_endian) == int(encoding::big_endian));
    return static_cast<encoding>(e);
}

// The library's record of what a reader gave, an indexed mesh.
static mesh mesh_of(mesh_data&& d, mesh_kind kind)
{
    mesh m;
    m.points = copied<point>(d.points);
    m.corners = std::move(d.corners);
    m.face_start = std::move(d.face_start);
    m.normals = copied<point>(d.normals);
    m.texcoords = copied<uv>(d.texcoords);
    m.colours = copied<rgba>(d.colours);
    m.corner_normals = std::move(d.corner_normals);
    m.corner_texcoords = std::move(d.corner_texcoords);
    m.face_colours = copied<rgba>(d.face_colours);
    m.facet_normals = copied<point>(d.facet_normals);
    m.attributes = std::move(d.attributes);
    m.colours_alpha = d.colours_alpha;
    m.colours_as_bytes = d.colours_as == colour_form::bytes;
    m.face_colours_alpha = d.face_colours_alpha;
    m.face_colours_as_bytes = d.face_colours_as == colour_form::bytes;
    m.header = std::move(d.header);
    m.name = std::move(d.name);
    for (skipped_data& k : d.skipped)
        m.skipped.push_back({std::move(k.what), k.count});
    m.format = static_cast<file_format>(kind.format);
    m.encoding = outer(kind.numbers);
    return m;
}

// Every failure leaves as a mesh_error: io when the bytes cannot be had, format when they do not
// parse, invalid when welding runs out of point numbers.
mesh read(const std::string& path, std::optional<file_format> format)
{
    input_descriptor d;
    switch (open_input(path.c_str(), d)) {
    case input_opened::ok:
        break;
    case input_opened::cannot_open:
        // No break follows the failing cases: they count on io_failure and unreadable never
        // returning.
        io_failure(path + ": cannot be opened", d.error);
    case input_opened::directory:
        unreadable(path, EISDIR);
    case input_opened::closed:
        unreadable(path, EBADF);
    }
    // Closes the descriptor on every way out from here, throws included. It stands after the
    // switch, so a failed open is not closed, and before bytes, which is therefore destroyed while
    // the descriptor is still open.
    struct closing {
        input_descriptor& d;
        ~closing() { close_input(d); }
    } closed_at_the_end{d};
    mesh_bytes bytes;
    // Cleared so that a failure below cannot report an errno left by an earlier call; if it is
    // still 0 then, EIO stands in.
    errno = 0;
    if (!open_bytes(d, false, bytes))
        unreadable(path, errno ? errno : EIO);
    // By the name's extension, else by what the first bytes plainly are.
    read_request how;
    how.format = format ? inner(*format) : format_of_name(path).format;
    mesh_data data;
    mesh_kind kind;
    read_failure why;
    if (!read_whole(bytes.first, how, data, kind, why)) {
        // An input failure on plain bytes is an io error with its errno. With bytes.zip set, the
        // same flag is reported as a format error, with the message made from why.
        if (why.io && !bytes.zip)
            unreadable(path, errno ? errno : EIO);
        throw mesh_error(error_kind::format, path + ": " + failure_message(bytes, why));
    }
    // Only soup, where each triangle brought its own points, is welded; this must come before
    // mesh_of, which moves data's arrays away.
    if (data.soup && !weld_points(data))
        throw mesh_error(error_kind::invalid, path + ": too many points to number them in 32 bits");
    return mesh_of(std::move(data), kind);
}

// ---- writing -----------------------------------------------------------------------------

[[noreturn]] static void invalid(const std::string& text)
{
    throw mesh_error(error_kind::invalid, text);
}

// Every attribute array of m empty or of its length: a point, corner or face each; every
// corner's entry in its table.
static void check_lengths(const std::string& path, const mesh& m)
{
    const std::size_t points = m.points.size(), corners = m.corners.size(), faces = face_count(m);
    const struct {
        std::size_t given, wanted;
        const char* what;
    } arrays[] = {
        {m.normals.size(), m.corner_normals.empty() ? points : m.normals.size(), "normals"},
        {m.texcoords.size(), m.corner_texcoords.empty() ? points : m.texcoords.size(), "texcoords"},
        {m.colours.size(), points, "colours"},
        {m.corner_normals.size(), corners, "corner_normals"},
        {m.corner_texcoords.size(), corners, "corner_texcoords"},
        {m.face_colours.size(), faces, "face_colours"},
        {m.facet_normals.size(), faces, "facet_normals"},
        {m.attributes.size(), faces, "attributes"},
    };
    // An empty array passes as not given. Five normals for four points are refused, unless
    // corner_normals is set: normals is then a table of free length, whose wanted length above is
    // simply its own.
    for (const auto& a : arrays)
        if (a.given != 0 && a.given != a.wanted)
            invalid(path + ": " + a.what + ": " + std::to_string(a.given) + " entries for " +
                    std::to_string(a.wanted));
    // Each index must lie below its table's length or be no_index: with five normals, 4 is the
    // last good entry and 5 is refused. With an empty table only no_index passes.
    for (const auto& [table, index, what] :
         {std::tuple{m.normals.size(), &m.corner_normals, "corner_normals"},
          std::tuple{m.texcoords.size(), &m.corner_texcoords, "corner_texcoords"}})
        for (std::size_t c = 0; c < index->size(); c++)
            if ((*index)[c] != no_index && (*index)[c] >= table)
                invalid(path + ": " + what + "[" + std::to_string(c) +
                        "] = " + std::to_string((*index)[c]) + ": no such entry (" +
                        std::to_string(table) + ")");
}

// The readers' record of m, for the writers.
static mesh_data data_of(const mesh& m)
{
    // Copies throughout, since m stays the caller's. The format and encoding are not carried over:
    // write passes them beside the data as a mesh_kind.
    mesh_data d;
    d.points = copied<vector>(m.points);
    d.corners = m.corners;
    d.face_start = m.face_start;
    d.normals = copied<vector>(m.normals);
    d.texcoords = copied<texcoord>(m.texcoords);
    d.colours = copied<colour>(m.colours);
    d.corner_normals = m.corner_normals;
    d.corner_texcoords = m.corner_texcoords;
    d.face_colours = copied<colour>(m.face_colours);
    d.facet_normals = copied<vector>(m.facet_normals);
    d.attributes = m.attributes;
    d.colours_alpha = m.colours_alpha;
    d.colours_as = m.colours_as_bytes ? colour_form::bytes : colour_form::fractions;
    d.face_colours_alpha = m.face_colours_alpha;
    d.face_colours_as = m.face_colours_as_bytes ? colour_form::bytes : colour_form::fractions;
    d.header = m.header;
    d.name = m.name;
    for (const skipped_item& k : m.skipped)
        d.skipped.push_back({k.what, k.count});
    return d;
}

std::vector<std::string> write(const std::string& path, const mesh& m, const write_options& how)
{
    // The name decides on compression even where how.format overrides its extension: PLY asked for
    // at "a.stl.gz" is written as gzipped PLY.
    const named_format named = format_of_name(path);
    std::optional<file_format> chosen = how.format ? how.format : format_of_extension(path);
    if (!chosen)
        invalid(path + ": no format of this name's extension (" + written_extensions() +
                "), and none given");
    const file_format f = *chosen;
    // The caller's choice wins, then the mesh's own encoding if the format stays the same, then
    // the format's default. A big-endian PLY stays so when written as PLY, becomes little endian
    // as STL and text as OBJ.
    number_encoding e = how.encoding ? *how.encoding
                        : f == m.format && holds_encoding(inner(f), inner(m.encoding)) ? m.encoding
                        : f == file_format::stl || f == file_format::ply
                            ? number_encoding::little_endian
                            : number_encoding::text;
    if (!holds_encoding(inner(f), inner(e)))
        invalid(path + ": " + format_label(inner(f)) + " holds no " +
                (e == number_encoding::big_endian ? "big-endian" : "binary") + " numbers");
    check_lengths(path, m);
    // Counts triangles, not faces, and throws if m is no mesh: a face of five corners counts as
    // three.
    const std::size_t triangles = check_view(view_of(m));
    if (f == file_format::stl && triangles > 0xffffffffu)
        invalid(path + ": more triangles than a binary STL counts (4,294,967,295)");
    // STL and the text format repeat coordinates instead of numbering points, so this limit is not
    // for them.
    if (f != file_format::stl && f != file_format::text && m.points.size() > 0x7fffffff)
        invalid(path + ": too many points for " + format_label(inner(f)));
    mesh_data data = data_of(m);
    const mesh_kind kind{inner(f), inner(e)};
    std::vector<std::string> dropped;
    // Worked out before any output, so that strict can refuse with nothing written; otherwise the
    // same lines go back to the caller.
    for (const dropped_data& d : dropped_by(data, kind))
        dropped.push_back(dropped_text(d));
    if (how.strict && !dropped.empty())
        invalid(path + ": " + dropped.front());
    write_whole_file(path, [&](const sink& out) {
        if (!named.gzip)
            return write_whole(data, kind, out);
        // finish ends the gzip stream, so it must follow the last byte of data. It runs only if
        // write_whole succeeded, and its own failure fails the whole write.
        gzip_writer zipped(out);
        return write_whole(data, kind, zipped.input()) && zipped.finish();
    });
    return dropped;
}

// ---- the nine-number text ----------------------------------------------------------------

struct triangle_list::storage {
    polygon_list list;
};

triangle_list::triangle_list() noexcept = default;
// Defaulted here and not in the header because unique_ptr needs the complete storage type to
// delete it.
triangle_list::~triangle_list() = default;
// The source is left empty, not pointing into storage it no longer owns.
triangle_list::triangle_list(triangle_list&& other) noexcept
    : own(std::move(other.own)), first(std::exchange(other.first, nullptr)),
      count(std::exchange(other.count, 0))
{
}
triangle_list& triangle_list::operator=(triangle_list&& other) noexcept
{
    // Frees the triangles held before, so pointers and spans into the old list end here.
    own = std::move(other.own);
    first = std::exchange(other.first, nullptr);
    count = std::exchange(other.count, 0);
    return *this;
}

triangle_list read_triangles(const std::string& path)
{
    input_file_handle file;
    open_for_reading(path, file);
    auto own = std::make_unique<triangle_list::storage>();
    errno = 0;
    fault f = file.size ? input_file(file_source(file.fd), own->list)
                        : input_file(fd_source(file.fd), own->list);
    // Only no_input is an io error; any other fault means that the text did not give a triangle.
    if (f == fault::no_input)
        unreadable(path, errno ? errno : EIO);
    if (f != fault::none)
        throw mesh_error(error_kind::format,
                         path + ": not in the tool's text format (fewer than nine numbers)");
    triangle_list out;
    // first points into own's polygons. Moving own below hands over the pointer and not the
    // polygons, so first stays good, as long as the list does not grow afterwards.
    out.first = reinterpret_cast<triangle*>(own->list.data());
    out.count = own->list.size();
    out.own = std::move(own);
    return out;
}

void write_triangles(const std::string& path, std::span<const triangle> list)
{
    // The triangles are viewed as polygons where they stand, without a copy; any fault from
    // output_file becomes false, which tells write_whole_file that the writing failed.
    write_whole_file(
        path, [&](const sink& out) { return output_file(as_polygons(list), out) == fault::none; });
}

} // namespace polywind
