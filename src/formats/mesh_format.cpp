// The formats by name, by extension and by their first bytes; reading and writing any of
// them, and a conversion between two.
#include "formats/mesh_format.h"

#include "core/text_format.h"
#include "formats/mesh_io.h"
#include "formats/obj.h"
#include "formats/off.h"
#include "formats/ply.h"
#include "formats/stl.h"

#include <algorithm>

namespace polywind {

static const struct {
    const char* word;
    mesh_format format;
} format_words[] = {
    {"text", mesh_format::text}, {"txt", mesh_format::text}, {"stl", mesh_format::stl},
    {"obj", mesh_format::obj},   {"ply", mesh_format::ply},  {"off", mesh_format::off},
};

std::optional<mesh_format> format_named(std::string_view name)
{
    for (const auto& w : format_words)
        if (same_word(name, w.word))
            return w.format;
    return std::nullopt;
}

mesh_format format_of_path(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    std::string_view base = slash == path.npos ? path : path.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    if (dot == base.npos || dot == 0) // ".stl" alone is a hidden file's name, not an extension
        return mesh_format::text;
    return format_named(base.substr(dot + 1)).value_or(mesh_format::text);
}

const char* format_label(mesh_format f)
{
    switch (f) {
    case mesh_format::text:
        return "text";
    case mesh_format::stl:
        return "STL";
    case mesh_format::obj:
        return "OBJ";
    case mesh_format::ply:
        return "PLY";
    case mesh_format::off:
        return "OFF";
    }
    return "";
}

// Numbers alone, as the tool's text holds them: digits, signs, points, exponents, commas,
// white space, and the words INF and NAN.
static bool numbers_only(const char* head, std::size_t n)
{
    bool digit = false;
    for (std::size_t i = 0; i < n; i++) {
        char c = head[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!std::strchr("+-.,eE \t\r\n\v\fINFAinfa", c) || c == 0)
            return false;
    }
    return digit;
}

std::optional<sniffed> sniff(const char* head, std::size_t n, std::optional<std::uint64_t> size)
{
    // The size rule first: an 80-byte header is free text, and may open with any magic word.
    if (size && n >= 84) {
        std::uint32_t count;
        std::memcpy(&count, head + 80, 4);
        if (*size == 84 + 50 * std::uint64_t(count))
            return sniffed{mesh_format::stl, "a binary STL"};
    }
    if (ply_head(head, n))
        return sniffed{mesh_format::ply, "a PLY"};
    if (ascii_stl_head(head, n))
        return sniffed{mesh_format::stl, "an ASCII STL"};
    if (off_head(head, n))
        return sniffed{mesh_format::off, "an OFF"};
    if (obj_head(head, n))
        return sniffed{mesh_format::obj, "an OBJ"};
    if (numbers_only(head, n))
        return sniffed{mesh_format::text, "polygon text"};
    return std::nullopt;
}

std::string failure_text(const read_failure& why)
{
    return why.where.empty() ? why.what : why.where + ": " + why.what;
}

// ---- the tool's text -------------------------------------------------------------------

static bool read_text(in_stream& in, polygon_list& list, read_failure& why)
{
    fault f = input_file([&in](char* buf, std::size_t cap) { return in.take(buf, cap); }, list);
    if (f == fault::no_input)
        why = {"", "could not be read", true};
    else if (f != fault::none)
        why = {"", "fewer than nine numbers before the first text that is not a number", false};
    return f == fault::none;
}

static bool write_text(std::span<const polygon> list, const sink& out)
{
    return output_file(list, out) == fault::none;
}

// ---- any format ------------------------------------------------------------------------

bool read_mesh(mesh_format f, const source& from, std::optional<std::uint64_t> size,
               polygon_list& list, read_failure& why)
{
    list.clear();
    in_stream in(from);
    in.need(4096); // the head, for telling formats apart
    std::optional<sniffed> is = sniff(in.data(), in.available(), size);
    // A keywordless OFF is numbers alone too.
    if (is && is->format != f && !(f == mesh_format::off && is->format == mesh_format::text)) {
        if (in.failed)
            why = {"", "could not be read", true};
        else
            why = {"", std::string("is ") + is->phrase + ", not " + format_label(f), false};
        return false;
    }
    if (f == mesh_format::text)
        return read_text(in, list, why);
    appender out{list};
    bool ok = false;
    switch (f) {
    case mesh_format::stl:
        ok = read_stl(in, size, out, why);
        break;
    case mesh_format::obj:
        ok = read_obj(in, out, why);
        break;
    case mesh_format::ply:
        ok = read_ply(in, out, why);
        break;
    case mesh_format::off:
        ok = read_off(in, out, why);
        break;
    case mesh_format::text:
        break;
    }
    if (!ok) {
        list.clear();
        return false;
    }
    out.done();
    return true;
}

bool write_mesh(mesh_format f, std::span<const polygon> list, bool ascii, const sink& out)
{
    switch (f) {
    case mesh_format::text:
        return write_text(list, out);
    case mesh_format::stl:
        return write_stl(list, ascii, out);
    case mesh_format::obj:
        return write_obj(list, out);
    case mesh_format::ply:
        return write_ply(list, ascii, out);
    case mesh_format::off:
        return write_off(list, out);
    }
    return false;
}

convert_result convert_mesh(const source& in, std::optional<std::uint64_t> size, mesh_format from,
                            mesh_format to, bool ascii, const sink& out, read_failure& why)
{
    polygon_list list;
    if (!read_mesh(from, in, size, list, why))
        return why.io ? convert_result::unreadable : convert_result::bad_input;
    if (!write_mesh(to, list, ascii, out)) {
        why = {"", "could not be written", true};
        return convert_result::unwritable;
    }
    return convert_result::done;
}

} // namespace polywind
