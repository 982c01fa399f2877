// STL: 50-byte records behind an 80-byte header, or facets spelled out in text.
#include "formats/stl.h"

#include <algorithm>
#include <bit>

namespace polywind {

// Counts, normals, corners and attributes are copied with memcpy between file bytes and memory
// with no byte swapping, so a big-endian build would read and write wrong numbers.
static_assert(std::endian::native == std::endian::little, "STL numbers are little endian");

// The header size takes in the four-byte triangle count behind the 80 free bytes, 84 in all. A
// record is 12 bytes of normal, 36 of corners and 2 of attribute.
static const std::size_t header_bytes = stl_header_bytes, record_bytes = stl_record_bytes;

// The bytes of a UTF-8 byte-order mark at head, 0 when there is none: editors on some systems
// open a text file with one.
static std::size_t mark_bytes(const char* head, std::size_t n)
{
    // The length test comes first, so memcmp does not read past a head shorter than three bytes.
    return n >= 3 && std::memcmp(head, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
}

// Accepts head when, after a mark and blanks, it has the whole word "solid" and no byte of head is
// a control character other than blanks and line ends. Bytes from 0x80 up pass, so a name in UTF-8
// does not make the file binary.
bool ascii_stl_head(const char* head, std::size_t n)
{
    std::size_t i = mark_bytes(head, n);
    while (i < n && (is_space(head[i]) || head[i] == '\n'))
        i++;
    if (n - i < 5 || !same_word(std::string_view(head + i, 5), "solid"))
        return false;
    // The word has to end here: "solid part" goes on, "solidity" is refused. A head of just these
    // five letters is accepted.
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

// Fills to.triangles when it is set and otherwise to.data, so one of the two must be there. With a
// known size the count is checked before any memory is taken for it; without one, the list grows
// with the records that really arrive.
static bool read_binary(in_stream& in, std::optional<std::uint64_t> size, mesh_target& to,
                        read_failure& why)
{
    if (!in.need(header_bytes))
        return fail_at_byte(in, in.offset() + in.available(), why,
                            "the file ends inside the 84-byte header of a binary STL");
    std::uint32_t count;
    std::memcpy(&count, in.data() + 80, 4);
    // The count is widened before multiplying, since a 32-bit product would wrap for large counts.
    // For 12 triangles this gives 84 + 50 * 12 = 684 bytes.
    std::uint64_t want = header_bytes + record_bytes * std::uint64_t(count);
    if (size && *size != want)
        return fail_at_byte(in, 80, why,
                            "the header's " + std::to_string(count) + " triangles need " +
                                std::to_string(want) + " bytes, the file has " +
                                std::to_string(*size));
    mesh_data* data = to.data;
    if (data) {
        data->soup = true;
        data->header.assign(in.data(), 80);
    }
    in.skip(header_bytes);
    triangle_sink* out = to.triangles;
    if (size && out) // the size rule holds, so the list can be had at once
        out->list.resize(count);
    std::uint64_t done = 0;
    while (done < count) {
        if (!in.need(record_bytes))
            return fail_at_byte(in, in.offset() + in.available(), why,
                                "the file ends inside triangle " + std::to_string(done + 1) +
                                    " of " + std::to_string(count));
        // Takes as many whole records as are already buffered, but no more than the header still
        // promises. With 120 bytes at hand and 10 triangles to go, k is 2 and the last 20 bytes
        // wait for the next need. That need has succeeded, so k is at least 1 and the loop
        // advances.
        std::size_t k =
            std::size_t(std::min<std::uint64_t>(count - done, in.available() / record_bytes));
        const char* p = in.data();
        if (out) {
            // Every facet is one face, which face_map and the edit know without being told.
            if (out->count + k > out->list.size())
                out->list.resize(out->count + k);
            polygon* t = out->list.data() + out->count;
            // Skips the 12 bytes of normal and copies the three corners in one go, which relies on
            // polygon being nine packed floats. Normal and attribute are dropped on this path.
            for (std::size_t i = 0; i < k; i++)
                std::memcpy(static_cast<void*>(t + i), p + i * record_bytes + 12, sizeof(polygon));
            out->count += k;
            out->face_total += k;
        } else {
            std::size_t n = data->facet_normals.size();
            data->facet_normals.resize(n + k);
            data->attributes.resize(n + k);
            // Facet i owns points 3i to 3i + 2, with no index between them, which is what the soup
            // flag set above stands for.
            data->points.resize(3 * (n + k));
            for (std::size_t i = 0; i < k; i++) {
                const char* r = p + i * record_bytes;
                std::memcpy(&data->facet_normals[n + i], r, 12);
                std::memcpy(&data->points[3 * (n + i)], r + 12, 36);
                std::memcpy(&data->attributes[n + i], r + 48, 2);
            }
        }
        done += k;
        in.skip(k * record_bytes);
    }
    // With a known size the length was settled before the loop; here the end can only be found by
    // asking for one more byte.
    if (!size && in.need(1))
        return fail_at_byte(in, in.offset(), why,
                            "bytes follow the last of the header's " + std::to_string(count) +
                                " triangles");
    // A failing read can look like the end of the input to the test above, so the stream's own
    // flag is asked before success is reported.
    if (in.failed)
        return fail_at_byte(in, in.offset(), why, "");
    return true;
}

// Words of an ASCII STL across lines, with the line each came from and where it begins.
struct stl_words {
    in_stream& in;
    std::string_view rest, whole;
    bool next(std::string_view& w)
    {
        // An empty word means the line is used up, so the next one is fetched; blank lines are
        // passed over the same way. Setting rest to empty therefore drops the remainder of a line.
        for (;;) {
            w = next_word(rest);
            if (!w.empty())
                return true;
            if (!in.line(rest))
                return false;
            whole = rest;
        }
    }
    // Measures w from the start of the current line, so w has to be a word of that line: ask
    // before next moves on to another.
    std::uint64_t at(std::string_view w) const
    {
        return in.line_at() + std::uint64_t(w.data() - whole.data());
    }
};

// Walks the grammar word by word, so line breaks inside a facet do not matter. Several solids in
// one input run together into one mesh, which keeps the name of the first. As in the binary
// reader, either to.triangles or to.data must be set.
static bool read_ascii(in_stream& in, mesh_target& to, read_failure& why)
{
    stl_words words{in, {}, {}};
    std::string_view w;
    // Replaces w with the word it read, so anything needed from the previous w must be used before
    // the call.
    auto expect = [&](const char* word) {
        if (!words.next(w))
            return fail_at_line(in, why,
                                std::string("the file ends where \"") + word + "\" was expected");
        if (!same_word(w, word))
            return fail_at_line(in, why,
                                std::string("expected \"") + word + "\", found " + quoted(w));
        return true;
    };
    triangle_sink* out = to.triangles;
    mesh_data* data = to.data;
    if (data)
        data->soup = true;
    bool any = false;
    for (;;) {
        if (!words.next(w)) {
            // Running out of words between solids is the normal end, but only once a solid has
            // been seen: an empty input is an error, and so is a failed read.
            if (in.failed || !any)
                return fail_at_line(in, why, "expected \"solid\"");
            if (data)
                close_model_faces(*data);
            return true;
        }
        if (!same_word(w, "solid"))
            return fail_at_line(in, why, "expected \"solid\", found " + quoted(w));
        // The rest of the line is the solid's name, whatever it holds.
        if (data && !any) {
            std::string_view name = words.rest;
            while (!name.empty() && is_space(name.front()))
                name.remove_prefix(1);
            data->name = std::string(name);
        }
        any = true;
        // Without this the words of the name would be read as grammar, and a solid named "facet 7"
        // would seem to start a facet.
        words.rest = {};
        for (;;) {
            if (!words.next(w))
                return fail_at_line(in, why, "the file ends inside a solid, before \"endsolid\"");
            if (same_word(w, "endsolid")) {
                // Whatever name follows "endsolid" is dropped unchecked; it need not match the one
                // that opened the solid.
                words.rest = {};
                break;
            }
            if (!same_word(w, "facet"))
                return fail_at_line(in, why,
                                    "expected \"facet\" or \"endsolid\", found " + quoted(w));
            // w still holds "facet" here, so its position can be taken as the place of the face;
            // the expect below overwrites it.
            if (out)
                out->begin_face(words.at(w));
            else
                begin_model_face(*data);
            if (!expect("normal"))
                return false;
            float n[3] = {0, 0, 0};
            for (float& c : n) { // only kept whole; a normal that is no number reads as 0
                if (!words.next(w))
                    return fail_at_line(in, why, "the file ends inside a facet's normal");
                if (data && !parse_float(w, c))
                    c = 0;
            }
            if (data)
                data->facet_normals.push_back({n[0], n[1], n[2]});
            if (!expect("outer") || !expect("loop"))
                return false;
            fan f;
            std::size_t corners = 0;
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
                    // Unlike a normal, a coordinate that does not parse ends the read, as there is
                    // no harmless value to put in its place.
                    if (!parse_float(w, x))
                        return fail_at_line(in, why, "expected a coordinate, found " + quoted(w));
                }
                if (out)
                    f.add(*out, {c[0], c[1], c[2]});
                else
                    data->points.push_back({c[0], c[1], c[2]});
                corners++;
            }
            // The corners have already been handed on by now, so after a false return the target
            // holds a partial mesh.
            if (corners < 3)
                return fail_at_line(in, why,
                                    "a facet of " + std::to_string(corners) +
                                        " vertices (three or more needed)");
            if (out)
                out->end_face();
            if (!expect("endfacet"))
                return false;
        }
    }
}

bool read_stl(in_stream& in, std::optional<std::uint64_t> size, mesh_target& to, read_failure& why)
{
    // The result is not looked at: a file shorter than 512 bytes is judged by what is available.
    in.need(512);
    // A size that fits the count exactly decides for binary before the text test is tried, so a
    // binary file whose header opens with "solid" is still read rightly. The guards on the left
    // run first and make sure the count at byte 80 can be read.
    bool binary_size = size && *size >= header_bytes && in.available() >= header_bytes && [&] {
        std::uint32_t count;
        std::memcpy(&count, in.data() + 80, 4);
        return *size == header_bytes + record_bytes * std::uint64_t(count);
    }();
    if (!binary_size && ascii_stl_head(in.data(), in.available())) {
        to.numbers = encoding::text;
        in.skip(mark_bytes(in.data(), in.available()));
        return read_ascii(in, to, why);
    }
    to.numbers = encoding::little_endian;
    return read_binary(in, size, to, why);
}

// ---- writing ---------------------------------------------------------------------------

// The triangles of m's faces one at a time, each with its face.
template <class F> static void each_triangle(const mesh_data& m, const F& use)
{
    const std::size_t faces = face_count(m);
    for (std::size_t f = 0; f < faces; f++) {
        std::size_t b = face_begin(m, f), e = face_end(m, f);
        const vector first = m.points[corner_point(m, b)];
        // Each triangle joins the first corner to two neighbouring ones: corners 0 1 2 3 give 0 1
        // 2 and 0 2 3. The turning sense of the face is kept, and n corners make n - 2 triangles.
        for (std::size_t c = b + 2; c < e; c++)
            use(f, polygon{first, m.points[corner_point(m, c - 1)], m.points[corner_point(m, c)]});
    }
}

bool write_stl(const mesh_data& m, encoding numbers, const sink& to)
{
    out_stream out(to);
    // Stored normals are used only when there is one for every face; otherwise each triangle's
    // normal is worked out from its corners. All triangles of one face share its stored normal.
    const bool stored = m.facet_normals.size() == face_count(m);
    auto normal = [&](std::size_t f, const polygon& p) {
        return stored ? m.facet_normals[f] : normal_of(p);
    };
    if (numbers == encoding::text) {
        const std::string name = m.name.empty() ? "polywind" : m.name;
        out.put("solid " + name + "\n");
        each_triangle(m, [&](std::size_t f, const polygon& p) {
            vector n = normal(f, p);
            // The fixed text of a facet is 15 + 1 + 15 + 3 * 14 + 23 = 96 bytes, which leaves 416
            // for twelve numbers and what separates them. Longer leads or numbers need this figure
            // checked again.
            char* q = out.room(512);
            auto put3 = [&](const char* lead, std::size_t len, vector v) {
                std::memcpy(q, lead, len);
                q = put_float(q + len, v.x);
                q = put_floats(q, &v.y, 2);
                *q++ = '\n';
            };
            put3("  facet normal ", 15, n);
            std::memcpy(q, "    outer loop\n", 15);
            q += 15;
            for (vector v : {p.u, p.v, p.w})
                put3("      vertex ", 13, v);
            std::memcpy(q, "    endloop\n  endfacet\n", 23);
            out.done(q + 23);
        });
        out.put("endsolid " + name + "\n");
        return out.finish();
    }
    // The sum of n - 2 over the faces, which must match what each_triangle hands out: a quad and a
    // triangle have 7 corners, so 7 - 2 * 2 = 3. It holds only while every face has at least three
    // corners.
    std::uint64_t triangles = corner_count(m) - 2 * face_count(m);
    // The count field has 32 bits; a mesh beyond that is refused before anything is put out.
    if (triangles > 0xffffffffu)
        return false;
    // Another STL's header is kept; a new one must not open with "solid", or readers take the
    // file for text.
    char header[header_bytes] = "binary STL written by polywind-mesh";
    if (m.header.size() == 80)
        std::memcpy(header, m.header.data(), 80);
    std::uint32_t count = std::uint32_t(triangles);
    std::memcpy(header + 80, &count, 4);
    out.put(header, header_bytes);
    // A face cut into several triangles repeats its attribute on each of them; without one per
    // face, zero is written.
    const bool words = m.attributes.size() == face_count(m);
    each_triangle(m, [&](std::size_t f, const polygon& p) {
        char* q = out.room(record_bytes);
        vector n = normal(f, p);
        std::memcpy(q, &n, 12);
        std::memcpy(q + 12, &p, 36);
        std::uint16_t a = words ? m.attributes[f] : 0;
        std::memcpy(q + 48, &a, 2);
        out.done(q + record_bytes);
    });
    return out.finish();
}

// ---- turning a facet -------------------------------------------------------------------

void turn_stl_record(char* p)
{
    for (int k = 0; k < 3; k++) {
        std::uint32_t b;
        std::memcpy(&b, p + 4 * k, 4);
        // Flips the sign bit unless the rest is zero, so 0 does not become -0. The value goes
        // through memcpy because p need not be aligned for a 32-bit read.
        if (b & 0x7fffffffu)
            b ^= 0x80000000u;
        std::memcpy(p + 4 * k, &b, 4);
    }
    char v[12];
    std::memcpy(v, p + 24, 12);
    std::memmove(p + 24, p + 36, 12);
    std::memcpy(p + 36, v, 12);
}

// Changes only the sign, so digits and exponent stay as written: "1.50e3" gives "-1.50e3", "-2"
// gives "2" and "+4" gives "-4". Zero, and text that is no number, come back unchanged.
std::string negated_text(std::string_view number)
{
    float v;
    if (!parse_float(number, v) || v == 0)
        return std::string(number);
    if (number[0] == '-')
        return std::string(number.substr(1));
    std::string out(1, '-');
    out.append(number[0] == '+' ? number.substr(1) : number);
    return out;
}

// Checks the whole facet up to "endloop" before appending, so turned is untouched when 0 or
// no_face is returned. groups is working space, cleared here and holding one span per vertex
// afterwards.
std::size_t turn_stl_facet(std::string_view text, bool ended, std::size_t corners,
                           std::string& turned, std::vector<text_span>& groups)
{
    using span = text_span;
    std::size_t i = 0;
    // The next word; false at the end of text, or where a word may go on behind it.
    auto word = [&](span& s) {
        while (i < text.size() && (is_space(text[i]) || text[i] == '\n'))
            i++;
        s.b = i;
        while (i < text.size() && !is_space(text[i]) && text[i] != '\n')
            i++;
        s.e = i;
        // A word touching the end of text counts only when ended is true: "2" might be the start
        // of "25" once more bytes arrive.
        return s.e > s.b && (s.e < text.size() || ended);
    };
    auto is = [&](const span& s, const char* w) {
        return same_word(text.substr(s.b, s.e - s.b), w);
    };
    // Running short means "call again with more" while input remains, but "not a facet" once it
    // has ended.
    std::size_t need_more = ended ? no_face : 0;
    span s, normal[3];
    if (!word(s))
        return need_more;
    if (!is(s, "facet"))
        return no_face;
    if (!word(s))
        return need_more;
    if (!is(s, "normal"))
        return no_face;
    for (span& n : normal)
        if (!word(n))
            return need_more;
    for (const char* w : {"outer", "loop"}) {
        if (!word(s))
            return need_more;
        if (!is(s, w))
            return no_face;
    }
    groups.clear();
    for (;;) {
        if (!word(s))
            return need_more;
        if (is(s, "endloop"))
            break;
        if (!is(s, "vertex"))
            return no_face;
        span c;
        for (int k = 0; k < 3; k++)
            if (!word(c))
                return need_more;
        // The span runs from "vertex" to the end of the third coordinate, so a corner moves as one
        // piece with its inner spacing.
        groups.push_back({s.b, c.e});
    }
    if (groups.size() != corners || corners < 3)
        return no_face;
    std::size_t at = 0;
    // Copies the text between the normal's numbers as it stands and replaces just the numbers,
    // leaving at behind the third one for the step below.
    for (const span& n : normal) {
        turned.append(text.substr(at, n.b - at));
        turned += negated_text(text.substr(n.b, n.e - n.b));
        at = n.e;
    }
    append_turned(text, at, groups, turned);
    // The bytes dealt with stop at the last vertex; "endloop" and "endfacet" were at most looked
    // at and remain for the caller to pass on.
    return groups.back().e;
}

} // namespace polywind
