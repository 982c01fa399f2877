// OBJ: one statement a line; points, texture coordinates and normals first, faces naming them
// from 1.
#include "formats/obj.h"

#include <algorithm>
#include <array>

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

namespace {

// A corner as written: each index from 1, or negative from the last of its kind so far;
// none where the corner names none.
constexpr std::int32_t none = INT32_MIN;
struct corner_ref {
    std::int32_t v, t, n;
};

// "v", "v/vt", "v//vn" or "v/vt/vn", each a whole integer of 32 bits.
bool corner_of(std::string_view w, corner_ref& c)
{
    c = {none, none, none};
    std::int32_t* part[3] = {&c.v, &c.t, &c.n};
    for (int k = 0; k < 3; k++) {
        std::size_t slash = w.find('/');
        std::string_view p = w.substr(0, slash);
        long long i;
        if (!p.empty()) {
            if (!integer_of(p, i) || i != std::int32_t(i) || i == none)
                return false;
            *part[k] = std::int32_t(i);
        } else if (k != 1 || slash == w.npos) { // only vt may be left out, and only before vn
            return false;
        }
        if (slash == w.npos)
            return true;
        w.remove_prefix(slash + 1);
    }
    return false; // a fourth part
}

// The entry a corner's index i names among the base + seen of its kind defined before its
// face; false when there is none.
bool resolved(std::int32_t i, std::uint64_t base, std::uint32_t seen, std::uint32_t& to)
{
    std::uint64_t n = base + seen;
    long long a = i > 0 ? (long long)i - 1 : (long long)n + i;
    if (a < 0 || std::uint64_t(a) >= n)
        return false;
    to = std::uint32_t(a);
    return true;
}

// What the lines of a piece define and the faces they hold, as written; resolved against the
// tables once the counts of the pieces before are known.
struct obj_piece : block_piece {
    bool whole_mesh = false; // colours, texture coordinates and normals kept, other statements
                             // counted
    std::vector<vector> points;
    std::vector<colour> colours; // one a point, with the whole mesh
    bool coloured = false;
    std::vector<texcoord> texcoords;
    std::vector<vector> normals;
    std::uint32_t texcoord_count = 0, normal_count = 0;
    bool offsets = false;                  // the faces' places are noted
    std::vector<corner_ref> corners;       // as written, with the whole mesh
    std::vector<std::int32_t> corner_v;    // the points alone, for triangles
    std::vector<std::uint32_t> sizes;      // corners a face
    std::vector<std::uint32_t> face_lines; // where a face's line begins, from the piece's start
    // The points, texture coordinates and normals of the piece before each face.
    std::vector<std::array<std::uint32_t, 3>> seen;
    bool textured = false, shaded = false; // a corner names a vt, a vn
    std::size_t triangles = 0;
    std::vector<skipped_data> skipped;

    // Where its results go, set when it is placed.
    std::uint64_t point_base = 0, texcoord_base = 0, normal_base = 0;
    std::size_t triangle_base = 0, face_base = 0, corner_base = 0;

    void clear()
    {
        points.clear();
        colours.clear();
        coloured = textured = shaded = false;
        texcoords.clear();
        normals.clear();
        texcoord_count = normal_count = 0;
        corners.clear();
        corner_v.clear();
        sizes.clear();
        face_lines.clear();
        seen.clear();
        triangles = 0;
        skipped.clear();
    }

    // One line without its end, which begins at byte from of the piece: an empty text, or
    // what is wrong with it.
    std::string line(std::string_view text, std::size_t from)
    {
        std::string_view w = next_word(text);
        if (w.empty() || w[0] == '#')
            return "";
        if (w == "v")
            return point(text);
        // Only the whole mesh keeps what the corners name besides their points: for triangles
        // these are statements like any other, as fast to pass.
        if (whole_mesh && (w == "vt" || w == "vn"))
            return entry(text, w == "vn");
        if (w == "f")
            return face(text, from);
        if (!is_keyword(w))
            return "expected a statement, found " + quoted(w);
        if (whole_mesh) {
            std::string what = "OBJ " + std::string(w) + " statements";
            auto s = std::find_if(skipped.begin(), skipped.end(),
                                  [&](const skipped_data& d) { return d.what == what; });
            if (s == skipped.end())
                skipped.push_back({what, 1});
            else
                s->count++;
        }
        return "";
    }

