// OFF: counts first, then a point a line and a face a line, indices from 0.
#include "formats/off.h"

#include <algorithm>

namespace polywind {

namespace {

// What the keyword says a point carries behind its coordinates.
struct off_layout {
    bool normal = false, colour = false, texture = false;
};

// The keyword's letters: [ST][C][N]OFF. 4OFF (four dimensions) and nOFF (any) are not ours.
bool off_keyword(std::string_view w, off_layout* layout = nullptr)
{
    if (w.size() < 3 || w.substr(w.size() - 3) != "OFF")
        return false;
    w.remove_suffix(3);
    off_layout l;
    if (w.starts_with("ST")) {
        w.remove_prefix(2);
        l.texture = true;
    }
    if (w.starts_with("C")) {
        w.remove_prefix(1);
        l.colour = true;
    }
    if (w.starts_with("N")) {
        w.remove_prefix(1);
        l.normal = true;
    }
    if (layout)
        *layout = l;
    return w.empty();
}

// The line without its comment.
std::string_view uncommented(std::string_view line)
{
    return line.substr(0, line.find('#'));
}

// A colour of three or four numbers; bytes when every one is a whole number (0 .. 255), else
// fractions of 1.
bool colour_of(const float* v, const bool* whole, int n, colour& c, bool& bytes)
{
    if (n != 3 && n != 4)
        return false;
    bytes = std::all_of(whole, whole + n, [](bool b) { return b; });
    float ch[4] = {1, 1, 1, 1};
    for (int i = 0; i < n; i++)
        ch[i] = bytes ? float(double(v[i]) / 255) : v[i];
    c = {ch[0], ch[1], ch[2], ch[3]};
    return true;
}

// The numbers of the rest of a line, at most 16; whether each is written as a whole number.
int rest_numbers(std::string_view& text, float* v, bool* whole)
{
    int n = 0;
    for (std::string_view w = next_word(text); !w.empty(); w = next_word(text)) {
        if (n == 16 || !parse_float(w, v[n]))
            return -1;
        long long i;
        whole[n] = integer_of(w, i);
        n++;
    }
    return n;
}

// A piece of a block of points or faces, parsed on a thread of its own; whole is false once a
// line is anything but a plain point (face), and the piece is then read again line by line.
struct off_piece : block_piece {
    bool whole_mesh = false;
    off_layout layout;
    std::uint64_t items = 0;
    std::vector<vector> points, normals;
    std::vector<colour> colours; // one a point with the whole mesh and a C keyword
    std::vector<texcoord> texcoords;
    bool fractions = false;    // a colour of fractions
    std::uint64_t skipped = 0; // numbers behind a point that the keyword does not name
    bool offsets = false;      // the faces' places are noted
    std::vector<std::uint32_t> corners, sizes, face_lines;
    std::vector<colour> face_colours; // one a face with the whole mesh
    bool face_coloured = false, face_fractions = false, face_alpha = false, alpha = false;
    std::size_t triangles = 0;
    std::size_t triangle_base = 0, face_base = 0, corner_base = 0;

    void clear()
    {
        items = 0;
        points.clear();
        normals.clear();
        colours.clear();
        texcoords.clear();
        fractions = face_coloured = face_fractions = face_alpha = alpha = false;
        skipped = 0;
        corners.clear();
        sizes.clear();
        face_lines.clear();
        face_colours.clear();
        triangles = 0;
    }

