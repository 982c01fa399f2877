// OBJ: one statement a line, points first, faces indexing them from 1.
#include "formats/obj.h"

#include "base/parallel.h"

#include <algorithm>

namespace polywind {

static bool keyword_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

static bool is_keyword(std::string_view w)
{
    if (w.empty() || !((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= 'A' && w[0] <= 'Z')))
        return false;
    return std::all_of(w.begin(), w.end(), keyword_char);
}

bool obj_head(const char* head, std::size_t n)
{
    std::string_view text(head, n);
    while (!text.empty()) {
        std::size_t nl = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == text.npos ? text.size() : nl + 1);
        std::string_view rest = line, w = next_word(rest);
        if (w.empty() || w[0] == '#')
            continue;
        for (const char* k : {"v", "vt", "vn", "vp", "f", "o", "g", "s", "mtllib", "usemtl"})
            if (w == k)
                return nl != std::string_view::npos || !rest.empty();
        return false;
    }
    return false;
}

// The numbers behind a point's three coordinates, up to the line's end or a comment; -1 when
// a word there is no number, bad then set to it.
static int numbers_behind(std::string_view rest, std::string_view& bad)
{
    int n = 0;
    for (std::string_view w = next_word(rest); !w.empty() && w[0] != '#'; w = next_word(rest)) {
        float x;
        if (!parse_float(w, x)) {
            bad = w;
            return -1;
        }
        n++;
    }
    return n;
}

// A weight, or the red, green and blue of a colour, or nothing: neither is ours to keep.
static bool point_extras(int n)
{
    return n == 0 || n == 1 || n == 3;
}

// True when a "\r" in text is followed by anything but "\n": a line end of old Mac files.
static bool lone_return(std::string_view text)
{
    for (std::size_t i = text.find('\r'); i != text.npos; i = text.find('\r', i + 1))
        if (i + 1 < text.size() && text[i + 1] != '\n')
            return true;
    return false;
}

namespace {

// The lines of in where a lone "\r" ends one too, each counted in in.lines.
struct obj_lines {
    in_stream& in;
    std::string_view rest;
    bool more = false; // rest holds the lines behind a lone "\r"

    bool next(std::string_view& line)
    {
        if (more)
            in.lines++;
        else if (!in.line(rest))
            return false;
        std::size_t cr = rest.find('\r');
        line = rest.substr(0, cr);
        more = cr != rest.npos;
        rest.remove_prefix(more ? cr + 1 : rest.size());
        return true;
    }
};

} // namespace

// The rest of in, line by line: what the blocks leave, and every message.
static bool read_lines(in_stream& in, std::vector<vector>& points, appender& out, read_failure& why)
{
    obj_lines lines{in, {}};
    std::string_view line;
    while (lines.next(line)) {
        std::string_view w = next_word(line);
        if (w.empty() || w[0] == '#')
            continue;
        if (w == "v") {
            float c[3];
            if (std::string what = take_point(line, c); !what.empty())
                return fail_at_line(in, why, what);
            std::string_view bad;
            int n = numbers_behind(line, bad);
            if (n < 0)
                return fail_at_line(in, why,
                                    "expected a weight or a colour behind the point, found " +
                                        quoted(bad));
            if (!point_extras(n))
                return fail_at_line(in, why,
                                    "a point of " + std::to_string(n + 3) +
                                        " numbers (three, then a weight or a colour of three)");
            points.push_back({c[0], c[1], c[2]});
        } else if (w == "f") {
            fan f;
            for (std::string_view c = next_word(line); !c.empty() && c[0] != '#';
                 c = next_word(line)) {
                std::string_view first = c.substr(0, c.find('/'));
                long long i;
                if (!integer_of(first, i))
                    return fail_at_line(in, why, "expected a corner, found " + quoted(c));
                long long n = static_cast<long long>(points.size());
                long long at = i > 0 ? i - 1 : n + i;
                if (i == 0 || at < 0 || at >= n)
                    return fail_at_line(in, why,
                                        "face index " + std::to_string(i) + " out of range (" +
                                            std::to_string(n) + " vertices)");
                f.add(out, points[std::size_t(at)]);
            }
            if (f.corners < 3)
                return fail_at_line(in, why,
                                    "a face of " + std::to_string(f.corners) +
                                        " corners (three or more needed)");
        } else if (!is_keyword(w)) {
            return fail_at_line(in, why, "expected a statement, found " + quoted(w));
        }
    }
    if (in.failed)
        return fail_at_line(in, why, "");
    return true;
}

namespace {

// A piece of a block, parsed on a thread of its own. A face's corners can name points of the
// pieces before, whose count is not known yet: they are kept as written and resolved once it is.
struct obj_piece {
    std::string_view text;
    std::uint64_t lines = 0;
    std::vector<vector> points;
    std::vector<std::int32_t> corners; // three a triangle, as written
    // From each triangle named on, the piece's points before its face: points seldom come
    // between faces, so a piece holds few such runs.
    std::vector<std::pair<std::size_t, std::size_t>> before;
    std::size_t triangles = 0;
    bool whole = true;               // false: a line the sequential reader must see
    std::size_t base = 0, first = 0; // points and triangles of the pieces before