    // The numbers of a statement up to its end or a comment, at most most of them; the count,
    // or -1 with what set.
    static int numbers(std::string_view& text, float* to, int most, std::string& what)
    {
        int n = 0;
        for (std::string_view m = next_word(text); !m.empty() && m[0] != '#';
             m = next_word(text), n++) {
            if (n == most) {
                what = "more than " + std::to_string(most) + " numbers";
                return -1;
            }
            if (!parse_float(m, to[n])) {
                what = "expected a number, found " + quoted(m);
                return -1;
            }
        }
        return n;
    }

    std::string point(std::string_view text)
    {
        float c[6];
        std::string what = take_point(text, c);
        if (!what.empty())
            return what;
        // A weight, or the three numbers of a colour, or neither.
        int n = 0;
        for (std::string_view m = next_word(text); !m.empty() && m[0] != '#';
             m = next_word(text), n++) {
            float x;
            if (!parse_float(m, n < 3 ? c[3 + n] : x))
                return "expected a weight or a colour behind the point, found " + quoted(m);
        }
        if (n != 0 && n != 1 && n != 3)
            return "a point of " + std::to_string(n + 3) +
                   " numbers (three, then a weight or a colour of three)";
        points.push_back({c[0], c[1], c[2]});
        if (whole_mesh) {
            colours.push_back(n == 3 ? colour{c[3], c[4], c[5], 1} : colour{1, 1, 1, 1});
            coloured |= n == 3;
        }
        return "";
    }

    std::string entry(std::string_view text, bool normal)
    {
        float c[3] = {0, 0, 0};
        std::string what;
        int n = numbers(text, c, 3, what);
        if (n < 0)
            return what;
        if (normal ? n != 3 : n == 0)
            return normal ? "a normal needs three numbers" : "a texture coordinate needs a number";
        if (normal) {
            normal_count++;
            if (whole_mesh)
                normals.push_back({c[0], c[1], c[2]});
        } else {
            texcoord_count++;
            if (whole_mesh)
                texcoords.push_back({c[0], c[1]}); // a third, w, is for 3D textures
        }
        return "";
    }

    // Corner c as written.
    corner_ref ref(std::size_t c) const
    {
        return whole_mesh ? corners[c] : corner_ref{corner_v[c], none, none};
    }
    std::size_t corner_total() const { return whole_mesh ? corners.size() : corner_v.size(); }
    // Takes back the last k corners.
    void drop_corners(std::size_t k)
    {
        if (whole_mesh)
            corners.resize(corners.size() - k);
        else
            corner_v.resize(corner_v.size() - k);
    }

    std::string face(std::string_view text, std::size_t from)
    {
        std::size_t k = 0;
        for (std::string_view c = next_word(text); !c.empty() && c[0] != '#';
             c = next_word(text), k++) {
            corner_ref r{none, none, none};
            long long i;
            if (whole_mesh ? !corner_of(c, r)
                           : !integer_of(c.substr(0, c.find('/')), i) || i != std::int32_t(i) ||
                                 (r.v = std::int32_t(i)) == none) {
                drop_corners(k);
                return "expected a corner, found " + quoted(c);
            }
            textured |= r.t != none;
            shaded |= r.n != none;
            if (whole_mesh)
                corners.push_back(r);
            else
                corner_v.push_back(r.v);
        }
        if (k < 3) {
            drop_corners(k);
            return "a face of " + std::to_string(k) + " corners (three or more needed)";
        }
        sizes.push_back(std::uint32_t(k));
        if (offsets)
            face_lines.push_back(std::uint32_t(from));
        seen.push_back({std::uint32_t(points.size()), texcoord_count, normal_count});
        triangles += k - 2;
        return "";
    }