    // One point's line, without its comment: an empty text, or what is wrong.
    std::string point(std::string_view text)
    {
        float c[3];
        if (std::string what = take_point(text, c); !what.empty())
            return what;
        points.push_back({c[0], c[1], c[2]});
        items++;
        if (!whole_mesh)
            return ""; // what follows the coordinates is not the triangles'
        float v[16];
        bool whole[16];
        int n = rest_numbers(text, v, whole);
        const int fixed = 3 * layout.normal + 2 * layout.texture, colours_n = n - fixed;
        colour col{1, 1, 1, 1};
        bool bytes = false;
        if (n < 0 || colours_n < 0 ||
            (layout.colour &&
             !colour_of(v + 3 * layout.normal, whole + 3 * layout.normal, colours_n, col, bytes)) ||
            (!layout.colour && colours_n != 0)) {
            skipped += std::uint64_t(std::max(n, 1));
            n = -1;
        }
        if (layout.normal)
            normals.push_back(n < 0 ? vector{0, 0, 0} : vector{v[0], v[1], v[2]});
        if (layout.colour) {
            colours.push_back(col);
            fractions |= n >= 0 && !bytes;
            alpha |= colours_n == 4;
        }
        if (layout.texture)
            texcoords.push_back(n < 0 ? texcoord{0, 0} : texcoord{v[n - 2], v[n - 1]});
        return "";
    }

    // One face's line, without its comment, that begins at byte from of the piece, its indices
    // below table: an empty text, or what is wrong.
    std::string face(std::string_view text, std::size_t from, std::uint64_t table)
    {
        std::string_view k_word = next_word(text);
        long long k;
        if (!integer_of(k_word, k) || k < 0)
            return "expected a face's corner count, found " + quoted(k_word);
        if (k < 3)
            return "a face of " + std::to_string(k) + " corners (three or more needed)";
        const std::size_t first = corners.size();
        for (long long j = 0; j < k; j++) {
            std::string_view n = next_word(text);
            long long at;
            std::string what;
            if (n.empty())
                what = "the face has " + std::to_string(j) + " of its " + std::to_string(k) +
                       " corners";
            else if (!integer_of(n, at))
                what = "expected a face index, found " + quoted(n);
            else if (at < 0 || std::uint64_t(at) >= table)
                what = "face index " + std::to_string(at) + " out of range (" +
                       std::to_string(table) + " vertices)";
            if (!what.empty()) {
                corners.resize(first);
                return what;
            }
            corners.push_back(std::uint32_t(at));
        }
        sizes.push_back(std::uint32_t(k));
        if (offsets)
            face_lines.push_back(std::uint32_t(from));
        triangles += std::size_t(k) - 2;
        items++;
        if (whole_mesh) {
            float v[16];
            bool whole[16];
            int n = rest_numbers(text, v, whole);
            colour c{1, 1, 1, 1};
            bool bytes = false;
            if (n >= 3 && colour_of(v, whole, n, c, bytes)) {
                face_coloured = true;
                face_fractions |= !bytes;
                face_alpha |= n == 4;
            } else if (n != 0) {
                skipped += std::uint64_t(std::max(n, 1)); // a colour map's index, or more
            }
            face_colours.push_back(c);
        }
        return "";
    }

    // The piece's content lines, one at a time; false at its end.
    bool content(std::string_view& rest, std::string_view& line)
    {
        while (next_line(rest, line)) {
            lines++;
            line = uncommented(line);
            if (!blank(line))
                return true;
        }
        return false;
    }

    void parse_points()
    {
        clear();
        std::string_view rest = text, line;
        while (content(rest, line))
            if (!point(line).empty()) {
                whole = false;
                return;
            }
    }

    void parse_faces(std::uint64_t table)
    {
        clear();
        std::string_view rest = text, line;
        while (content(rest, line))
            if (!face(line, std::size_t(line.data() - text.data()), table).empty()) {
                whole = false;
                return;
            }
    }
};

// An OFF being read.
struct off_reader {
    in_stream& in;
    mesh_target& to;
    read_failure& why;
    off_layout layout;
    std::vector<vector> own_points;
    std::vector<vector>& points;
    bool fractions = false, alpha = false, face_coloured = false, face_fractions = false,
         face_alpha = false;
    std::uint64_t skipped = 0;

    off_reader(in_stream& in, mesh_target& to, read_failure& why)
        : in(in), to(to), why(why), points(to.data ? to.data->points : own_points)
    {
    }

