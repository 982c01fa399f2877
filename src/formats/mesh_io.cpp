// The buffered reading, blocks, number forms and welding the mesh formats share.
#include "formats/mesh_io.h"

#include "base/parallel.h"
#include "core/number_read.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace polywind {

// Feeds the mesh readers from one growing buffer, gathers the writers' output into blocks, and
// turns words into numbers, corners into faces and equal points into one. In the buffer the unread
// bytes run from pos to have, and before counts those already dropped, so before + pos is the
// offset in the input. Lines and words are views into that buffer, good only until the next fill.
// The first read that brings nothing sets ended for good, and the fail_ functions look at failed
// first, so a read error is not reported as bad syntax.
in_stream::in_stream(const source& from, std::size_t block_bytes)
    : from(from), buf(uninitialized<char>(block_bytes)), room(block_bytes)
{
}

// Gets n unread bytes side by side at the front of the buffer. False when the input ends first;
// what did come can still be read.
bool in_stream::fill(std::size_t n)
{
    // Dropping the used bytes keeps before + pos the same: with before 100, pos 40 and have 64 it
    // leaves 140, 0 and 24. scanned is an index into the buffer too, so it moves along, stopping
    // at 0.
    if (pos > 0) {
        std::memmove(buf.get(), buf.get() + pos, have - pos);
        before += pos;
        have -= pos;
        scanned -= std::min(scanned, pos);
        pos = 0;
    }
    // At least doubling keeps the copying in proportion to the input when line() asks for one byte
    // more each time.
    if (room < n) {
        std::size_t want = std::max(n, 2 * room);
        block<char> bigger = uninitialized<char>(want);
        std::memcpy(bigger.get(), buf.get(), have);
        buf = std::move(bigger);
        room = want;
    }
    // A source may give fewer bytes than asked for, hence the loop; it is offered all the free
    // room, not just what n lacks.
    while (have < n && !ended) {
        long got = from(buf.get() + have, room - have);
        if (got <= 0) {
            ended = true;
            failed = got < 0;
        } else {
            have += std::size_t(got);
        }
    }
    return have >= n;
}

// Skips through the buffer a load at a time, so n may exceed what memory holds: with 64 bytes
// waiting and n = 100, 36 are left to skip after the first turn.
bool in_stream::skip_bytes(std::uint64_t n)
{
    while (n > available()) {
        n -= available();
        pos = have;
        if (!fill(1))
            return false;
    }
    pos += std::size_t(n);
    return true;
}

// Hands out the next line without its "\n" or a "\r" before it. A last line with no "\n" counts
// too, but nothing after a final "\n" does.
bool in_stream::line(std::string_view& text)
{
    for (;;) {
        const char* start = buf.get() + pos;
        // Bytes before scanned are known to hold no "\n", so a line that takes many fills is
        // searched only once. start is taken anew each turn because fill moves the bytes.
        std::size_t from_at = std::max(scanned, pos);
        const void* nl = std::memchr(buf.get() + from_at, '\n', have - from_at);
        if (nl || (ended && pos < have)) {
            const char* end = nl ? static_cast<const char*>(nl) : buf.get() + have;
            last_line = before + pos;
            pos = std::size_t(end - buf.get()) + (nl ? 1 : 0);
            if (end > start && end[-1] == '\r')
                end--;
            text = std::string_view(start, std::size_t(end - start));
            lines++;
            return true;
        }
        if (ended)
            return false;
        // Set before fill, which shifts it together with the bytes it refers to.
        scanned = have;
        fill(available() + 1); // at the end the last line has no "\n"
    }
}

// Answers as a source does: a count, 0 at the end, negative on failure. Buffered bytes go first;
// once they are gone, reads go straight into the caller's memory.
long in_stream::take(char* to, std::size_t cap)
{
    if (available() == 0) {
        if (ended)
            return failed ? -1 : 0;
        long got = from(to, cap);
        if (got <= 0) {
            ended = true;
            failed = got < 0;
        }
        return got;
    }
    std::size_t k = std::min(cap, available());
    std::memcpy(to, data(), k);
    pos += k;
    return long(k);
}

// Looks ahead without stepping past anything. "ab\ncd\nef" with want 8 and more to come gives
// "ab\ncd\n"; at the end of the input the rest is given whole. Empty means either no input left or
// no "\n" within want bytes.
std::string_view whole_lines(in_stream& in, std::size_t want)
{
    bool all = !in.need(want);
    std::string_view text(in.data(), all ? in.available() : want);
    if (all)
        return text;
    std::size_t nl = text.rfind('\n');
    return nl == text.npos ? std::string_view() : text.substr(0, nl + 1);
}

