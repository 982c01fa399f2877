// The formats by name, by extension and by their first bytes.
#include "formats/mesh_format.h"

#include "formats/mesh_io.h"
#include "formats/obj.h"
#include "formats/off.h"
#include "formats/ply.h"
#include "formats/stl.h"

#include <cstring>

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

// The extension of the last part of path, without its dot; empty when it has none.
static std::string_view extension_of(std::string_view& base)
{
    std::size_t dot = base.rfind('.');
    if (dot == base.npos || dot == 0)
        return {};
    std::string_view e = base.substr(dot + 1);
    base = base.substr(0, dot);
    return e;
}

named_format format_of_name(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    std::string_view base = slash == path.npos ? path : path.substr(slash + 1);
    named_format n;
    std::string_view e = extension_of(base);
    if (same_word(e, "gz")) {
        n.gzip = true;
        e = extension_of(base);
    }
    n.extension = std::string(e);
    if (!e.empty())
        n.format = format_named(e);
    return n;
}

const char* written_extensions()
{
    return ".txt, .stl, .obj, .ply, .off";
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

const char* format_word(mesh_format f)
{
    switch (f) {
    case mesh_format::text:
        return "text";
    case mesh_format::stl:
        return "stl";
    case mesh_format::obj:
        return "obj";
    case mesh_format::ply:
        return "ply";
    case mesh_format::off:
        return "off";
    }
    return "";
}

bool holds_encoding(mesh_format f, encoding e)
{
    return e == encoding::text || (f == mesh_format::stl && e == encoding::little_endian) ||
           f == mesh_format::ply;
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

bool only_white_space(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        if (!is_space(p[i]) && p[i] != '\n')
            return false;
    return true;
}

// Bytes that no text holds: controls other than white space, and DEL. A binary STL's floats
// and counts are full of them (every 0 is four zero bytes).
static bool holds_binary(const char* head, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(head[i]);
        if ((c < 0x20 && c != '\n' && !is_space(char(c))) || c == 0x7f)
            return true;
    }
    return false;
}

std::optional<sniffed> sniff(const char* head, std::size_t n, std::optional<std::uint64_t> size)
{
    if (n >= 84) {
        std::uint32_t count;
        std::memcpy(&count, head + 80, 4);
        const std::uint64_t want = 84 + 50 * std::uint64_t(count);
        // The size rule first: an 80-byte header is free text, and may open with any magic
        // word.
        if (size && *size == want)
            return sniffed{mesh_format::stl, encoding::little_endian, "a binary STL"};
        // On a stream the whole length is not known yet: the count must allow what is there,
        // and the bytes must be no text.
        if (!size && want >= n && !ply_head(head, n) && holds_binary(head, n))
            return sniffed{mesh_format::stl, encoding::little_endian, "a binary STL"};
    }
    if (ply_head(head, n))
        return sniffed{mesh_format::ply, ply_encoding(head, n), "a PLY"};
    if (ascii_stl_head(head, n))
        return sniffed{mesh_format::stl, encoding::text, "an ASCII STL"};
    if (off_head(head, n))
        return sniffed{mesh_format::off, encoding::text, "an OFF"};
    if (obj_head(head, n))
        return sniffed{mesh_format::obj, encoding::text, "an OBJ"};
    if (numbers_only(head, n))
        return sniffed{mesh_format::text, encoding::text, "polygon text"};
    return std::nullopt;
}

} // namespace polywind