    // Every line of the piece, while they are plain; a lone "\r" (a line end of old Macs)
    // leaves the piece to the reader that goes line by line.
    void parse()
    {
        clear();
        for (std::size_t i = text.find('\r'); i != text.npos; i = text.find('\r', i + 1))
            if (i + 1 < text.size() && text[i + 1] != '\n') {
                whole = false;
                return;
            }
        std::string_view rest = text, l;
        while (next_line(rest, l)) {
            lines++;
            if (!line(l, std::size_t(l.data() - text.data())).empty()) {
                whole = false;
                return;
            }
        }
    }
};

// An OBJ being read: the tables every piece's corners are resolved against, and the target.
struct obj_reader {
    in_stream& in;
    mesh_target& to;
    read_failure& why;
    std::vector<vector> own_points; // the table of points, when only triangles are asked
    std::vector<vector>& points;
    std::uint64_t texcoords = 0, normals = 0; // counts so far
    bool coloured = false, textured = false, shaded = false;

    obj_reader(in_stream& in, mesh_target& to, read_failure& why)
        : in(in), to(to), why(why), points(to.data ? to.data->points : own_points)
    {
    }

    // p's tables behind those of the pieces before, and room for its faces.
    void place(obj_piece& p)
    {
        p.point_base = points.size();
        p.texcoord_base = texcoords;
        p.normal_base = normals;
        points.insert(points.end(), p.points.begin(), p.points.end());
        texcoords += p.texcoord_count;
        normals += p.normal_count;
        if (mesh_data* d = to.data) {
            d->colours.insert(d->colours.end(), p.colours.begin(), p.colours.end());
            d->texcoords.insert(d->texcoords.end(), p.texcoords.begin(), p.texcoords.end());
            d->normals.insert(d->normals.end(), p.normals.begin(), p.normals.end());
            p.corner_base = d->corners.size();
            p.face_base = d->face_start.size();
            std::size_t n = p.corner_base + p.corner_total();
            d->corners.resize(n);
            d->corner_texcoords.resize(n);
            d->corner_normals.resize(n);
            d->face_start.resize(p.face_base + p.sizes.size());
        } else {
            triangle_sink& t = *to.triangles;
            p.triangle_base = t.count;
            p.face_base = std::size_t(t.face_total);
            t.grow(p.triangles, p.sizes.size());
        }
    }

    // Everything from p on taken back, as it was before p was placed.
    void unplace(const obj_piece& p)
    {
        points.resize(p.point_base);
        texcoords = p.texcoord_base;
        normals = p.normal_base;
        if (mesh_data* d = to.data) {
            d->colours.resize(p.point_base);
            d->texcoords.resize(p.texcoord_base);
            d->normals.resize(p.normal_base);
            d->corners.resize(p.corner_base);
            d->corner_texcoords.resize(p.corner_base);
            d->corner_normals.resize(p.corner_base);
            d->face_start.resize(p.face_base);
        } else {
            to.triangles->trim(p.triangle_base, p.face_base);
        }
    }

    // What p held besides its faces, once it stands.
    void kept(const obj_piece& p)
    {
        coloured |= p.coloured;
        textured |= p.textured;
        shaded |= p.shaded;
        if (to.data)
            for (const skipped_data& s : p.skipped) {
                auto& all = to.data->skipped;
                auto at = std::find_if(all.begin(), all.end(),
                                       [&](const skipped_data& d) { return d.what == s.what; });
                if (at == all.end())
                    all.push_back(s);
                else
                    at->count += s.count;
            }
    }

    // The faces of placed p into the target; the first face that names what is not there, or
    // p.sizes.size().
    std::size_t resolve(const obj_piece& p) const
    {
        std::vector<std::uint32_t> v;
        for (std::size_t j = 0, c = 0, tri = 0; j < p.sizes.size(); j++) {
            const std::size_t k = p.sizes[j];
            v.resize(k);
            for (std::size_t i = 0; i < k; i++) {
                const corner_ref r = p.ref(c + i);
                if (!resolved(r.v, p.point_base, p.seen[j][0], v[i]))
                    return j;
                if (mesh_data* d = to.data) {
                    // Only the whole mesh keeps what a corner names besides its point.
                    std::uint32_t t = no_entry, n = no_entry;
                    if ((r.t != none && !resolved(r.t, p.texcoord_base, p.seen[j][1], t)) ||
                        (r.n != none && !resolved(r.n, p.normal_base, p.seen[j][2], n)))
                        return j;
                    const std::size_t at = p.corner_base + c + i;
                    d->corners[at] = v[i];
                    d->corner_texcoords[at] = t;
                    d->corner_normals[at] = n;
                }
            }
            if (mesh_data* d = to.data) {
                d->face_start[p.face_base + j] = std::uint32_t(p.corner_base + c);
            } else {
                to.triangles->put_face(p.face_base + j, p.triangle_base + tri, v.data(), k,
                                       points.data(), p.offsets ? p.at + p.face_lines[j] : 0);
                tri += k - 2;
            }
            c += k;
        }
        return p.sizes.size();
    }

