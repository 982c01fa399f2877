// OFF: counts first, then a point a line and a face a line, indices from 0.
#include "formats/off.h"

#include "base/parallel.h"

namespace polywind {

// The keyword's letters: [ST][C][N]OFF. 4OFF (four dimensions) and nOFF (any) are not ours.
static bool off_keyword(std::string_view w)
{
    if (w.size() < 3 || w.substr(w.size() - 3) != "OFF")
        return false;
    w.remove_suffix(3);
    if (w.starts_with("ST"))
        w.remove_prefix(2);
    if (w.starts_with("C"))
        w.remove_prefix(1);
    if (w.starts_with("N"))
        w.remove_prefix(1);
    return w.empty();
}

// The line without its comment.
static std::string_view uncommented(std::string_view line)
{
    return line.substr(0, line.find('#'));
}

bool off_head(const char* head, std::size_t n)
{
    std::string_view text(head, n);
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = uncommented(text.substr(0, nl));
        text.remove_prefix(nl == text.npos ? text.size() : nl + 1);
        std::string_view w = next_word(line);
        if (!w.empty())
            return off_keyword(w);
    }
    return false;
}

// The next line that holds more than white space and comments; false at the end.
static bool content_line(in_stream& in, std::string_view& line)
{
    while (in.line(line)) {
        line = uncommented(line);
        std::string_view probe = line;
        if (!next_word(probe).empty())
            return true;
    }
    return false;
}

namespace {

// A piece of a block of points or faces, parsed on a thread of its own; whole is false once a
// line is anything but a plain point (face), and the piece is then read again line by line.
struct off_piece {
    std::string_view text;
    std::uint64_t lines = 0, items = 0;
    bool whole = true;
    std::vector<vector> points;
    std::vector<std::uint32_t> corners; // three a triangle, into the table
    std::size_t first = 0;              // triangles of the pieces before

    // The piece's content lines, one at a time; false at its end.
    bool content(std::string_view& rest, std::string_view& line)
    {
        while (next_line(rest, line)) {
            lines++;
            line = uncommented(line);
            std::string_view probe = line;
            if (!next_word(probe).empty())
                return true;
        }
        return false;
    }

    void parse_points()
    {
        lines = items = 0;
        whole = true;
        points.clear();
        std::string_view rest = text, line;
        while (content(rest, line)) {
            float c[3];
            for (float& x : c)
                if (!parse_float(next_word(line), x)) {
                    whole = false;
                    return;
                }
            points.push_back({c[0], c[1], c[2]});
            items++;
        }
    }

    void parse_faces(std::size_t table)
    {
        lines = items = 0;
        whole = true;
        corners.clear();
        std::string_view rest = text, line;
        while (content(rest, line)) {
            long long k, at;
            if (!integer_of(next_word(line), k) || k < 3) {
                whole = false;
                return;
            }
            std::uint32_t c0 = 0, last = 0;
            for (long long j = 0; j < k; j++) {
                if (!integer_of(next_word(line), at) || at < 0 || std::uint64_t(at) >= table) {
                    whole = false;
                    return;
                }
                if (j >= 2)
                    corners.insert(corners.end(), {c0, last, std::uint32_t(at)});
                if (j == 0)
                    c0 = std::uint32_t(at);
                last = std::uint32_t(at);
            }
            items++;
        }
    }
};

// Cuts the next block of whole lines into pieces and parses them on the threads; gives back
// how many pieces, from the first, are whole and hold no more than most items in all.
template <class F>
std::size_t parse_block(in_stream& in, std::vector<off_piece>& pieces, std::uint64_t most,
                        unsigned threads, const F& parse)
{
    std::string_view text = whole_lines(in, text_block);
    if (text.empty())
        return 0;
    std::vector<std::string_view> cut = split_lines(text, 2 * std::size_t(threads));
    pieces.resize(cut.size());
    for (std::size_t j = 0; j < cut.size(); j++)
        pieces[j].text = cut[j];
    run_tasks(pieces.size(), threads, [&](std::size_t j) { parse(pieces[j]); });
    std::size_t good = 0;
    for (std::uint64_t items = 0; good < pieces.size() && pieces[good].whole; good++) {
        items += pieces[good].items;
        if (items > most)
            break;
    }
    return good;
}

// Takes the lines of the first good pieces as read.
void took(in_stream& in, const std::vector<off_piece>& pieces, std::size_t good)
{
    std::size_t bytes = 0;
    for (std::size_t j = 0; j < good; j++) {
        bytes += pieces[j].text.size();
        in.lines += pieces[j].lines;
    }
    in.skip(bytes);
}

// Points read in blocks on the threads, as long as they are plain; the count read so far.
std::uint64_t point_blocks(in_stream& in, std::uint64_t points, std::vector<vector>& table)
{
    const unsigned threads = reading_threads();
    std::vector<off_piece> pieces;
    while (table.size() < points) {
        std::size_t good = parse_block(in, pieces, points - table.size(), threads,
                                       [](off_piece& p) { p.parse_points(); });
        for (std::size_t j = 0; j < good; j++)
            table.insert(table.end(), pieces[j].points.begin(), pieces[j].points.end());
        took(in, pieces, good);
        if (good < pieces.size() || good == 0)
            break;
    }
    return table.size();
}

// Faces read in blocks on the threads, as long as they are plain; the count read so far.
std::uint64_t face_blocks(in_stream& in, std::uint64_t faces, const std::vector<vector>& table,
                          appender& out)
{
    const unsigned threads = reading_threads();
    std::vector<off_piece> pieces;
    std::uint64_t done = 0;
    while (done < faces) {
        std::size_t good = parse_block(in, pieces, faces - done, threads,
                                       [&](off_piece& p) { p.parse_faces(table.size()); });
        std::size_t first = out.count;
        for (std::size_t j = 0; j < good; j++) {
            pieces[j].first = first;
            first += pieces[j].corners.size() / 3;
            done += pieces[j].items;
        }
        if (first > out.list.size())
            out.list.resize(first);
        // The look-ups land at random in a shuffled mesh: on every thread they overlap.
        run_tasks(good, threads, [&](std::size_t j) {
            const off_piece& p = pieces[j];
            polygon* to = out.list.data() + p.first;
            for (std::size_t t = 0; t < p.corners.size() / 3; t++)
                to[t] = {table[p.corners[3 * t]], table[p.corners[3 * t + 1]],
                         table[p.corners[3 * t + 2]]};
        });
        out.count = first;
        took(in, pieces, good);
        if (good < pieces.size() || good == 0)
            break;
    }
    return done;
}

} // namespace

