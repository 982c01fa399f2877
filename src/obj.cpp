// OBJ: one statement a line, points first, faces indexing them from 1.
#include "obj.h"

#include <algorithm>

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

// The first line that is neither blank nor a comment decides; a head without such a line is not
// taken as OBJ.
bool obj_head(const char* head, std::size_t n)
{
    std::string_view text(head, n);
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == text.npos ? text.size() : nl + 1);
        std::string_view rest = line, w = next_word(rest);
        if (w.empty() || w[0] == '#')
            continue;
        // A keyword that ends the head with no newline or text behind it may be cut short: a final
        // "f" could be the start of "facet", so it does not count, while "f 1" does.
        for (const char* k : {"v", "vt", "vn", "vp", "f", "o", "g", "s", "mtllib", "usemtl"})
            if (w == k)
                return nl != std::string_view::npos || !rest.empty();
        return false;
    }
    return false;
}

// Faces go to out as they are read, so after a failure out may already hold the faces before the
// bad line. An index is checked against the points read so far, so a face can use only vertices
// that stand above it.
bool read_obj(in_stream& in, appender& out, read_failure& why)
{
    std::vector<vector> points;
    std::string_view line;
    while (in.line(line)) {
        std::string_view w = next_word(line);
        if (w.empty() || w[0] == '#')
            continue;
        if (w == "v") {
            float c[3];
            for (float& x : c) {
                std::string_view n = next_word(line);
                if (n.empty())
                    return fail_at_line(in, why, "a vertex needs three coordinates");
                if (!parse_float(n, x))
                    return fail_at_line(in, why, "expected a coordinate, found " + quoted(n));
            }
            points.push_back({c[0], c[1], c[2]}); // a w or a colour behind them is not ours
        } else if (w == "f") {
            fan f;
            // A word that begins with "#" ends the corners, so a comment may follow a face on its
            // line.
            for (std::string_view c = next_word(line); !c.empty() && c[0] != '#';
                 c = next_word(line)) {
                // Of a corner such as "7/1/3" only the 7 is used.
                std::string_view first = c.substr(0, c.find('/'));
                long long i;
                if (!integer_of(first, i))
                    return fail_at_line(in, why, "expected a corner, found " + quoted(c));
                long long n = static_cast<long long>(points.size());
                // Positive indices count from 1, negative ones back from the latest point: with 5
                // points, 1 gives 0, -1 gives 4, and -6 gives -1, which is refused below.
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
            // Other statements, such as "vn" or "usemtl", are skipped unread; a word that is not
            // shaped like a keyword, such as "12", stops the read.
            return fail_at_line(in, why, "expected a statement, found " + quoted(w));
        }
    }
    // The loop ends both at the end of the input and on a read error; only this flag tells them
    // apart.
    if (in.failed)
        return fail_at_line(in, why, "");
    return true;
}

bool write_obj(std::span<const polygon> list, const sink& to)
{
    // Refused before anything is written, so to receives no part of a list that is too long.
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
            // Corners count from 0 and OBJ from 1; widening before the addition keeps the largest
            // index from wrapping.
            q = put_uint(q, std::uint64_t(m.corners[i + k]) + 1);
        }
        *q++ = '\n';
        out.done(q);
    }
    // The loops do not look for failed writes, so the result rests on finish.
    return out.finish();
}