    // The message for the first corner of face j of placed p that names what is not there.
    static std::string range_message(const obj_piece& p, std::size_t j)
    {
        std::size_t first = 0;
        for (std::size_t i = 0; i < j; i++)
            first += p.sizes[i];
        for (std::size_t c = first; c < first + p.sizes[j]; c++) {
            const corner_ref r = p.ref(c);
            const struct {
                std::int32_t i;
                std::uint64_t base;
                std::uint32_t seen;
                const char *what, *noun;
            } kinds[3] = {{r.v, p.point_base, p.seen[j][0], "face index ", "vertices"},
                          {p.whole_mesh ? r.t : none, p.texcoord_base, p.seen[j][1],
                           "texture coordinate index ", "texture coordinates"},
                          {p.whole_mesh ? r.n : none, p.normal_base, p.seen[j][2], "normal index ",
                           "normals"}};
            std::uint32_t a;
            for (const auto& k : kinds)
                if (k.i != none && !resolved(k.i, k.base, k.seen, a))
                    return k.what + std::to_string(k.i) + " out of range (" +
                           std::to_string(k.base + k.seen) + " " + k.noun + ")";
        }
        return "";
    }

    // The whole pieces from the first, placed and resolved on the threads, as long as every
    // corner stands; how many were taken.
    std::size_t take(std::vector<obj_piece>& pieces)
    {
        std::size_t whole = 0;
        while (whole < pieces.size() && pieces[whole].whole)
            place(pieces[whole++]);
        std::vector<char> good(whole);
        run_tasks(whole, to.threads,
                  [&](std::size_t j) { good[j] = resolve(pieces[j]) == pieces[j].sizes.size(); });
        std::size_t taken = 0;
        while (taken < whole && good[taken])
            kept(pieces[taken++]);
        if (taken < whole)
            unplace(pieces[taken]);
        return taken;
    }

    // One line read on its own, which begins at byte at; every fault named.
    bool one_line(std::string_view text, std::uint64_t at)
    {
        obj_piece p;
        p.whole_mesh = to.data != nullptr;
        p.offsets = to.triangles && to.triangles->face_at;
        p.at = at;
        if (std::string what = p.line(text, 0); !what.empty())
            return fail_at_line(in, why, what);
        place(p);
        if (resolve(p) < p.sizes.size())
            return fail_at_line(in, why, range_message(p, resolve(p)));
        kept(p);
        return true;
    }

    bool read()
    {
        std::vector<obj_piece> pieces;
        const bool whole_mesh = to.data != nullptr;
        for (;;) {
            // Blocks as long as they are plain; then the piece that is not, line by line, which
            // names what is wrong in it.
            std::uint64_t until = 0;
            for (;;) {
                std::vector<std::string_view> cut = line_pieces(in, to.threads);
                if (cut.empty())
                    break;
                std::size_t n = run_block(
                    in, cut, pieces, to.threads,
                    [&](obj_piece& p) {
                        p.whole_mesh = whole_mesh;
                        p.offsets = to.triangles && to.triangles->face_at;
                        p.parse();
                    },
                    [&](std::vector<obj_piece>& ps) { return take(ps); });
                if (n < cut.size()) {
                    until = in.offset() + pieces[n].text.size();
                    break;
                }
            }
            std::string_view l;
            do {
                if (!in.line(l))
                    return finish();
                // A lone "\r" ends a line too, and is counted as one.
                const char* first = l.data();
                for (;;) {
                    std::size_t cr = l.find('\r');
                    if (!one_line(l.substr(0, cr), in.line_at() + std::uint64_t(l.data() - first)))
                        return false;
                    if (cr == l.npos)
                        break;
                    l.remove_prefix(cr + 1);
                    in.lines++;
                }
            } while (in.offset() < until);
        }
    }

