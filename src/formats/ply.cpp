// PLY: a text header of elements and their properties, then each element's instances in
// order, as text lines or as packed binary numbers.
#include "formats/ply.h"

#include "base/parallel.h"

#include <algorithm>
#include <bit>

namespace polywind {

namespace {

// Bytes of faces gathered a round: many look-ups for every thread, and a small buffer still.
const std::size_t face_block = std::size_t(2) << 20;

enum class ptype { i8, u8, i16, u16, i32, u32, f32, f64 };

const struct {
    const char* name;
    ptype type;
} type_names[] = {
    {"char", ptype::i8},   {"int8", ptype::i8},     {"uchar", ptype::u8},   {"uint8", ptype::u8},
    {"short", ptype::i16}, {"int16", ptype::i16},   {"ushort", ptype::u16}, {"uint16", ptype::u16},
    {"int", ptype::i32},   {"int32", ptype::i32},   {"uint", ptype::u32},   {"uint32", ptype::u32},
    {"float", ptype::f32}, {"float32", ptype::f32}, {"double", ptype::f64}, {"float64", ptype::f64},
};

std::size_t size_of(ptype t)
{
    switch (t) {
    case ptype::i8:
    case ptype::u8:
        return 1;
    case ptype::i16:
    case ptype::u16:
        return 2;
    case ptype::i32:
    case ptype::u32:
    case ptype::f32:
        return 4;
    case ptype::f64:
        return 8;
    }
    return 0;
}

bool is_integer(ptype t)
{
    return t != ptype::f32 && t != ptype::f64;
}

struct property {
    std::string name;
    ptype type;
    bool list = false;
    ptype count_type = ptype::u8;
};

struct element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<property> props;
};

enum class encoding { ascii, little, big };

template <class U> U load(const char* p, bool swap)
{
    U v;
    std::memcpy(&v, p, sizeof v);
    if (swap) {
        if constexpr (sizeof(U) == 2)
            v = U(__builtin_bswap16(std::uint16_t(v)));
        else if constexpr (sizeof(U) == 4)
            v = U(__builtin_bswap32(std::uint32_t(v)));
        else if constexpr (sizeof(U) == 8)
            v = U(__builtin_bswap64(std::uint64_t(v)));
    }
    return v;
}

// A coordinate: a float keeps its bits, a double goes to the nearest float.
float coordinate_at(const char* p, ptype t, bool swap)
{
    switch (t) {
    case ptype::i8:
        return float(std::int8_t(*p));
    case ptype::u8:
        return float(std::uint8_t(*p));
    case ptype::i16:
        return float(std::int16_t(load<std::uint16_t>(p, swap)));
    case ptype::u16:
        return float(load<std::uint16_t>(p, swap));
    case ptype::i32:
        return float(std::int32_t(load<std::uint32_t>(p, swap)));
    case ptype::u32:
        return float(load<std::uint32_t>(p, swap));
    case ptype::f32:
        return std::bit_cast<float>(load<std::uint32_t>(p, swap));
    case ptype::f64:
        return float(std::bit_cast<double>(load<std::uint64_t>(p, swap)));
    }
    return 0;
}

// An integer type's value.
long long integer_at(const char* p, ptype t, bool swap)
{
    switch (t) {
    case ptype::i8:
        return std::int8_t(*p);
    case ptype::u8:
        return std::uint8_t(*p);
    case ptype::i16:
        return std::int16_t(load<std::uint16_t>(p, swap));
    case ptype::u16:
        return load<std::uint16_t>(p, swap);
    case ptype::i32:
        return std::int32_t(load<std::uint32_t>(p, swap));
    case ptype::u32:
        return load<std::uint32_t>(p, swap);
    default:
        return 0;
    }
}

struct header {
    encoding enc = encoding::ascii;
    std::vector<element> elements;
    std::size_t vertex = 0, face = 0; // indices into elements
    int x = -1, y = -1, z = -1, indices = -1;
};

bool type_of(std::string_view w, ptype& t)
{
    for (const auto& n : type_names)
        if (w == n.name) {
            t = n.type;
            return true;
        }
    return false;
}

bool read_header(in_stream& in, header& h, read_failure& why)
{
    std::string_view line;
    if (!in.line(line))
        return fail_empty(in, why, "a PLY opens with the line \"ply\"");
    if (line != "ply")
        return fail_at_line(in, why, "expected \"ply\"");
    bool format = false;
    for (;;) {
        if (!in.line(line))
            return fail_at_line(in, why, "the file ends inside the header");
        std::string_view rest = line, w = next_word(rest);
        if (w == "end_header")
            break;
        if (w.empty() || w == "comment" || w == "obj_info")
            continue;
        if (w == "format") {
            std::string_view e = next_word(rest), version = next_word(rest);
            if (e == "ascii")
                h.enc = encoding::ascii;
            else if (e == "binary_little_endian")
                h.enc = encoding::little;
            else if (e == "binary_big_endian")
                h.enc = encoding::big;
            else
                return fail_at_line(in, why, "unknown PLY format " + quoted(e));
            if (version != "1.0")
                return fail_at_line(in, why, "unknown PLY version " + quoted(version));
            format = true;
        } else if (w == "element") {
            element e;
            e.name = next_word(rest);
            std::string_view n = next_word(rest);
            long long count;
            if (e.name.empty() || !integer_of(n, count) || count < 0)
                return fail_at_line(in, why, "expected \"element NAME COUNT\"");
            e.count = std::uint64_t(count);
            h.elements.push_back(std::move(e));
        } else if (w == "property") {
            if (h.elements.empty())
                return fail_at_line(in, why, "a property before any element");
            property p;
            std::string_view t = next_word(rest);
            if (t == "list") {
                p.list = true;
                std::string_view c = next_word(rest);
                if (!type_of(c, p.count_type))
                    return fail_at_line(in, why, "unknown PLY type " + quoted(c));
                if (!is_integer(p.count_type))
                    return fail_at_line(in, why, "a list counted by " + shown(c));
                t = next_word(rest);
            }
            if (!type_of(t, p.type))
                return fail_at_line(in, why, "unknown PLY type " + quoted(t));
            p.name = next_word(rest);
            if (p.name.empty())
                return fail_at_line(in, why, "a property without a name");
            h.elements.back().props.push_back(std::move(p));
        } else {
            return fail_at_line(in, why, "expected a header line, found " + quoted(w));
        }
    }
    if (!format)
        return fail_at_line(in, why, "the header has no format line");
    auto find = [&](const char* name) {
        for (std::size_t i = 0; i < h.elements.size(); i++)
            if (h.elements[i].name == name)
                return i;
        return h.elements.size();
    };
    h.vertex = find("vertex");
    h.face = find("face");
    if (h.vertex == h.elements.size())
        return fail_at_line(in, why, "the header has no vertex element");
    if (h.face == h.elements.size())
        return fail_at_line(in, why, "the header has no face element");
    if (h.face < h.vertex)
        return fail_at_line(in, why, "the face element comes before the vertex element");
    const std::vector<property>& vp = h.elements[h.vertex].props;
    for (int i = 0; i < int(vp.size()); i++) {
        int* slot = vp[i].name == "x"   ? &h.x
                    : vp[i].name == "y" ? &h.y
                    : vp[i].name == "z" ? &h.z
                                        : nullptr;
        if (slot && *slot < 0) {
            if (vp[i].list)
                return fail_at_line(in, why, "the vertex property " + vp[i].name + " is a list");
            *slot = i;
        }
    }
    for (const char* c : {"x", "y", "z"})
        if ((c[0] == 'x' ? h.x : c[0] == 'y' ? h.y : h.z) < 0)
            return fail_at_line(in, why,
                                std::string("the vertex element has no ") + c + " property");
    const std::vector<property>& fp = h.elements[h.face].props;
    for (int i = 0; i < int(fp.size()) && h.indices < 0; i++)
        if (fp[i].name == "vertex_indices" || fp[i].name == "vertex_index") {
            if (!fp[i].list)
                return fail_at_line(in, why, "the face property " + fp[i].name + " is no list");
            if (!is_integer(fp[i].type))
                return fail_at_line(in, why, "face indices that are not integers");
            h.indices = i;
        }
    if (h.indices < 0)
        return fail_at_line(in, why, "the face element has no vertex_indices list");
    return true;
}

// ---- binary ----------------------------------------------------------------------------

struct binary_reader {
    in_stream& in;
    const header& h;
    bool swap;
    appender& out;
    read_failure& why;
    std::vector<vector> points;

