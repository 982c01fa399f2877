// Reading and writing mesh files, the nine-number text, and the small pieces of the face.
#include "polywind/mesh.h"
#include "polywind/version.h"

#include "file_access.h"
#include "gather.h"

#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "core/text_format.h"
#include "formats/mesh_format.h"
#include "formats/mesh_io.h"

#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

namespace polywind {

const char* library_version() noexcept
{
    return POLYWIND_VERSION_STRING;
}

mesh_error::mesh_error(error_kind kind, const std::string& what, int system_error)
    : std::runtime_error(what), which(kind), code(system_error)
{
}

static_assert(int(file_format::off) == int(mesh_format::off), "one order for both");

static mesh_format inner(file_format f)
{
    return static_cast<mesh_format>(f);
}

const char* file_format_name(file_format f) noexcept
{
    static const char* const names[] = {"text", "stl", "obj", "ply", "off"};
    return names[int(f)];
}

std::optional<file_format> file_format_named(const std::string& word)
{
    std::optional<mesh_format> f = format_named(word);
    if (!f)
        return std::nullopt;
    return static_cast<file_format>(*f);
}

// The format the extension of path's last part names, if any; ".stl" alone is a hidden
// file's name, not an extension.
static std::optional<file_format> format_of_extension(const std::string& path)
{
    std::string_view name = path;
    std::size_t slash = name.rfind('/');
    if (slash != name.npos)
        name.remove_prefix(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == name.npos || dot == 0)
        return std::nullopt;
    return file_format_named(std::string(name.substr(dot + 1)));
}

std::size_t face_count(const mesh& m) noexcept
{
    return m.face_start.empty() ? m.corners.size() / 3 : m.face_start.size() - 1;
}

mesh_view view_of(const mesh& m) noexcept
{
    mesh_view v;
    v.points = std::span<const float>(reinterpret_cast<const float*>(m.points.data()),
                                      3 * m.points.size());
    v.corners = std::span<const std::uint32_t>(m.corners);
    v.face_size = m.face_start.empty() ? 3 : 0;
    v.face_start = m.face_start;
    return v;
}

// ---- reading -----------------------------------------------------------------------------

// How the numbers of a file whose first n bytes are head are stored, as far as they tell.
static number_encoding encoding_of(file_format f, const sniffed& seen, std::string_view head)
{
    if (f == file_format::stl)
        return std::string_view(seen.phrase) == "a binary STL" ? number_encoding::little_endian
                                                               : number_encoding::text;
    if (f == file_format::ply) {
        if (head.find("\nformat binary_little_endian") != head.npos)
            return number_encoding::little_endian;
        if (head.find("\nformat binary_big_endian") != head.npos)
            return number_encoding::big_endian;
    }
    return number_encoding::text;
}

// The triangles of the tool's text in file, read at offsets on several threads when it is a
// file of its own; a file whose first bytes plainly are another format is refused, naming
// both, as polywind-mesh refuses it.
static void read_text_file(const std::string& path, const input_file_handle& file,
                           const std::optional<sniffed>& seen, polygon_list& list)
{
    if (seen && seen->format != mesh_format::text && seen->format != mesh_format::off)
        throw mesh_error(error_kind::format,
                         path + ": is " + seen->phrase + ", not the tool's text");
    fault f =
        file.size ? input_file(file_source(file.fd), list) : input_file(fd_source(file.fd), list);
    if (f == fault::no_input)
        unreadable(path, errno ? errno : EIO);
    if (f != fault::none)
        throw mesh_error(error_kind::format,
                         path + ": not in the tool's text format (fewer than nine numbers)");
}

mesh read(const std::string& path, std::optional<file_format> format)
{
    input_file_handle file;
    open_for_reading(path, file);
    // The head tells binary STL from ASCII and PLY's encoding, and the format where the name
    // names none. A pipe's head is left to the reader, which reads it anyway.
    char head[4096];
    long got = 0;
    if (file.size) {
        got = file_source(file.fd)(head, sizeof head, 0);
        if (got < 0)
            unreadable(path, errno);
    }
    std::optional<sniffed> seen;
    if (got > 0)
        seen = sniff(head, std::size_t(got), file.size);
    file_format f = format                      ? *format
                    : format_of_extension(path) ? *format_of_extension(path)
                    : seen                      ? static_cast<file_format>(seen->format)
                                                : file_format::text;
    polygon_list list;
    if (f == file_format::text) {
        read_text_file(path, file, seen, list);
    } else {
        read_failure why;
        if (!read_mesh(inner(f), fd_source(file.fd), file.size, list, why)) {
            if (why.io)
                unreadable(path, errno ? errno : EIO);
            throw mesh_error(error_kind::format, path + ": " + failure_text(why));
        }
    }
    if (list.size() > most_welded)
        throw mesh_error(error_kind::invalid,
                         path + ": too many triangles to number their points in 32 bits");
    welded w = weld(list);
    mesh m;
    m.points.resize(w.points.size());
    static_assert(sizeof(point) == sizeof(vector));
    if (!w.points.empty())
        std::memcpy(m.points.data(), w.points.data(), w.points.size() * sizeof(vector));
    m.corners = std::move(w.corners);
    m.format = f;
    m.encoding = seen && f != file_format::text
                     ? encoding_of(f, *seen, std::string_view(head, std::size_t(got)))
                     : number_encoding::text;
    return m;
}

// ---- writing -----------------------------------------------------------------------------

static bool holds(file_format f, number_encoding e)
{
    return e == number_encoding::text ||
           (f == file_format::stl && e == number_encoding::little_endian) || f == file_format::ply;
}

[[noreturn]] static void invalid(const std::string& text)
{
    throw mesh_error(error_kind::invalid, text);
}

// n with a comma every three digits: "13,317".
static std::string grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Every attribute array of m empty or of its length: a point, corner or face each.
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
    for (const auto& a : arrays)
        if (a.given != 0 && a.given != a.wanted)
            invalid(path + ": " + a.what + ": " + std::to_string(a.given) + " entries for " +
                    std::to_string(a.wanted));
    for (const auto& [table, index, what] :
         {std::tuple{m.normals.size(), &m.corner_normals, "corner_normals"},
          std::tuple{m.texcoords.size(), &m.corner_texcoords, "corner_texcoords"}})
        for (std::size_t c = 0; c < index->size(); c++)
            if ((*index)[c] != no_index && (*index)[c] >= table)
                invalid(path + ": " + what + "[" + std::to_string(c) +
                        "] = " + std::to_string((*index)[c]) + ": no such entry (" +
                        std::to_string(table) + ")");
}