std::vector<std::string_view> split_lines(std::string_view text, std::size_t parts)
{
    std::vector<std::string_view> pieces;
    // The + 1 keeps step above 0, so step - 1 cannot wrap, and makes every piece but the last
    // longer than size / parts, so there are never more than parts pieces. Ten bytes
    // "aa\nbb\ncc\nd" in 3 parts give step 4 and two pieces, "aa\nbb\n" and "cc\nd".
    std::size_t step = text.size() / std::max<std::size_t>(parts, 1) + 1;
    while (!text.empty()) {
        std::size_t cut = text.size();
        if (step < text.size()) {
            std::size_t nl = text.find('\n', step - 1);
            cut = nl == text.npos ? text.size() : nl + 1;
        }
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return pieces;
}

std::vector<std::string_view> line_pieces(in_stream& in, unsigned threads)
{
    std::string_view text = whole_lines(in, text_block);
    if (text.empty())
        return {};
    return split_lines(text, 2 * std::size_t(threads));
}

std::string failure_text(const read_failure& why)
{
    return why.where.empty() ? why.what : why.where + ": " + why.what;
}

// Replaces a reader's own complaint when the input broke off, since cut-short data would look
// malformed.
static bool failed_reading(const in_stream& in, read_failure& why)
{
    if (!in.failed)
        return false;
    why = {"", "could not be read", true, {}};
    return true;
}

// Names the line that line() handed out last, counted from 1. Returns false so that a reader can
// return the call itself.
bool fail_at_line(const in_stream& in, read_failure& why, std::string what)
{
    if (!failed_reading(in, why))
        why = {"line " + std::to_string(in.lines), std::move(what), false, {}};
    return false;
}

bool fail_at_byte(const in_stream& in, std::uint64_t at, read_failure& why, std::string what)
{
    if (!failed_reading(in, why))
        why = {"byte " + std::to_string(at), std::move(what), false, {}};
    return false;
}

bool fail_empty(const in_stream& in, read_failure& why, const std::string& what)
{
    if (!failed_reading(in, why))
        why = {"", "is empty: " + what, false, {}};
    return false;
}

// Cuts the first word off text: "  1.5 2" gives "1.5" and leaves " 2". An empty word means nothing
// but white space was left.
std::string_view next_word(std::string_view& text)
{
    std::size_t i = 0, n = text.size();
    while (i < n && is_space(text[i]))
        i++;
    std::size_t start = i;
    while (i < n && !is_space(text[i]))
        i++;
    std::string_view w = text.substr(start, i - start);
    text.remove_prefix(i);
    return w;
}

bool parse_float(std::string_view w, float& v)
{
    // Most coordinates are plain decimals, which the core reads exactly and far faster; it
    // reads them as from_chars does, so the grammar below only decides the rest.
    const char* stop;
    if (!w.empty() && read_common(w.data(), w.data() + w.size(), v, stop) &&
        stop == w.data() + w.size())
        return true;
    // A second sign keeps the '+' in place, so from_chars refuses "+-1" instead of reading -1.
    if (w.size() > 1 && w[0] == '+' && w[1] != '-' && w[1] != '+')
        w.remove_prefix(1); // from_chars takes no '+'
    if (w.empty())
        return false;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (r.ptr != w.data() + w.size())
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves v alone here; strtof gives the rounding of a value past the
        // range (+-inf) or below it (+-0) that a reader expects.
        std::string copy(w);
        // strtof needs a terminated string, which a view does not promise, hence the copy. "1e39"
        // becomes infinity here.
        v = std::strtof(copy.c_str(), nullptr);
        return true;
    }
    return r.ec == std::errc();
}