    bool ended(const element& e, std::uint64_t i)
    {
        return fail_at_byte(in, in.offset() + in.available(), why,
                            "the file ends inside " + e.name + " " + std::to_string(base + i + 1) +
                                " of " + std::to_string(base + e.count));
    }

    // The fixed size of one instance, 0 when it holds a list.
    static std::size_t record_of(const element& e)
    {
        std::size_t n = 0;
        for (const property& p : e.props) {
            if (p.list)
                return 0;
            n += size_of(p.type);
        }
        return n;
    }

    bool vertices(const element& e)
    {
        std::size_t rec = record_of(e);
        std::size_t at[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < (k == 0 ? h.x : k == 1 ? h.y : h.z); i++)
                at[k] += size_of(e.props[std::size_t(i)].type);
        ptype t[3] = {e.props[std::size_t(h.x)].type, e.props[std::size_t(h.y)].type,
                      e.props[std::size_t(h.z)].type};
        points.reserve(std::size_t(std::min<std::uint64_t>(e.count, 1 << 16)));
        if (rec == 0) // a list among them: one instance at a time
            return instances(e, true, false);
        for (std::uint64_t i = 0; i < e.count;) {
            if (!in.need(rec))
                return ended(e, i);
            std::size_t k = std::size_t(std::min<std::uint64_t>(e.count - i, in.available() / rec));
            const char* p = in.data();
            for (std::size_t j = 0; j < k; j++, p += rec)
                points.push_back({coordinate_at(p + at[0], t[0], swap),
                                  coordinate_at(p + at[1], t[1], swap),
                                  coordinate_at(p + at[2], t[2], swap)});
            in.skip(k * rec);
            i += k;
        }
        return true;
    }

