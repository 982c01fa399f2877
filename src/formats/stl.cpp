// STL: 50-byte records behind an 80-byte header, or facets spelled out in text.
#include "formats/stl.h"

#include <algorithm>
#include <bit>

namespace polywind {

static_assert(std::endian::native == std::endian::little, "STL numbers are little endian");

static const std::size_t header_bytes = 84, record_bytes = 50;

// The bytes of a UTF-8 byte-order mark at head, 0 when there is none: editors on some systems
// open a text file with one.
static std::size_t mark_bytes(const char* head, std::size_t n)
{
    return n >= 3 && std::memcmp(head, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
}

bool ascii_stl_head(const char* head, std::size_t n)
{
    std::size_t i = mark_bytes(head, n);
    while (i < n && (is_space(head[i]) || head[i] == '\n'))
        i++;
    if (n - i < 5 || !same_word(std::string_view(head + i, 5), "solid"))
        return false;
    if (n - i > 5 && !is_space(head[i + 5]) && head[i + 5] != '\n')
        return false;
    // A binary header may begin with "solid" too; its counts and floats are not text.
    for (std::size_t k = 0; k < n; k++) {
        unsigned char c = static_cast<unsigned char>(head[k]);
        if (c < 0x20 && c != '\n' && !is_space(char(c)))
            return false;
        if (c == 0x7f)
            return false;
    }
    return true;
}

static bool read_binary(in_stream& in, std::optional<std::uint64_t> size, appender& out,
                        read_failure& why)
{
    if (!in.need(header_bytes))
        return fail_at_byte(in, in.offset() + in.available(), why,
                            "the file ends inside the 84-byte header of a binary STL");
    std::uint32_t count;
    std::memcpy(&count, in.data() + 80, 4);
    std::uint64_t want = header_bytes + record_bytes * std::uint64_t(count);
    if (size && *size != want)
        return fail_at_byte(in, 80, why,
                            "the header's " + std::to_string(count) + " triangles need " +
                                std::to_string(want) + " bytes, the file has " +
                                std::to_string(*size));
    in.skip(header_bytes);
    if (size) // the size rule holds, so the list can be had at once
        out.list.resize(count);
    std::uint64_t done = 0;
    while (done < count) {
        if (!in.need(record_bytes))
            return fail_at_byte(in, in.offset() + in.available(), why,
                                "the file ends inside triangle " + std::to_string(done + 1) +
                                    " of " + std::to_string(count));
        std::size_t k =
            std::size_t(std::min<std::uint64_t>(count - done, in.available() / record_bytes));
        if (out.count + k > out.list.size())
            out.list.resize(out.count + k);
        const char* p = in.data();
        polygon* to = out.list.data() + out.count;
        for (std::size_t i = 0; i < k; i++)
            std::memcpy(static_cast<void*>(to + i), p + i * record_bytes + 12, sizeof(polygon));
        out.count += k;
        done += k;
        in.skip(k * record_bytes);
    }
    if (!size && in.need(1))
        return fail_at_byte(in, in.offset(), why,
                            "bytes follow the last of the header's " + std::to_string(count) +
                                " triangles");
    if (in.failed)
        return fail_at_byte(in, in.offset(), why, "");
    return true;
}

// Words of an ASCII STL across lines, with the line each came from.
struct stl_words {
    in_stream& in;
    std::string_view rest;
    bool next(std::string_view& w)
    {
        for (;;) {
            w = next_word(rest);
            if (!w.empty())
                return true;
            if (!in.line(rest))
                return false;
        }
    }
};

static bool read_ascii(in_stream& in, appender& out, read_failure& why)
{
    stl_words words{in, {}};
    std::string_view w;
    auto expect = [&](const char* word) {
        if (!words.next(w))
            return fail_at_line(in, why,
                                std::string("the file ends where \"") + word + "\" was expected");
        if (!same_word(w, word))
            return fail_at_line(in, why,
                                std::string("expected \"") + word + "\", found " + quoted(w));
        return true;
    };
    bool any = false;
    for (;;) {
        if (!words.next(w)) {
            if (in.failed || !any)
                return fail_at_line(in, why, "expected \"solid\"");
            return true;
        }
        if (!same_word(w, "solid"))
            return fail_at_line(in, why, "expected \"solid\", found " + quoted(w));
        any = true;
        words.rest = {}; // the rest of the line is the solid's name, whatever it holds
        for (;;) {
            if (!words.next(w))
                return fail_at_line(in, why, "the file ends inside a solid, before \"endsolid\"");
            if (same_word(w, "endsolid")) {
                words.rest = {};
                break;
            }
            if (!same_word(w, "facet"))
                return fail_at_line(in, why,
                                    "expected \"facet\" or \"endsolid\", found " + quoted(w));
            if (!expect("normal"))
                return false;
            for (int i = 0; i < 3; i++) // ignored, but they must be there
                if (!words.next(w))
                    return fail_at_line(in, why, "the file ends inside a facet's normal");
            if (!expect("outer") || !expect("loop"))
                return false;
            fan f;
            for (;;) {
                if (!words.next(w))
                    return fail_at_line(in, why, "the file ends inside a facet");
                if (same_word(w, "endloop"))
                    break;
                if (!same_word(w, "vertex"))
                    return fail_at_line(in, why,
                                        "expected \"vertex\" or \"endloop\", found " + quoted(w));
                float c[3];
                for (float& x : c) {
                    if (!words.next(w))
                        return fail_at_line(in, why, "the file ends inside a vertex");
                    if (!parse_float(w, x))
                        return fail_at_line(in, why, "expected a coordinate, found " + quoted(w));
                }
                f.add(out, {c[0], c[1], c[2]});
            }
            if (f.corners < 3)
                return fail_at_line(in, why,
                                    "a facet of " + std::to_string(f.corners) +
                                        " vertices (three or more needed)");
            if (!expect("endfacet"))
                return false;
        }
    }
}

bool read_stl(in_stream& in, std::optional<std::uint64_t> size, appender& out, read_failure& why)
{
    in.need(512);
    bool binary_size = size && *size >= header_bytes && in.available() >= header_bytes && [&] {
        std::uint32_t count;
        std::memcpy(&count, in.data() + 80, 4);
        return *size == header_bytes + record_bytes * std::uint64_t(count);
    }();
    if (!binary_size && ascii_stl_head(in.data(), in.available())) {
        in.skip(mark_bytes(in.data(), in.available()));
        return read_ascii(in, out, why);
    }
    return read_binary(in, size, out, why);
}

bool write_stl(std::span<const polygon> list, bool ascii, const sink& to)
{
    out_stream out(to);
    if (ascii) {
        out.put("solid polywind\n");
        for (const polygon& p : list) {
            vector n = normal_of(p);
            char* q = out.room(512);
            auto put3 = [&](const char* lead, std::size_t len, vector v) {
                std::memcpy(q, lead, len);
                q += len;
                q = put_float(q, v.x);
                *q++ = ' ';
                q = put_float(q, v.y);
                *q++ = ' ';
                q = put_float(q, v.z);
                *q++ = '\n';
            };
            put3("  facet normal ", 15, n);
            std::memcpy(q, "    outer loop\n", 15);
            q += 15;
            for (vector v : {p.u, p.v, p.w})
                put3("      vertex ", 13, v);
            std::memcpy(q, "    endloop\n  endfacet\n", 23);
            out.done(q + 23);
        }
        out.put("endsolid polywind\n");
        return out.finish();
    }
    if (list.size() > 0xffffffffu)
        return false;
    // The header must not open with "solid", or readers take the file for text.
    char header[header_bytes] = "binary STL written by polywind-mesh";
    std::uint32_t count = std::uint32_t(list.size());
    std::memcpy(header + 80, &count, 4);
    out.put(header, header_bytes);
    for (const polygon& p : list) {
        char* q = out.room(record_bytes);
        vector n = normal_of(p);
        std::memcpy(q, &n, 12);
        std::memcpy(q + 12, &p, 36);
        q[48] = q[49] = 0;
        out.done(q + record_bytes);
    }
    return out.finish();
}

} // namespace polywind