    // The next line that holds more than white space and comments; false at the end.
    bool content_line(std::string_view& line)
    {
        while (in.line(line)) {
            line = uncommented(line);
            if (!blank(line))
                return true;
        }
        return false;
    }

    off_piece fresh() const
    {
        off_piece p;
        p.whole_mesh = to.data != nullptr;
        p.offsets = to.triangles && to.triangles->face_at;
        p.layout = layout;
        return p;
    }

    void keep_points(const off_piece& p)
    {
        points.insert(points.end(), p.points.begin(), p.points.end());
        if (mesh_data* d = to.data) {
            d->normals.insert(d->normals.end(), p.normals.begin(), p.normals.end());
            d->colours.insert(d->colours.end(), p.colours.begin(), p.colours.end());
            d->texcoords.insert(d->texcoords.end(), p.texcoords.begin(), p.texcoords.end());
        }
        fractions |= p.fractions;
        alpha |= p.alpha;
        skipped += p.skipped;
    }

    // Room for p's faces behind those there.
    void place_faces(off_piece& p)
    {
        if (mesh_data* d = to.data) {
            p.corner_base = d->corners.size();
            p.face_base = d->face_start.size();
            d->corners.resize(p.corner_base + p.corners.size());
            d->face_start.resize(p.face_base + p.sizes.size());
            d->face_colours.resize(p.face_base + p.sizes.size());
        } else {
            triangle_sink& t = *to.triangles;
            p.triangle_base = t.count;
            p.face_base = std::size_t(t.face_total);
            t.grow(p.triangles, p.sizes.size());
        }
        face_coloured |= p.face_coloured;
        face_fractions |= p.face_fractions;
        face_alpha |= p.face_alpha;
        skipped += p.skipped;
    }

    // p's placed faces into the target. The look-ups land at random in a shuffled mesh: on
    // every thread they overlap.
    void fill_faces(const off_piece& p) const
    {
        std::size_t c = 0, tri = 0;
        for (std::size_t j = 0; j < p.sizes.size(); j++) {
            const std::size_t k = p.sizes[j];
            if (mesh_data* d = to.data) {
                d->face_start[p.face_base + j] = std::uint32_t(p.corner_base + c);
                std::copy_n(p.corners.begin() + long(c), k,
                            d->corners.begin() + long(p.corner_base + c));
                d->face_colours[p.face_base + j] = p.face_colours[j];
            } else {
                to.triangles->put_face(p.face_base + j, p.triangle_base + tri, p.corners.data() + c,
                                       k, points.data(), p.offsets ? p.at + p.face_lines[j] : 0);
                tri += k - 2;
            }
            c += k;
        }
    }

    // Whole pieces from the first while the items they hold stay within most.
    static std::size_t within(const std::vector<off_piece>& pieces, std::uint64_t most)
    {
        std::size_t good = 0;
        for (std::uint64_t items = 0; good < pieces.size() && pieces[good].whole; good++) {
            items += pieces[good].items;
            if (items > most)
                break;
        }
        return good;
    }

    // Points read in blocks on the threads, as long as they are plain.
    void point_blocks(std::uint64_t count)
    {
        std::vector<off_piece> pieces;
        while (points.size() < count) {
            std::vector<std::string_view> cut = line_pieces(in, to.threads);
            if (cut.empty())
                return;
            const std::uint64_t most = count - points.size();
            std::size_t n = run_block(
                in, cut, pieces, to.threads,
                [&](off_piece& p) {
                    p.whole_mesh = to.data != nullptr;
                    p.layout = layout;
                    p.parse_points();
                },
                [&](std::vector<off_piece>& ps) {
                    std::size_t good = within(ps, most);
                    for (std::size_t j = 0; j < good; j++)
                        keep_points(ps[j]);
                    return good;
                });
            if (n < cut.size())
                return;
        }
    }