// What m holds that is written as kind will not hold: one line a kind.
static std::vector<std::string> dropped_lines(const mesh& m)
{
    const struct {
        std::size_t count;
        const char* what;
    } held[] = {
        {m.normals.size(), "normals"},
        {m.texcoords.size(), "texture coordinates"},
        {m.colours.size(), "colours"},
        {m.face_colours.size(), "face colours"},
        {m.facet_normals.size(), "facet normals"},
        {m.attributes.size(), "attribute words"},
    };
    std::vector<std::string> lines;
    for (const auto& h : held)
        if (h.count)
            lines.push_back("dropped " + grouped(h.count) + " " + h.what +
                            ": the writers take points and faces alone");
    return lines;
}

std::vector<std::string> write(const std::string& path, const mesh& m, const write_options& how)
{
    std::optional<file_format> named = how.format ? how.format : format_of_extension(path);
    if (!named)
        invalid(path + ": no format of this name's extension (.txt, .stl, .obj, .ply, .off), "
                       "and none given");
    const file_format f = *named;
    number_encoding e = how.encoding                            ? *how.encoding
                        : f == m.format && holds(f, m.encoding) ? m.encoding
                        : f == file_format::stl || f == file_format::ply
                            ? number_encoding::little_endian
                            : number_encoding::text;
    if (!holds(f, e))
        invalid(path + ": " + format_label(inner(f)) + " holds no binary numbers");
    if (e == number_encoding::big_endian)
        invalid(path + ": big-endian PLY cannot be written yet");
    check_lengths(path, m);
    polygon_list list;
    face_map faces;
    gather_triangles(view_of(m), list, faces);
    if (f == file_format::stl && list.size() > 0xffffffffu)
        invalid(path + ": more triangles than a binary STL counts (4,294,967,295)");
    if (f != file_format::stl && f != file_format::text && list.size() > most_welded)
        invalid(path + ": too many points for " + format_label(inner(f)));
    std::vector<std::string> dropped = dropped_lines(m);
    if (how.strict && !dropped.empty())
        invalid(path + ": " + dropped.front());
    const bool ascii = e == number_encoding::text;
    write_whole_file(path, [&](const sink& out) {
        if (f == file_format::text)
            return output_file(list, out) == fault::none;
        return write_mesh(inner(f), list, ascii, out);
    });
    return dropped;
}

// ---- the nine-number text ----------------------------------------------------------------

struct triangle_list::storage {
    polygon_list list;
};

triangle_list::triangle_list() noexcept = default;
triangle_list::~triangle_list() = default;
triangle_list::triangle_list(triangle_list&& other) noexcept
    : own(std::move(other.own)), first(std::exchange(other.first, nullptr)),
      count(std::exchange(other.count, 0))
{
}
triangle_list& triangle_list::operator=(triangle_list&& other) noexcept
{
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
    if (f == fault::no_input)
        unreadable(path, errno ? errno : EIO);
    if (f != fault::none)
        throw mesh_error(error_kind::format,
                         path + ": not in the tool's text format (fewer than nine numbers)");
    triangle_list out;
    out.first = reinterpret_cast<triangle*>(own->list.data());
    out.count = own->list.size();
    out.own = std::move(own);
    return out;
}

void write_triangles(const std::string& path, std::span<const triangle> list)
{
    write_whole_file(
        path, [&](const sink& out) { return output_file(as_polygons(list), out) == fault::none; });
}

} // namespace polywind