bool integer_of(std::string_view w, long long& v)
{
    // Up to eighteen digits cannot overflow: the common index takes no from_chars call.
    if (!w.empty() && w.size() <= 18) {
        // i is both the sign and the first digit's place: "-12" gives i = 1, n = 12, v = -12. A
        // lone "-" has no digits and falls through to from_chars, which refuses it.
        std::size_t i = w[0] == '-';
        long long n = 0;
        for (std::size_t k = i; k < w.size() && unsigned(w[k] - '0') <= 9; k++)
            n = n * 10 + (w[k] - '0');
        bool all = i < w.size();
        for (std::size_t k = i; all && k < w.size(); k++)
            all = unsigned(w[k] - '0') <= 9;
        if (all) {
            v = i ? -n : n;
            return true;
        }
    }
    if (w.size() > 1 && w[0] == '+' && w[1] != '-' && w[1] != '+')
        w.remove_prefix(1);
    auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return !w.empty() && r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// Only a is folded to lower case, and only its ASCII letters, so b must be given in lower case.
bool same_word(std::string_view a, const char* b)
{
    std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Makes bytes from a file fit for a message: printable ASCII stays, any other byte becomes \x and
// two hex digits, and the text is cut after 40 bytes.
std::string shown(std::string_view w)
{
    std::string s;
    for (std::size_t i = 0; i < w.size() && i < 40; i++) {
        unsigned char c = static_cast<unsigned char>(w[i]);
        if (c >= 0x20 && c < 0x7f) {
            s += char(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    if (w.size() > 40)
        s += "...";
    return s;
}

std::string quoted(std::string_view w)
{
    std::string s = "\"";
    s += shown(w);
    s += '"';
    return s;
}

// ---- writing ---------------------------------------------------------------------------

static const std::size_t out_block = std::size_t(1) << 20;

out_stream::out_stream(const sink& to)
    : to(to), buf(uninitialized<char>(out_block)), size(out_block)
{
}

// After one failed write ok stays false and later blocks are dropped, so writers can run on and
// ask only finish().
void out_stream::flush()
{
    if (ok && used > 0)
        ok = to(buf.get(), used);
    used = 0;
}

void out_stream::put(const char* data, std::size_t n)
{
    while (n > 0) {
        // A flush always frees the whole block, so each turn copies at least one byte, however
        // long data is.
        if (room_left() == 0)
            flush();
        std::size_t k = std::min(n, room_left());
        std::memcpy(buf.get() + used, data, k);
        used += k;
        data += k;
        n -= k;
    }
}

bool out_stream::finish()
{
    flush();
    return ok;
}

// Shortest form that reads back as the same float, with no terminator. The longest, such as
// "-1.17549435e-38", takes 15 characters; the caller must have 16 free.
char* put_float(char* p, float v)
{
    return std::to_chars(p, p + 16, v).ptr;
}

// 20 digits hold the largest 64-bit value.
char* put_digits(char* p, std::uint64_t v)
{
    return std::to_chars(p, p + 20, v).ptr;
}

char* put_floats(char* p, const float* v, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++) {
        *p++ = ' ';
        p = put_float(p, v[i]);
    }
    return p;
}

char* put_indices(char* p, const std::uint32_t* index, std::size_t n, std::uint32_t base)
{
    for (std::size_t i = 0; i < n; i++) {
        *p++ = ' ';
        // Widened before base is added, so index 4294967295 with base 1 does not wrap to 0.
        p = put_digits(p, std::uint64_t(index[i]) + base);
    }
    return p;
}

// Writes a triangle of points 0, 1, 2 as "3 0 1 2", leaving the end of the line to the caller.
// Room is asked for number by number, so a face may have any count of corners.
void put_counted_face(out_stream& out, const mesh_data& m, std::size_t f)
{
    const std::size_t b = face_begin(m, f), e = face_end(m, f);
    char* q = out.room(32);
    out.done(put_digits(q, e - b));
    for (std::size_t c = b; c < e; c++) {
        q = out.room(32);
        *q++ = ' ';
        out.done(put_digits(q, corner_point(m, c)));
    }
}

// ---- turning a face in place ----------------------------------------------------------------

void append_turned(std::string_view text, std::size_t from, std::span<const text_span> corners,
                   std::string& turned)
{
    // Needs at least one corner, and corners in text order. Text after the last corner is not
    // appended.
    const std::size_t k = corners.size();
    turned.append(text.substr(from, corners[0].e - from));
    // The gaps stay where they were and only the corners' own text trades places: "f a  b c d"
    // becomes "f a  d c b", of the same length.
    for (std::size_t j = 1; j < k; j++) {
        const text_span& c = corners[k - j];
        turned.append(text.substr(corners[j - 1].e, corners[j].b - corners[j - 1].e));
        turned.append(text.substr(c.b, c.e - c.b));
    }
}

std::size_t line_words(std::string_view text, std::size_t from, std::vector<text_span>& words)
{
    const void* nl = std::memchr(text.data() + from, '\n', text.size() - from);
    const std::size_t end =
        nl ? std::size_t(static_cast<const char*>(nl) - text.data()) : text.size();
    words.clear();
    std::size_t i = from;
    for (;;) {
        while (i < end && is_space(text[i]))
            i++;
        // Only a '#' that begins a word starts a comment. For "f 1 2 # x\n" the spans are 0-1, 2-3
        // and 4-5, and the result is 9, the place of the "\n".
        if (i == end || text[i] == '#')
            return end;
        std::size_t b = i;
        while (i < end && !is_space(text[i]))
            i++;
        words.push_back({b, i});
    }
}

// ---- where a reader puts the mesh ----------------------------------------------------------

void triangle_sink::polygons_from(std::size_t n)
{
    // Starts the table late: the n faces so far were single triangles, so face f starts at
    // triangle f. It has to run before the first larger face is noted.
    polygons = true;
    faces->start.resize(n);
    for (std::size_t f = 0; f < n; f++)
        faces->start[f] = std::uint32_t(f);
}

void triangle_sink::done()
{
    list.resize(count);
    if (polygons) {
        // The closing entry gives the last face an end as well: a quad and then a triangle have
        // starts 0, 2 and the close 3. A second call would add another.
        faces->start.push_back(std::uint32_t(count));
        faces->start.shrink_to_fit();
    }
    if (face_at)
        face_at->shrink_to_fit();
}

void close_model_faces(mesh_data& data)
{
    std::size_t n = data.soup ? data.points.size() : data.corners.size();
    // A total of three corners a face means all triangles only while no face has fewer than three;
    // 4 and 2 would also make 6. Otherwise the total closes the table: starts 0, 3 with 7 corners
    // become 0, 3, 7.
    if (n == 3 * data.face_start.size())
        data.face_start = {};
    else
        data.face_start.push_back(std::uint32_t(n));
}

// ---- welding ---------------------------------------------------------------------------

struct point_bits {
    // Compared as bits, not as floats: 0 and -0 stay two points, while a NaN matches one of the
    // same bits.
    std::uint32_t x, y, z;
};

static point_bits bits_of(vector p)
{
    return {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
            std::bit_cast<std::uint32_t>(p.z)};
}

static bool same(point_bits a, point_bits b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

static std::uint64_t point_hash(point_bits b)
{
    // A product carries bits only upwards, so x, in the high half, would not reach the low bits
    // that pick a slot; the shifts bring it down.
    std::uint64_t h = (std::uint64_t(b.x) << 32 | b.y) * 0x9e3779b97f4a7c15ull;
    h ^= (h >> 29) ^ (std::uint64_t(b.z) * 0xbf58476d1ce4e5b9ull);
    return h ^ (h >> 32);
}

// Points keep the order of first appearance: corners A B C C B D give points A B C D and indices 0
// 1 2 2 1 3.
welded weld(std::span<const vector> corners)
{
    welded out;
    out.corners.resize(corners.size());
    // Open addressing at most half full: slots hold a point's index + 1, 0 is free.
    std::size_t slots = 16;
    // A power of two lets mask stand in for a remainder, and the free half ensures that every
    // probe ends. Nine corners take 32 slots.
    while (slots < 2 * corners.size())
        slots *= 2;
    std::vector<std::uint32_t> table(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t i = 0; i < corners.size(); i++) {
        point_bits b = bits_of(corners[i]);
        std::size_t s = point_hash(b) & mask;
        for (;;) {
            std::uint32_t at = table[s];
            if (at == 0) {
                out.points.push_back(corners[i]);
                table[s] = std::uint32_t(out.points.size());
                out.corners[i] = std::uint32_t(out.points.size() - 1);
                break;
            }
            // Different points can share a slot, so the bits decide; on a mismatch the probe goes
            // on to the next slot, wrapping at the end.
            if (same(bits_of(out.points[at - 1]), b)) {
                out.corners[i] = at - 1;
                break;
            }
            s = (s + 1) & mask;
        }
    }
    return out;
}

vector normal_of(const polygon& p)
{
    // In double, neither the differences nor the products of finite floats overflow. Corners
    // (0,0,0), (1,0,0), (0,1,0) give (0,0,1): u, v, w run counterclockwise seen from the normal's
    // side.
    double ax = double(p.v.x) - p.u.x, ay = double(p.v.y) - p.u.y, az = double(p.v.z) - p.u.z;
    double bx = double(p.w.x) - p.u.x, by = double(p.w.y) - p.u.y, bz = double(p.w.z) - p.u.z;
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as !(len > 0) to catch NaN too; a triangle without area or with a coordinate that is
    // not finite gets the zero vector.
    if (!(len > 0) || !std::isfinite(len))
        return {0, 0, 0};
    return {float(nx / len), float(ny / len), float(nz / len)};
}

// An empty string means success, anything else is the message. line moves past the words read, and
// on failure c may be partly filled.
std::string take_point(std::string_view& line, float c[3])
{
    for (int k = 0; k < 3; k++) {
        std::string_view n = next_word(line);
        if (n.empty())
            return "a vertex needs three coordinates";
        if (!parse_float(n, c[k]))
            return "expected a coordinate, found " + quoted(n);
    }
    return "";
}

} // namespace polywind