    // Faces read in blocks on the threads, as long as they are plain; the count read.
    std::uint64_t face_blocks(std::uint64_t count)
    {
        std::vector<off_piece> pieces;
        std::uint64_t done = 0;
        const std::uint64_t table = points.size();
        while (done < count) {
            std::vector<std::string_view> cut = line_pieces(in, to.threads);
            if (cut.empty())
                break;
            const std::uint64_t most = count - done;
            std::size_t n = run_block(
                in, cut, pieces, to.threads,
                [&](off_piece& p) {
                    p.whole_mesh = to.data != nullptr;
                    p.offsets = to.triangles && to.triangles->face_at;
                    p.parse_faces(table);
                },
                [&](std::vector<off_piece>& ps) {
                    std::size_t good = within(ps, most);
                    for (std::size_t j = 0; j < good; j++) {
                        place_faces(ps[j]);
                        done += ps[j].items;
                    }
                    run_tasks(good, to.threads, [&](std::size_t j) { fill_faces(ps[j]); });
                    return good;
                });
            if (n < cut.size())
                break;
        }
        return done;
    }

    static bool count_of(in_stream& in, std::string_view w, const char* what, std::uint64_t& n,
                         read_failure& why)
    {
        long long v;
        if (!integer_of(w, v) || v < 0)
            return fail_at_line(
                in, why, std::string("expected the count of ") + what + ", found " + quoted(w));
        n = std::uint64_t(v);
        return true;
    }

