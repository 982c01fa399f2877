// The reader toolkit the mesh formats share: a source read through one buffer (lines for the
// text formats, runs of bytes for the binary ones), the failure a reader hands back, blocks
// parsed in pieces on the threads, words and numbers, where a reader puts what it reads, a
// buffered sink with the number and index lines the text writers write, and the welding of
// equal points.
#pragma once

#include "base/memory.h"
#include "base/parallel.h"
#include "base/polygon_list.h"
#include "base/types.h"
#include "formats/mesh_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace polywind {

// ---- streams and failures ----------------------------------------------------------------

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
    // Where the line that line() gave last begins in the input.
    std::uint64_t line_at() const { return last_line; }
    // The bytes of that line with its end, as the input held them; valid until the next call.
    std::string_view raw_line() const
    {
        std::size_t n = std::size_t(offset() - last_line);
        return {data() - n, n};
    }
    // Up to cap bytes of what is left, the buffered ones first: a source for another reader.
    long take(char* to, std::size_t cap);

    std::uint64_t lines = 0; // lines taken by line()
    bool failed = false;

  private:
    bool fill(std::size_t n);
    const source& from;
    block<char> buf;
    std::size_t room, pos = 0, have = 0, scanned = 0;
    std::uint64_t before = 0, last_line = 0;
    bool ended = false;
};

// Why a file could not be read. where: "byte 1184", "line 12", or empty for the file as a
// whole; what: "face index 9 out of range (8 vertices)". io: reading the source failed, as
// opposed to it holding something that is not the format.
struct read_failure {
    std::string where;
    std::string what;
    bool io = false;
    std::optional<mesh_format> other; // the bytes plainly are this format, not the one asked
};
// "where: what", or what alone.
std::string failure_text(const read_failure& why);

// Fails the read with why set to "line N: what" ("byte N" for binary formats); or, when the
// stream itself failed, to the read error. Always returns false.
bool fail_at_line(const in_stream& in, read_failure& why, std::string what);
bool fail_at_byte(const in_stream& in, std::uint64_t at, read_failure& why, std::string what);
// Fails the read of an input that holds no byte, why set to "is empty: what" (what the format
// opens with), or to the read error. Always returns false.
bool fail_empty(const in_stream& in, read_failure& why, const std::string& what);

// ---- blocks in pieces on the threads -------------------------------------------------------

// Bytes a parallel reader takes a round: enough to keep every thread busy, few enough that the
// block stays a small buffer beside the mesh.
inline constexpr std::size_t text_block = std::size_t(2) << 20;

// What every piece of a block holds: its bytes, where they begin in the input, the lines it
// read, and whether it is whole (every line or record plain, so the block reader may take it).
struct block_piece {
    std::string_view text;
    std::uint64_t at = 0;
    std::uint64_t lines = 0;
    bool whole = true;
};

// Whole lines at in.data(), in.skip() not yet called: up to the last "\n" among the first want
// bytes, or all that is left when the input ends before them. Empty when a line is longer.
std::string_view whole_lines(in_stream& in, std::size_t want);
// text cut at line ends into at most parts pieces of about equal size, in order.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t parts);
// The next block of whole lines at in.data(), cut for threads threads; empty at the end.
std::vector<std::string_view> line_pieces(in_stream& in, unsigned threads);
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

// The skeleton of every block reader. The pieces of cut (consecutive, from in.data() on) are
// parsed by parse(piece) on the threads; take(pieces) then keeps those it can, from the first,
// and says how many. Their bytes and lines are taken from in; the rest stays, for the next
// block or a reader that goes line by line (and says what is wrong). Piece derives from
// block_piece. Gives back the pieces taken.
template <class Piece, class Parse, class Take>
std::size_t run_block(in_stream& in, const std::vector<std::string_view>& cut,
                      std::vector<Piece>& pieces, unsigned threads, const Parse& parse,
                      const Take& take)
{
    pieces.resize(cut.size());
    const char* base = in.data();
    for (std::size_t j = 0; j < cut.size(); j++) {
        Piece& p = pieces[j];
        p.text = cut[j];
        p.at = in.offset() + std::uint64_t(cut[j].data() - base);
        p.lines = 0;
        p.whole = true;
    }
    run_tasks(pieces.size(), threads, [&](std::size_t j) { parse(pieces[j]); });
    std::size_t taken = take(pieces), bytes = 0;
    for (std::size_t j = 0; j < taken; j++) {
        bytes += pieces[j].text.size();
        in.lines += pieces[j].lines;
    }
    in.skip(bytes);
    return taken;
}

// ---- words and numbers ---------------------------------------------------------------------

// White space within a line: space, tab, \v, \f, \r.
inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
// The next word of text (empty when none is left), text advanced past it.
std::string_view next_word(std::string_view& text);
// Whether line holds no word.
inline bool blank(std::string_view line)
{
    return next_word(line).empty();
}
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

// ---- turning a face in place ----------------------------------------------------------------

// What a face turner gives back when the bytes before it are no face of the corners it was told.
inline constexpr std::size_t no_face = ~std::size_t(0);
// Where a word or a group of words stands in a text: text[b .. e).
struct text_span {
    std::size_t b, e;
};
// text[from .. corners.back().e) onto turned with the corners in the order first, last, ...,
// second, each whole, and what stands between them left where it stood: a face turned whole,
// corner 0 first. corners holds at least one span, in order, from from on.
void append_turned(std::string_view text, std::size_t from, std::span<const text_span> corners,
                   std::string& turned);
