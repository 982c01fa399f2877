// What the mesh formats share: a source read through one buffer (lines for the text formats,
// runs of bytes for the binary ones), numbers in and out, a buffered sink, triangles appended
// in place, and the welding of equal points for the indexed formats.
#pragma once

#include "base/memory.h"
#include "base/polygon_list.h"
#include "base/types.h"
#include "formats/mesh_format.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace polywind {

// A source read through one buffer, which grows only to hold the longest line or run asked
// for. A read error counts as the end of the input, with failed set.
struct in_stream {
    explicit in_stream(const source& from, std::size_t block_bytes = std::size_t(1) << 20);

    const char* data() const { return buf.get() + pos; }
    std::size_t available() const { return have - pos; }
    // Bytes of the input taken so far (the place of data()).
    std::uint64_t offset() const { return before + pos; }
    // n <= available().
    void skip(std::size_t n) { pos += n; }
    // At least n bytes at data(); false when the input ends (or fails) first.
    bool need(std::size_t n) { return available() >= n || fill(n); }
    // Skips n bytes of the input; false when it ends first.
    bool skip_bytes(std::uint64_t n);
    // The next line without its "\n" or "\r\n", valid until the next call; false at the end.
    bool line(std::string_view& text);
    // Up to cap bytes of what is left, the buffered ones first: a source for another reader.
    long take(char* to, std::size_t cap);

    std::uint64_t lines = 0; // lines taken by line()
    bool failed = false;

  private:
    bool fill(std::size_t n);
    const source& from;
    block<char> buf;
    std::size_t room, pos = 0, have = 0, scanned = 0;
    std::uint64_t before = 0;
    bool ended = false;
};

// Whole lines at in.data(), in.skip() not yet called: up to the last "\n" among the first want
// bytes, or all that is left when the input ends before them. Empty when a line is longer.
std::string_view whole_lines(in_stream& in, std::size_t want);
// text cut at line ends into at most parts pieces of about equal size, in order.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t parts);
// The next line of a piece of whole lines, as in_stream::line gives it; false when none is left.
inline bool next_line(std::string_view& rest, std::string_view& line)
{
    if (rest.empty())
        return false;
    std::size_t nl = rest.find('\n');
    std::size_t end = nl == rest.npos ? rest.size() : nl;
    line = rest.substr(0, end > 0 && rest[end - 1] == '\r' ? end - 1 : end);
    rest.remove_prefix(nl == rest.npos ? rest.size() : nl + 1);
    return true;
}
// The threads a text reader parses its blocks on.
unsigned reading_threads();
// Bytes of text a parallel reader takes a round: enough to keep every thread busy, few enough
// that the block stays a small buffer beside the triangles.
inline constexpr std::size_t text_block = std::size_t(2) << 20;

// Fails the read with why set to "line N: what" ("byte N" for binary formats); or, when the
// stream itself failed, to the read error. Always returns false.
bool fail_at_line(const in_stream& in, read_failure& why, std::string what);
bool fail_at_byte(const in_stream& in, std::uint64_t at, read_failure& why, std::string what);
// Fails the read of an input that holds no byte, why set to "is empty: what" (what the format
// opens with), or to the read error. Always returns false.
bool fail_empty(const in_stream& in, read_failure& why, const std::string& what);

// White space within a line: space, tab, \v, \f, \r.
inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
// The next word of text (empty when none is left), text advanced past it.
std::string_view next_word(std::string_view& text);
// The whole of w as the nearest float: decimal with an optional sign ('+' too), "inf",
// "infinity", "nan" in any case with a sign; beyond the range +-inf, below it +-0.
bool parse_float(std::string_view w, float& v);
// The whole of w as a decimal integer with an optional sign, if it fits in 64 bits.
bool integer_of(std::string_view w, long long& v);
// Word for word, ASCII letters in any case.
bool same_word(std::string_view a, const char* b);
// How w looks in a message: at most 40 bytes, what is not printable as \xNN.
std::string shown(std::string_view w);
// shown(w) in double quotes.
std::string quoted(std::string_view w);

// Takes the three coordinates of a point from the front of line (OBJ's v, OFF's point lines);
// an empty text, or what was wrong for fail_at_line.
std::string take_point(std::string_view& line, float c[3]);

// Triangles appended to a list that grows in steps; done() trims it to what was added.
struct appender {
    polygon_list& list;
    std::size_t count = 0;
    void add(const polygon& p)
    {
        if (count == list.size())
            list.resize(count + std::max<std::size_t>(4096, count / 2));
        list[count++] = p;
    }
    void done() { list.resize(count); }
};

// The triangles of a face of corners given one at a time, split into a fan from the first.
struct fan {
    vector first{}, last{};
    std::size_t corners = 0;
    void add(appender& out, vector p)
    {
        if (corners == 0)
            first = p;
        else if (corners >= 2)
            out.add({first, last, p});
        last = p;
        corners++;
    }
};

// A sink written through a buffer of its own; once a write fails every later one is skipped.
struct out_stream {
    explicit out_stream(const sink& to);
    // Room for n <= 4096 bytes at the returned place; give the end of what was put to done.
    char* room(std::size_t n)
    {
        if (room_left() < n)
            flush();
        return buf.get() + used;
    }
    void done(char* end) { used = std::size_t(end - buf.get()); }
    void put(const char* data, std::size_t n);
    void put(std::string_view s) { put(s.data(), s.size()); }
    // Everything handed to the sink: true when every write succeeded.
    bool finish();

  private:
    std::size_t room_left() const { return size - used; }
    void flush();
    const sink& to;
    block<char> buf;
    std::size_t size, used = 0;
    bool ok = true;
};

// The shortest decimal that reads back as v (to_chars), at most 16 bytes; "inf", "-nan"...
char* put_float(char* p, float v);
char* put_uint(char* p, std::uint64_t v);

// Each point of list once, in the order of first use, with the index of every corner
// (3 * triangle + corner); points are the same only when all their bits are.
struct welded {
    std::vector<vector> points;
    std::vector<std::uint32_t> corners;
};
// Throws std::bad_alloc; list.size() <= most_welded, so that every corner has a 32-bit number
// and every point one that fits a signed int.
welded weld(std::span<const polygon> list);
inline constexpr std::size_t most_welded = 0x7fffffff / 3;

// The unit normal of the plane p winds around, by the right hand; 0 when it has none.
vector normal_of(const polygon& p);

} // namespace polywind