static bool count_of(in_stream& in, std::string_view w, const char* what, std::uint64_t& n,
                     read_failure& why)
{
    long long v;
    if (!integer_of(w, v) || v < 0)
        return fail_at_line(in, why,
                            std::string("expected the count of ") + what + ", found " + quoted(w));
    n = std::uint64_t(v);
    return true;
}

bool read_off(in_stream& in, appender& out, read_failure& why)
{
    std::string_view line;
    if (!content_line(in, line)) {
        if (in.lines == 0)
            return fail_empty(in, why, "an OFF opens with \"OFF\" or its counts");
        return fail_at_line(in, why, "the file ends before \"OFF\" or the counts");
    }
    std::string_view rest = line, w = next_word(rest);
    if (off_keyword(w)) {
        if (std::string_view probe = rest; !next_word(probe).empty())
            line = rest;
        else if (!content_line(in, line))
            return fail_at_line(in, why, "the file ends before the counts");
    } else if (w == "BINARY" || w.find("OFF") != w.npos) {
        return fail_at_line(in, why, quoted(w) + " is not an OFF this reader knows");
    }
    rest = line;
    std::uint64_t points, faces, edges;
    if (!count_of(in, next_word(rest), "points", points, why) ||
        !count_of(in, next_word(rest), "faces", faces, why))
        return false;
    if (std::string_view e = next_word(rest); !e.empty() && !count_of(in, e, "edges", edges, why))
        return false;
    if (std::string_view more = next_word(rest); !more.empty()) {
        if (same_word(more, "binary"))
            return fail_at_line(in, why, "binary OFF is not read");
        return fail_at_line(in, why, "expected the end of the counts, found " + quoted(more));
    }

    std::vector<vector> table;
    table.reserve(std::size_t(std::min<std::uint64_t>(points, 1 << 16))); // grows as they come
    for (std::uint64_t i = point_blocks(in, points, table); i < points; i++) {
        if (!content_line(in, line))
            return fail_at_line(in, why,
                                "the file ends before point " + std::to_string(i + 1) + " of " +
                                    std::to_string(points));
        float c[3];
        if (std::string what = take_point(line, c); !what.empty())
            return fail_at_line(in, why, what);
        table.push_back({c[0], c[1], c[2]});
    }
    // The table is whole here: every index can be checked as soon as it is read.
    for (std::uint64_t i = table.size() < 0xffffffffu ? face_blocks(in, faces, table, out) : 0;
         i < faces; i++) {
        if (!content_line(in, line))
            return fail_at_line(in, why,
                                "the file ends before face " + std::to_string(i + 1) + " of " +
                                    std::to_string(faces));
        std::string_view k_word = next_word(line);
        long long k;
        if (!integer_of(k_word, k) || k < 0)
            return fail_at_line(in, why, "expected a face's corner count, found " + quoted(k_word));
        if (k < 3)
            return fail_at_line(
                in, why, "a face of " + std::to_string(k) + " corners (three or more needed)");
        fan f;
        for (long long j = 0; j < k; j++) {
            std::string_view n = next_word(line);
            long long at;
            if (n.empty())
                return fail_at_line(in, why,
                                    "the face has " + std::to_string(j) + " of its " +
                                        std::to_string(k) + " corners");
            if (!integer_of(n, at))
                return fail_at_line(in, why, "expected a face index, found " + quoted(n));
            if (at < 0 || std::uint64_t(at) >= table.size())
                return fail_at_line(in, why,
                                    "face index " + std::to_string(at) + " out of range (" +
                                        std::to_string(table.size()) + " vertices)");
            f.add(out, table[std::size_t(at)]);
        }
    }
    if (content_line(in, line))
        return fail_at_line(in, why,
                            "more than the " + std::to_string(points) + " points and " +
                                std::to_string(faces) + " faces the counts give");
    if (in.failed)
        return fail_at_line(in, why, "");
    return true;
}

bool write_off(std::span<const polygon> list, const sink& to)
{
    if (list.size() > most_welded)
        return false;
    welded m = weld(list);
    out_stream out(to);
    char* q = out.room(64);
    std::memcpy(q, "OFF\n", 4);
    q = put_uint(q + 4, m.points.size());
    *q++ = ' ';
    q = put_uint(q, list.size());
    std::memcpy(q, " 0\n", 3);
    out.done(q + 3);
    for (vector p : m.points) {
        q = out.room(64);
        q = put_float(q, p.x);
        *q++ = ' ';
        q = put_float(q, p.y);
        *q++ = ' ';
        q = put_float(q, p.z);
        *q++ = '\n';
        out.done(q);
    }
    for (std::size_t i = 0; i < m.corners.size(); i += 3) {
        q = out.room(64);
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

} // namespace polywind