// The spans of the words of text[from ..) up to the end of its line (or of text) into words
// (emptied first), a word that begins with '#' and all behind it left out; gives where the line
// ends ("\n" or the end of text). words is the turner's own, kept from face to face.
std::size_t line_words(std::string_view text, std::size_t from, std::vector<text_span>& words);

// ---- where a reader puts the mesh ------------------------------------------------------------

// Every face as the triangles of its fan, appended to a list that grows in steps, with where
// each face's triangles start and, when asked, where each face's bytes begin in the input.
struct triangle_sink {
    polygon_list& list;
    face_map* faces = nullptr;                     // when set: filled once a face is more than
                                                   // one triangle, and left empty until then
    std::vector<std::uint64_t>* face_at = nullptr; // when set: each face's first byte
    std::size_t count = 0;                         // triangles so far
    std::uint64_t face_total = 0;
    bool polygons = false;      // a face of more than one triangle has come: faces->start is kept
    std::size_t face_first = 0; // the triangle the face begun last begins with

    // A face begins at byte at; its triangles follow through add(), then end_face().
    void begin_face(std::uint64_t at)
    {
        if (polygons)
            faces->start.push_back(std::uint32_t(count));
        if (face_at)
            face_at->push_back(at);
        face_first = count;
        face_total++;
    }
    void end_face()
    {
        if (faces && !polygons && count - face_first != 1) {
            polygons_from(face_total - 1);
            faces->start.push_back(std::uint32_t(face_first));
        }
    }
    void add(const polygon& p)
    {
        if (count == list.size())
            list.resize(count + std::max<std::size_t>(4096, count / 2));
        list[count++] = p;
    }
    // Room for n triangles behind those there, and for faces more faces whose places the
    // caller puts with put_face.
    polygon* grow(std::size_t n, std::size_t more_faces)
    {
        if (count + n > list.size())
            list.resize(count + n);
        polygon* p = list.data() + count;
        count += n;
        if (faces && !polygons && n != more_faces)
            polygons_from(std::size_t(face_total));
        if (polygons)
            faces->start.resize(face_total + more_faces);
        if (face_at)
            face_at->resize(face_total + more_faces);
        face_total += more_faces;
        return p;
    }
    // Face number face of the room grow() made: k corners, points v of table, its bytes from
    // at on, its triangles from number first on.
    void put_face(std::size_t face, std::size_t first, const std::uint32_t* v, std::size_t k,
                  const vector* table, std::uint64_t at)
    {
        polygon* out = list.data() + first;
        for (std::size_t i = 2; i < k; i++)
            out[i - 2] = {table[v[0]], table[v[i - 1]], table[v[i]]};
        if (polygons)
            faces->start[face] = std::uint32_t(first);
        if (face_at)
            (*face_at)[face] = at;
    }
    // Back to triangles triangles and faces faces, as they were when there were as many.
    void trim(std::size_t triangles, std::uint64_t faces_then)
    {
        count = triangles;
        face_total = faces_then;
        if (polygons)
            faces->start.resize(faces_then);
        if (face_at)
            face_at->resize(faces_then);
    }
    // Trims the list to what was added and closes the face starts.
    void done();

  private:
    // The first n faces were a triangle each: their starts are their numbers.
    void polygons_from(std::size_t n);
};

// Where a reader puts what it reads: triangles for the check and the walk, or the whole mesh
// for a conversion (data set). Readers run their blocks on threads threads.
struct mesh_target {
    triangle_sink* triangles = nullptr;
    mesh_data* data = nullptr;
    unsigned threads = 1;
    encoding numbers = encoding::text; // set by the reader: how the file's numbers were
};

// The triangles of a face of corners given one at a time, split into a fan from the first.
struct fan {
    vector first{}, last{};
    std::size_t corners = 0;
    void add(triangle_sink& out, vector p)
    {
        if (corners == 0)
            first = p;
        else if (corners >= 2)
            out.add({first, last, p});
        last = p;
        corners++;
    }
};

// A face of the model begins: its corners follow (in data.corners, or data.points for a soup).
inline void begin_model_face(mesh_data& data)
{
    data.face_start.push_back(std::uint32_t(data.soup ? data.points.size() : data.corners.size()));
}
// Closes the model's face starts: one more entry behind the last face, or none at all when
// every face is a triangle.
void close_model_faces(mesh_data& data);

// ---- writing -----------------------------------------------------------------------------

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
// The decimal digits of v, at most 20 bytes.
char* put_digits(char* p, std::uint64_t v);
// n values as put_float writes them, a space before each: at most 17 n bytes.
char* put_floats(char* p, const float* v, std::size_t n);
// n indices plus base, a space before each: at most 21 n bytes.
char* put_indices(char* p, const std::uint32_t* index, std::size_t n, std::uint32_t base);
// Face f of m as OFF and ASCII PLY write it, "k i1 .. ik" with indices from 0, into out;
// no line end.
void put_counted_face(out_stream& out, const mesh_data& m, std::size_t f);

// The unit normal of the plane p winds around, by the right hand; 0 when it has none.
vector normal_of(const polygon& p);

// Each point of a soup once, in the order of first use, with the index of every corner; points
// are the same only when all their bits are.
struct welded {
    std::vector<vector> points;
    std::vector<std::uint32_t> corners;
};
// Throws std::bad_alloc; corners.size() <= most_welded, so that every point has a number that
// fits a signed int.
welded weld(std::span<const vector> corners);
inline constexpr std::size_t most_welded = 0x7fffffff;

} // namespace polywind