    // Instances one property at a time: the face element, and any that holds a list.
    bool instances(const element& e, bool is_vertex, bool is_face = false)
    {
        for (std::uint64_t i = 0; i < e.count; i++) {
            float c[3] = {0, 0, 0};
            for (std::size_t j = 0; j < e.props.size(); j++) {
                const property& p = e.props[j];
                std::size_t s = size_of(p.type);
                if (!p.list) {
                    if (!in.need(s))
                        return ended(e, i);
                    if (is_vertex)
                        for (int k = 0; k < 3; k++)
                            if (int(j) == (k == 0 ? h.x : k == 1 ? h.y : h.z))
                                c[k] = coordinate_at(in.data(), p.type, swap);
                    in.skip(s);
                    continue;
                }
                std::size_t cs = size_of(p.count_type);
                if (!in.need(cs))
                    return ended(e, i);
                long long n = integer_at(in.data(), p.count_type, swap);
                if (n < 0)
                    return fail_at_byte(in, in.offset(), why,
                                        "a list count of " + std::to_string(n));
                in.skip(cs);
                if (!(is_face && int(j) == h.indices)) {
                    if (!in.skip_bytes(std::uint64_t(n) * s)) // n < 2^32, s <= 8
                        return ended(e, i);
                    continue;
                }
                if (n < 3)
                    return fail_at_byte(in, in.offset() - cs, why,
                                        "a face of " + std::to_string(n) +
                                            " corners (three or more needed)");
                fan f;
                for (long long k = 0; k < n; k++) {
                    if (!in.need(s))
                        return ended(e, i);
                    long long v = integer_at(in.data(), p.type, swap);
                    if (v < 0 || std::uint64_t(v) >= points.size())
                        return fail_at_byte(in, in.offset(), why,
                                            "face index " + std::to_string(v) + " out of range (" +
                                                std::to_string(points.size()) + " vertices)");
                    f.add(out, points[std::size_t(v)]);
                    in.skip(s);
                }
            }
            if (is_vertex)
                points.push_back({c[0], c[1], c[2]});
        }
        return true;
    }

    bool skipped(const element& e)
    {
        // Instances of no property take no bytes, however many the count claims.
        if (e.props.empty())
            return true;
        std::size_t rec = record_of(e);
        if (rec == 0)
            return instances(e, false, false);
        if (e.count > ~std::uint64_t(0) / rec || !in.skip_bytes(e.count * rec))
            return fail_at_byte(in, in.offset() + in.available(), why,
                                "the file ends inside the " + std::to_string(e.count) + " " +
                                    e.name + " elements");
        return true;
    }