    bool finish()
    {
        if (in.failed)
            return fail_at_line(in, why, "");
        if (mesh_data* d = to.data) {
            if (!coloured)
                d->colours = {};
            // Entries that no corner names belong to no point either.
            if (!textured) {
                d->corner_texcoords = {};
                if (!d->texcoords.empty())
                    d->skipped.push_back(
                        {"OBJ texture coordinates that no face names", d->texcoords.size()});
                d->texcoords = {};
            }
            if (!shaded) {
                d->corner_normals = {};
                if (!d->normals.empty())
                    d->skipped.push_back({"OBJ normals that no face names", d->normals.size()});
                d->normals = {};
            }
            close_model_faces(*d);
        }
        return true;
    }
};

} // namespace

bool read_obj(in_stream& in, mesh_target& to, read_failure& why)
{
    return obj_reader(in, to, why).read();
}

// ---- writing ---------------------------------------------------------------------------

bool write_obj(const mesh_data& m, const sink& to)
{
    out_stream out(to);
    const bool coloured = m.colours.size() == m.points.size() && !m.colours.empty();
    for (std::size_t i = 0; i < m.points.size(); i++) {
        char* q = out.room(128);
        *q++ = 'v';
        q = put_floats(q, &m.points[i].x, 3);
        if (coloured)
            q = put_floats(q, &m.colours[i].r, 3);
        *q++ = '\n';
        out.done(q);
    }
    for (const texcoord& t : m.texcoords) {
        char* q = out.room(64);
        *q++ = 'v';
        *q++ = 't';
        q = put_floats(q, &t.u, 2);
        *q++ = '\n';
        out.done(q);
    }
    for (const vector& n : m.normals) {
        char* q = out.room(64);
        *q++ = 'v';
        *q++ = 'n';
        q = put_floats(q, &n.x, 3);
        *q++ = '\n';
        out.done(q);
    }
    // A corner names the entries of its own, or those of its point when they are one a point.
    const bool own_t = !m.corner_texcoords.empty(), own_n = !m.corner_normals.empty();
    const bool point_t = !own_t && !m.texcoords.empty(), point_n = !own_n && !m.normals.empty();
    const std::size_t faces = face_count(m);
    for (std::size_t f = 0; f < faces; f++) {
        const std::size_t b = face_begin(m, f), e = face_end(m, f);
        out.put("f", 1);
        for (std::size_t c = b; c < e; c++) {
            char* q = out.room(72);
            *q++ = ' ';
            const std::uint32_t v = corner_point(m, c);
            q = put_digits(q, std::uint64_t(v) + 1);
            std::uint32_t t = own_t ? m.corner_texcoords[c] : point_t ? v : no_entry;
            std::uint32_t n = own_n ? m.corner_normals[c] : point_n ? v : no_entry;
            if (t != no_entry || n != no_entry) {
                *q++ = '/';
                if (t != no_entry)
                    q = put_digits(q, std::uint64_t(t) + 1);
                if (n != no_entry) {
                    *q++ = '/';
                    q = put_digits(q, std::uint64_t(n) + 1);
                }
            }
            out.done(q);
        }
        out.put("\n", 1);
    }
    return out.finish();
}

// ---- turning a face --------------------------------------------------------------------

std::size_t turn_obj_face(std::string_view text, bool ended, std::size_t corners,
                          std::string& turned, std::vector<text_span>& words)
{
    // A line ends at "\n", "\r\n" or a lone "\r".
    const void* nl = std::memchr(text.data(), '\n', text.size());
    std::size_t line_end = nl ? std::size_t(static_cast<const char*>(nl) - text.data()) : text.npos;
    if (line_end == text.npos && !ended)
        return 0;
    line_end = std::min(text.substr(0, line_end).find('\r'), line_end);
    line_words(text.substr(0, line_end), 0, words);
    if (words.size() != corners + 1 || corners < 3 ||
        text.substr(words[0].b, words[0].e - words[0].b) != "f")
        return no_face;
    append_turned(text, 0, std::span(words).subspan(1), turned);
    return words.back().e;
}

} // namespace polywind