    void parse()
    {
        lines = 0;
        points.clear();
        corners.clear();
        before.clear();
        triangles = 0;
        whole = !lone_return(text);
        std::string_view rest = whole ? text : std::string_view(), line;
        while (next_line(rest, line)) {
            lines++;
            std::string_view w = next_word(line);
            if (w.empty() || w[0] == '#')
                continue;
            if (w == "v") {
                float c[3];
                for (float& x : c)
                    if (!parse_float(next_word(line), x))
                        return stop();
                std::string_view bad;
                if (!point_extras(numbers_behind(line, bad)))
                    return stop();
                points.push_back({c[0], c[1], c[2]});
            } else if (w == "f") {
                std::int32_t first_corner = 0, last = 0;
                std::size_t k = 0;
                for (std::string_view c = next_word(line); !c.empty() && c[0] != '#';
                     c = next_word(line), k++) {
                    long long i;
                    if (!integer_of(c.substr(0, c.find('/')), i) || i != std::int32_t(i))
                        return stop();
                    if (k >= 2) {
                        if (before.empty() || before.back().second != points.size())
                            before.push_back({triangles, points.size()});
                        corners.insert(corners.end(), {first_corner, last, std::int32_t(i)});
                        triangles++;
                    }
                    if (k == 0)
                        first_corner = std::int32_t(i);
                    last = std::int32_t(i);
                }
                if (k < 3)
                    return stop();
            } else if (!is_keyword(w)) {
                return stop();
            }
        }
    }
    void stop() { whole = false; }

    // The corners as points of table, into to; false at the first that is out of range.
    bool resolve(const std::vector<vector>& table, polygon* to) const
    {
        for (std::size_t r = 0, t = 0; r < before.size(); r++) {
            long long n = static_cast<long long>(base + before[r].second);
            std::size_t end = r + 1 < before.size() ? before[r + 1].first : triangles;
            for (; t < end; t++) {
                vector* c = &to[t].u;
                for (int k = 0; k < 3; k++) {
                    long long i = corners[3 * t + std::size_t(k)];
                    long long at = i > 0 ? i - 1 : n + i;
                    if (i == 0 || at < 0 || at >= n)
                        return false;
                    c[k] = table[std::size_t(at)];
                }
            }
        }
        return true;
    }
};

} // namespace

// Blocks of whole lines parsed on the threads, as long as every line is plain; the first
// piece that is not is left, with all behind it, to read_lines, which then says what is wrong.
static void read_blocks(in_stream& in, std::vector<vector>& points, appender& out)
{
    const unsigned threads = reading_threads();
    std::vector<obj_piece> pieces;
    for (;;) {
        std::string_view text = whole_lines(in, text_block);
        if (text.empty())
            return;
        std::vector<std::string_view> cut = split_lines(text, 2 * std::size_t(threads));
        pieces.resize(cut.size());
        for (std::size_t j = 0; j < cut.size(); j++)
            pieces[j].text = cut[j];
        run_tasks(pieces.size(), threads, [&](std::size_t j) { pieces[j].parse(); });
        std::size_t whole = 0, base = points.size(), first = out.count;
        for (; whole < pieces.size() && pieces[whole].whole; whole++) {
            pieces[whole].base = base;
            pieces[whole].first = first;
            base += pieces[whole].points.size();
            first += pieces[whole].triangles;
        }
        for (std::size_t j = 0; j < whole; j++)
            points.insert(points.end(), pieces[j].points.begin(), pieces[j].points.end());
        if (first > out.list.size())
            out.list.resize(first);
        std::vector<char> resolved(whole);
        run_tasks(whole, threads, [&](std::size_t j) {
            resolved[j] = pieces[j].resolve(points, out.list.data() + pieces[j].first);
        });
        // Everything before the first piece that failed stands; it and the rest are read again.
        std::size_t good = 0, bytes = 0;
        for (; good < whole && resolved[good]; good++) {
            bytes += pieces[good].text.size();
            in.lines += pieces[good].lines;
        }
        in.skip(bytes);
        if (good < whole) {
            points.resize(pieces[good].base);
            out.count = pieces[good].first;
        } else {
            out.count = first;
        }
        if (good < pieces.size())
            return;
    }
}

bool read_obj(in_stream& in, appender& out, read_failure& why)
{
    std::vector<vector> points;
    read_blocks(in, points, out);
    return read_lines(in, points, out, why);
}

bool write_obj(std::span<const polygon> list, const sink& to)
{
    if (list.size() > most_welded)
        return false;
    welded m = weld(list);
    out_stream out(to);
    for (vector p : m.points) {
        char* q = out.room(64);
        *q++ = 'v';
        for (float c : {p.x, p.y, p.z}) {
            *q++ = ' ';
            q = put_float(q, c);
        }
        *q++ = '\n';
        out.done(q);
    }
    for (std::size_t i = 0; i < m.corners.size(); i += 3) {
        char* q = out.room(64);
        *q++ = 'f';
        for (std::size_t k = 0; k < 3; k++) {
            *q++ = ' ';
            q = put_uint(q, std::uint64_t(m.corners[i + k]) + 1);
        }
        *q++ = '\n';
        out.done(q);
    }
    return out.finish();
}

} // namespace polywind