    // Faces that are the index list alone, the common layout: runs of records with the same
    // corner count are checked and gathered on the threads, since a shuffled mesh reaches its
    // vertex table at random and the look-ups of one thread would each wait on memory.
    bool faces(const element& e)
    {
        const property& p = e.props[0];
        const std::size_t cs = size_of(p.count_type), s = size_of(p.type);
        const unsigned threads = reading_threads();
        std::uint64_t i = 0;
        while (i < e.count) {
            if (!in.need(cs))
                return ended(e, i);
            long long n = integer_at(in.data(), p.count_type, swap);
            if (n < 3 || n > 64 || !in.need(cs + std::size_t(n) * s))
                return instances_from(e, i); // the general path reports what is wrong
            const std::size_t rec = cs + std::size_t(n) * s, tri = std::size_t(n) - 2;
            in.need(std::size_t(std::min<std::uint64_t>(e.count - i, face_block / rec)) * rec);
            const char* q = in.data();
            std::size_t run = 0,
                        k = std::size_t(std::min<std::uint64_t>(e.count - i, in.available() / rec));
            while (run < k && integer_at(q + run * rec, p.count_type, swap) == n)
                run++;
            if (out.count + run * tri > out.list.size())
                out.list.resize(out.count + run * tri);
            polygon* to = out.list.data() + out.count;
            const std::size_t grain = 4096;
            std::vector<std::size_t> bad((run + grain - 1) / grain, run);
            run_ranges(run, grain, threads, [&](std::size_t lo, std::size_t hi) {
                for (std::size_t r = lo; r < hi; r++) {
                    const char* c = q + r * rec + cs;
                    std::size_t at[64];
                    for (std::size_t j = 0; j < std::size_t(n); j++) {
                        long long v = integer_at(c + j * s, p.type, swap);
                        if (v < 0 || std::uint64_t(v) >= points.size()) {
                            bad[lo / grain] = r;
                            return;
                        }
                        at[j] = std::size_t(v);
                    }
                    for (std::size_t j = 2; j < std::size_t(n); j++)
                        to[r * tri + j - 2] = {points[at[0]], points[at[j - 1]], points[at[j]]};
                }
            });
            std::size_t good = run;
            for (std::size_t b : bad)
                good = std::min(good, b);
            out.count += good * tri;
            in.skip(good * rec);
            i += good;
            if (good < run)
                return instances_from(e, i);
        }
        return true;
    }

    bool instances_from(const element& e, std::uint64_t first)
    {
        element rest = e;
        rest.count = e.count - first;
        base = first;
        return instances(rest, false, true);
    }
    std::uint64_t base = 0; // instances counted before the general path took over

    bool all()
    {
        for (std::size_t i = 0; i <= h.face; i++) {
            const element& e = h.elements[i];
            bool ok = i == h.vertex ? vertices(e)
                      : i == h.face ? (e.props.size() == 1 ? faces(e) : instances(e, false, true))
                                    : skipped(e);
            if (!ok)
                return false;
        }
        return true;
    }
};

// ---- ASCII -----------------------------------------------------------------------------

bool blank(std::string_view line)
{
    return next_word(line).empty();
}

struct ascii_reader {
    in_stream& in;
    const header& h;
    appender& out;
    read_failure& why;
    std::vector<vector> points;

    bool number(std::string_view& line, ptype t, long long& i, float& f)
    {
        std::string_view w = next_word(line);
        if (w.empty())
            return fail_at_line(in, why, "the line ends before the element's last property");
        if (is_integer(t) ? integer_of(w, i) : parse_float(w, f))
            return true;
        return fail_at_line(in, why,
                            std::string("expected ") + (is_integer(t) ? "an integer" : "a number") +
                                ", found " + quoted(w));
    }