    bool read()
    {
        std::string_view line;
        if (!content_line(line)) {
            if (in.lines == 0)
                return fail_empty(in, why, "an OFF opens with \"OFF\" or its counts");
            return fail_at_line(in, why, "the file ends before \"OFF\" or the counts");
        }
        std::string_view rest = line, w = next_word(rest);
        if (off_keyword(w, &layout)) {
            if (std::string_view probe = rest; !blank(probe))
                line = rest;
            else if (!content_line(line))
                return fail_at_line(in, why, "the file ends before the counts");
        } else if (w == "BINARY" || w.find("OFF") != w.npos) {
            return fail_at_line(in, why, quoted(w) + " is not an OFF this reader knows");
        }
        rest = line;
        std::uint64_t point_count, face_count, edges;
        if (!count_of(in, next_word(rest), "points", point_count, why) ||
            !count_of(in, next_word(rest), "faces", face_count, why))
            return false;
        if (std::string_view e = next_word(rest);
            !e.empty() && !count_of(in, e, "edges", edges, why))
            return false;
        if (std::string_view more = next_word(rest); !more.empty()) {
            if (same_word(more, "binary"))
                return fail_at_line(in, why, "binary OFF is not read");
            return fail_at_line(in, why, "expected the end of the counts, found " + quoted(more));
        }

        // Tables grow as their points come, never by the counts alone.
        points.reserve(std::size_t(std::min<std::uint64_t>(point_count, 1 << 16)));
        point_blocks(point_count);
        while (points.size() < point_count) {
            if (!content_line(line))
                return fail_at_line(in, why,
                                    "the file ends before point " +
                                        std::to_string(points.size() + 1) + " of " +
                                        std::to_string(point_count));
            off_piece p = fresh();
            if (std::string what = p.point(line); !what.empty())
                return fail_at_line(in, why, what);
            keep_points(p);
        }
        // The table is whole here: every index can be checked as soon as it is read.
        std::uint64_t done = points.size() < 0xffffffffu ? face_blocks(face_count) : 0;
        for (; done < face_count; done++) {
            if (!content_line(line))
                return fail_at_line(in, why,
                                    "the file ends before face " + std::to_string(done + 1) +
                                        " of " + std::to_string(face_count));
            off_piece p = fresh();
            p.at = in.line_at();
            // The comment is cut off the line's end, so the face begins where its line does.
            if (std::string what = p.face(line, 0, points.size()); !what.empty())
                return fail_at_line(in, why, what);
            place_faces(p);
            fill_faces(p);
        }
        if (content_line(line))
            return fail_at_line(in, why,
                                "more than the " + std::to_string(point_count) + " points and " +
                                    std::to_string(face_count) + " faces the counts give");
        if (in.failed)
            return fail_at_line(in, why, "");
        if (mesh_data* d = to.data) {
            d->colours_as = fractions ? colour_form::fractions : colour_form::bytes;
            d->colours_alpha = alpha;
            d->face_colours_as = face_fractions ? colour_form::fractions : colour_form::bytes;
            d->face_colours_alpha = face_alpha;
            if (!face_coloured)
                d->face_colours = {};
            if (skipped)
                d->skipped.push_back({"OFF numbers that the keyword names no use for", skipped});
            close_model_faces(*d);
        }
        return true;
    }
};

} // namespace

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

bool read_off(in_stream& in, mesh_target& to, read_failure& why)
{
    return off_reader(in, to, why).read();
}

// ---- writing ---------------------------------------------------------------------------

// A colour as OFF holds it: whole numbers 0 .. 255, or fractions, each with a point so that
// a reader does not take 1 for a byte; alpha where asked.
static char* put_colour(char* q, const colour& c, colour_form as, bool alpha)
{
    const float* ch = &c.r;
    for (int i = 0; i < (alpha ? 4 : 3); i++) {
        *q++ = ' ';
        if (as == colour_form::bytes) {
            q = put_digits(q, std::uint64_t(std::clamp(ch[i], 0.0f, 1.0f) * 255 + 0.5f));
            continue;
        }
        char* start = q;
        q = put_float(q, ch[i]);
        if (std::find_if(start, q, [](char k) { return k == '.' || k == 'e' || k > '9'; }) == q) {
            *q++ = '.';
            *q++ = '0';
        }
    }
    return q;
}

bool write_off(const mesh_data& m, const sink& to)
{
    const std::size_t n = m.points.size(), faces = face_count(m);
    const bool normals = !m.normals.empty() && m.normals.size() == n,
               colours = !m.colours.empty() && m.colours.size() == n,
               textures = !m.texcoords.empty() && m.texcoords.size() == n,
               face_colours = !m.face_colours.empty() && m.face_colours.size() == faces;
    out_stream out(to);
    std::string keyword =
        std::string(textures ? "ST" : "") + (colours ? "C" : "") + (normals ? "N" : "") + "OFF\n";
    out.put(keyword);
    char* q = out.room(64);
    q = put_digits(q, n);
    *q++ = ' ';
    q = put_digits(q, faces);
    std::memcpy(q, " 0\n", 3);
    out.done(q + 3);
    for (std::size_t i = 0; i < n; i++) {
        q = out.room(256);
        q = put_float(q, m.points[i].x);
        q = put_floats(q, &m.points[i].y, 2);
        if (normals)
            q = put_floats(q, &m.normals[i].x, 3);
        if (colours)
            q = put_colour(q, m.colours[i], m.colours_as, true);
        if (textures)
            q = put_floats(q, &m.texcoords[i].u, 2);
        *q++ = '\n';
        out.done(q);
    }
    for (std::size_t f = 0; f < faces; f++) {
        put_counted_face(out, m, f);
        q = out.room(128);
        if (face_colours)
            q = put_colour(q, m.face_colours[f], m.face_colours_as, m.face_colours_alpha);
        *q++ = '\n';
        out.done(q);
    }
    return out.finish();
}

// ---- turning a face --------------------------------------------------------------------

std::size_t turn_off_face(std::string_view text, bool ended, std::size_t corners,
                          std::string& turned, std::vector<text_span>& words)
{
    if (line_words(text, 0, words) == text.size() && !ended)
        return 0;
    long long k;
    if (corners < 3 || words.size() < corners + 1 ||
        !integer_of(text.substr(words[0].b, words[0].e - words[0].b), k) || k != (long long)corners)
        return no_face;
    append_turned(text, 0, std::span(words).subspan(1, corners), turned);
    return words[corners].e;
}

} // namespace polywind