    bool instances(const element& e, bool is_vertex, bool is_face)
    {
        std::string_view line;
        if (e.props.empty()) // no words to an instance, however many the count claims
            return true;
        if (is_vertex)
            points.reserve(std::size_t(std::min<std::uint64_t>(e.count, 1 << 16)));
        for (std::uint64_t i = 0; i < e.count; i++) {
            do
                if (!in.line(line))
                    return fail_at_line(in, why,
                                        "the file ends before " + e.name + " " +
                                            std::to_string(i + 1) + " of " +
                                            std::to_string(e.count));
            while (blank(line));
            float c[3] = {0, 0, 0};
            for (std::size_t j = 0; j < e.props.size(); j++) {
                const property& p = e.props[j];
                long long iv = 0;
                float fv = 0;
                if (!p.list) {
                    int k = int(j) == h.x ? 0 : int(j) == h.y ? 1 : int(j) == h.z ? 2 : -1;
                    if (is_vertex && k >= 0) { // read as a coordinate, whatever the type
                        std::string_view w = next_word(line);
                        if (!parse_float(w, c[k]))
                            return fail_at_line(in, why,
                                                "expected a coordinate, found " + quoted(w));
                    } else if (!number(line, p.type, iv, fv)) {
                        return false;
                    }
                    continue;
                }
                long long n;
                if (!number(line, p.count_type, n, fv))
                    return false;
                if (n < 0)
                    return fail_at_line(in, why, "a list count of " + std::to_string(n));
                bool corners = is_face && int(j) == h.indices;
                if (corners && n < 3)
                    return fail_at_line(in, why,
                                        "a face of " + std::to_string(n) +
                                            " corners (three or more needed)");
                fan f;
                for (long long k = 0; k < n; k++) {
                    if (!number(line, p.type, iv, fv))
                        return false;
                    if (!corners)
                        continue;
                    if (iv < 0 || std::uint64_t(iv) >= points.size())
                        return fail_at_line(in, why,
                                            "face index " + std::to_string(iv) + " out of range (" +
                                                std::to_string(points.size()) + " vertices)");
                    f.add(out, points[std::size_t(iv)]);
                }
            }
            if (!next_word(line).empty())
                return fail_at_line(in, why,
                                    "more numbers than the " + e.name + " element's properties");
            if (is_vertex)
                points.push_back({c[0], c[1], c[2]});
        }
        return true;
    }

    bool all()
    {
        for (std::size_t i = 0; i <= h.face; i++)
            if (!instances(h.elements[i], i == h.vertex, i == h.face))
                return false;
        return true;
    }
};

} // namespace

bool ply_head(const char* head, std::size_t n)
{
    return (n >= 4 && std::memcmp(head, "ply\n", 4) == 0) ||
           (n >= 5 && std::memcmp(head, "ply\r\n", 5) == 0);
}

bool read_ply(in_stream& in, appender& out, read_failure& why)
{
    header h;
    if (!read_header(in, h, why))
        return false;
    bool ok;
    if (h.enc == encoding::ascii)
        ok = ascii_reader{in, h, out, why, {}}.all();
    else
        ok =
            binary_reader{
                in,  h,   (h.enc == encoding::big) != (std::endian::native == std::endian::big),
                out, why, {}}
                .all();
    if (ok && in.failed)
        return fail_at_byte(in, in.offset(), why, "");
    return ok;
}

bool write_ply(std::span<const polygon> list, bool ascii, const sink& to)
{
    if (list.size() > most_welded)
        return false;
    static_assert(std::endian::native == std::endian::little, "PLY is written little endian");
    welded m = weld(list);
    out_stream out(to);
    out.put(ascii ? "ply\nformat ascii 1.0\n" : "ply\nformat binary_little_endian 1.0\n");
    out.put("comment written by polywind-mesh\nelement vertex " + std::to_string(m.points.size()) +
            "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
            std::to_string(list.size()) + "\nproperty list uchar int vertex_indices\nend_header\n");
    if (ascii) {
        for (vector p : m.points) {
            char* q = out.room(64);
            q = put_float(q, p.x);
            *q++ = ' ';
            q = put_float(q, p.y);
            *q++ = ' ';
            q = put_float(q, p.z);
            *q++ = '\n';
            out.done(q);
        }
        for (std::size_t i = 0; i < m.corners.size(); i += 3) {
            char* q = out.room(64);
            *q++ = '3';
            for (std::size_t k = 0; k < 3; k++) {
                *q++ = ' ';
                q = put_uint(q, m.corners[i + k]);
            }
            *q++ = '\n';
            out.done(q);
        }
        return out.finish();
    }
    for (vector p : m.points) {
        char* q = out.room(12);
        std::memcpy(q, &p, 12);
        out.done(q + 12);
    }
    for (std::size_t i = 0; i < m.corners.size(); i += 3) {
        char* q = out.room(13);
        q[0] = 3;
        std::int32_t c[3] = {std::int32_t(m.corners[i]), std::int32_t(m.corners[i + 1]),
                             std::int32_t(m.corners[i + 2])};
        std::memcpy(q + 1, c, 12);
        out.done(q + 13);
    }
    return out.finish();
}

} // namespace polywind
