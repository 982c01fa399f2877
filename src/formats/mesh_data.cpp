// The whole mesh's record: its faces as triangles, soups and welding, turning, splitting
// corners, and what a format drops.
#include "formats/mesh_data.h"

#include "formats/mesh_io.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace polywind {

// A soup keeps corners empty, so its points are counted instead.
std::size_t corner_count(const mesh_data& m)
{
    return m.soup ? m.points.size() : m.corners.size();
}

// Without face_start every face has three corners: 12 corners are 4 faces. With it the last entry
// only closes the last face, hence one less.
std::size_t face_count(const mesh_data& m)
{
    return m.face_start.empty() ? corner_count(m) / 3 : m.face_start.size() - 1;
}

void triangles_of(const mesh_data& m, polygon_list& list, face_map* faces)
{
    const std::size_t n = face_count(m);
    // A face of k corners fans into k - 2 triangles, so the total is corners less two a face: a
    // quad and a triangle have 7 corners and give 7 - 4 = 3. This needs every face to have at
    // least three corners; the loop below relies on the size and does not check it.
    list.resize(corner_count(m) - 2 * n);
    if (faces)
        faces->start.clear();
    std::size_t t = 0;
    for (std::size_t f = 0; f < n; f++) {
        const std::size_t b = face_begin(m, f), e = face_end(m, f);
        // For that quad and triangle the starts become 0, 2 and, after the loop, the closing 3.
        if (faces && !m.face_start.empty())
            faces->start.push_back(std::uint32_t(t));
        const vector first = m.points[corner_point(m, b)];
        // Each triangle joins the first corner to two neighbours: corners 0 1 2 3 give 0 1 2 and 0
        // 2 3, both wound as the face is.
        for (std::size_t c = b + 2; c < e; c++)
            list[t++] = {first, m.points[corner_point(m, c - 1)], m.points[corner_point(m, c)]};
    }
    if (faces && !m.face_start.empty())
        faces->start.push_back(std::uint32_t(t));
}

mesh_data soup_of(std::span<const polygon> list)
{
    mesh_data m;
    m.soup = true;
    m.points.resize(3 * list.size());
    // Copies the triangles as raw bytes, which relies on a polygon being exactly three vectors in
    // a row with nothing between them.
    if (!list.empty())
        std::memcpy(m.points.data(), list.data(), list.size() * sizeof(polygon));
    return m;
}

// ---- turning ---------------------------------------------------------------------------

template <class T> static void turn_range(std::vector<T>& v, std::size_t b, std::size_t e)
{
    // Leaves the entry at b in place and reverses the rest: 0 1 2 3 becomes 0 3 2 1. An empty
    // table is one the mesh does not carry, so there is nothing to turn.
    if (!v.empty())
        std::reverse(v.begin() + long(b) + 1, v.begin() + long(e));
}

void turn_faces(mesh_data& m, std::span<const std::uint8_t> turn)
{
    // A turn shorter than the face list leaves the faces beyond it as they are.
    const std::size_t n = std::min(face_count(m), turn.size());
    for (std::size_t f = 0; f < n; f++) {
        if (!turn[f])
            continue;
        const std::size_t b = face_begin(m, f), e = face_end(m, f);
        // In an indexed mesh the points are shared with other faces, so only the corner indices
        // move and the per-point tables stay.
        if (m.soup) { // the points are the corners, and what each carries goes with it
            turn_range(m.points, b, e);
            turn_range(m.normals, b, e);
            turn_range(m.texcoords, b, e);
            turn_range(m.colours, b, e);
        } else {
            turn_range(m.corners, b, e);
        }
        // These tables run by corner in either kind of mesh, so they follow the same reversal to
        // keep each entry with its corner.
        turn_range(m.corner_texcoords, b, e);
        turn_range(m.corner_normals, b, e);
        if (f < m.facet_normals.size()) {
            float* c = &m.facet_normals[f].x;
            for (int k = 0; k < 3; k++)
                if (c[k] != 0) // a zero stays as it is, of its sign
                    c[k] = -c[k];
        }
    }
}

std::uint64_t faces_against_normals(const mesh_data& m)
{
    if (m.normals.empty())
        return 0;
    // Decides how a corner finds its normal: through its own index into the table, or by the
    // number of its point.
    const bool own = !m.corner_normals.empty();
    std::uint64_t against = 0;
    const std::size_t faces = face_count(m);
    for (std::size_t f = 0; f < faces; f++) {
        const std::size_t b = face_begin(m, f), e = face_end(m, f);
        double sum[3] = {0, 0, 0};
        for (std::size_t c = b; c < e; c++) {
            std::uint32_t n = own ? m.corner_normals[c] : corner_point(m, c);
            // A corner without a normal, or one naming an entry past the table, adds nothing to
            // the sum; a face with no usable normal sums to zero and is not counted.
            if (n == no_entry || n >= m.normals.size())
                continue;
            sum[0] += m.normals[n].x;
            sum[1] += m.normals[n].y;
            sum[2] += m.normals[n].z;
        }
        const vector u = m.points[corner_point(m, b)], v = m.points[corner_point(m, b + 1)],
                     w = m.points[corner_point(m, b + 2)];
        // The edges are taken in double, so that the differences and products of float coordinates
        // lose less to rounding before the sign is judged.
        const double ax = double(v.x) - u.x, ay = double(v.y) - u.y, az = double(v.z) - u.z;
        const double bx = double(w.x) - u.x, by = double(w.y) - u.y, bz = double(w.z) - u.z;
        const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        // Adds 1 when the dot product is below zero. Strictly below, so a face without area, whose
        // cross product is zero, does not count. For the corners (0,0,0), (1,0,0), (0,1,0) the
        // cross product is (0,0,1), and normals summing to (0,0,-3) give -3: against.
        against += nx * sum[0] + ny * sum[1] + nz * sum[2] < 0;
    }
    return against;
}

// ---- welding and splitting ---------------------------------------------------------------

bool weld_points(mesh_data& m)
{
    if (!m.soup)
        return true;
    // Checked before anything changes, so that a refused mesh is still the soup it was.
    if (m.points.size() > most_welded)
        return false;
    welded w = weld(m.points);
    // What a corner carried stays with the point it first named.
    auto keep = [&](auto& values) {
        // Skips a table that does not have one entry a point, an empty one above all.
        if (values.size() != m.points.size())
            return;
        std::remove_reference_t<decltype(values)> kept(w.points.size());
        // Runs backwards so that the first corner writes last and wins: with corners 0 1 0, corner
        // 2 fills entry 0 and corner 0 then replaces it.
        for (std::size_t c = w.corners.size(); c-- > 0;)
            kept[w.corners[c]] = values[c];
        values = std::move(kept);
    };
    // The tables are rebuilt before points and corners are replaced, because keep compares with
    // the old point count and reads w.corners, which is moved from below.
    keep(m.normals);
    keep(m.texcoords);
    keep(m.colours);
    m.points = std::move(w.points);
    m.corners = std::move(w.corners);
    m.soup = false;
    return true;
}

void split_corners(mesh_data& m)
{
    const bool own_t = !m.corner_texcoords.empty(), own_n = !m.corner_normals.empty();
    // A soup has no corners array to renumber, so weld_points has to come first for one; without
    // indices of its own a mesh has nothing to split.
    if (m.soup || (!own_t && !own_n))
        return;
    const std::size_t points = m.points.size(), corners = m.corners.size();
    // The entries a point carries: those its first corner names.
    std::vector<std::uint32_t> point_t(points, no_entry), point_n(points, no_entry);
    // Tells a point not yet used from one whose first corner names no_entry for both, which
    // point_t and point_n alone could not.
    std::vector<char> named(points, 0);
    struct key_hash {
        std::size_t operator()(const std::array<std::uint32_t, 3>& k) const
        {
            // Only spreads the keys over the table; the map still compares all three numbers, so
            // two keys with the same hash do not share a point.
            std::uint64_t h = (std::uint64_t(k[0]) << 32 | k[1]) * 0x9e3779b97f4a7c15ull;
            return std::size_t(h ^ (h >> 29) ^ (std::uint64_t(k[2]) * 0xbf58476d1ce4e5b9ull));
        }
    };
    std::unordered_map<std::array<std::uint32_t, 3>, std::uint32_t, key_hash> copies;
    for (std::size_t c = 0; c < corners; c++) {
        const std::uint32_t v = m.corners[c];
        const std::uint32_t t = own_t ? m.corner_texcoords[c] : no_entry,
                            n = own_n ? m.corner_normals[c] : no_entry;
        if (!named[v]) {
            named[v] = 1;
            point_t[v] = t;
            point_n[v] = n;
            continue;
        }
        if (point_t[v] == t && point_n[v] == n)
            continue;
        // Corners that agree on point, texture coordinate and normal share one copy. In a mesh of
        // 8 points, point 5 used with texture entries 1, 2 and 2 keeps entry 1; the second corner
        // makes point 8 and the third finds it again.
        auto [at, fresh] = copies.try_emplace({v, t, n}, std::uint32_t(m.points.size()));
        if (fresh) {
            // The copy takes the position and colour of its original; its indices are pushed in
            // step, so that point_t and point_n stay as long as points.
            m.points.push_back(m.points[v]);
            if (!m.colours.empty())
                m.colours.push_back(m.colours[v]);
            point_t.push_back(t);
            point_n.push_back(n);
        }
        m.corners[c] = at->second;
    }
    auto per_point = [&](auto& table, const std::vector<std::uint32_t>& index, bool own) {
        if (!own)
            return;
        std::remove_reference_t<decltype(table)> values(index.size());
        // Lays the table out by point. A point whose index is no_entry keeps the zeros that values
        // starts with.
        for (std::size_t i = 0; i < index.size(); i++)
            if (index[i] != no_entry)
                values[i] = table[index[i]];
        table = std::move(values);
    };
    per_point(m.texcoords, point_t, own_t);
    per_point(m.normals, point_n, own_n);
    m.corner_texcoords = {};
    m.corner_normals = {};
}

// ---- what a format drops -----------------------------------------------------------------

std::string grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); i++) {
        // A comma goes before a digit when the number of digits left is a multiple of three: in
        // 13317 that is at i = 2, with 3 left, giving 13,317. The test on i keeps 317 from
        // becoming ,317.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The noun of what, of one: "normals" to "normal", "values of the ..." to "value of the ...".
static std::string singular(std::string what)
{
    for (const char* plural :
         {" statements", " elements", "values", "normals", "coordinates", "colours", "words"}) {
        // The list is tried in its order and the first hit ends the search, so "values of the
        // property normals" loses the s of values and not that of normals.
        std::size_t at = what.find(plural);
        if (at != what.npos)
            return what.erase(at + std::strlen(plural) - 1, 1);
    }
    return what;
}

std::string dropped_text(const dropped_data& d)
{
    return "dropped " + grouped(d.count) + " " + (d.count == 1 ? singular(d.what) : d.what) + ": " +
           d.why;
}

std::vector<dropped_data> dropped_by(const mesh_data& m, mesh_kind kind)
{
    const mesh_format f = kind.format;
    const bool indexed = f == mesh_format::obj || f == mesh_format::ply || f == mesh_format::off;
    std::string name = f == mesh_format::text ? "the tool's text" : format_label(f);
    if (f == mesh_format::stl && kind.numbers == encoding::text)
        name = "ASCII STL";
    const std::string none = name + " holds none";
    std::vector<dropped_data> out;
    // Records a loss only where the format lacks the data and the mesh has some, so an empty table
    // makes no entry.
    auto drop = [&](bool held, std::uint64_t count, const char* what) {
        if (!held && count > 0)
            out.push_back({what, count, none});
    };
    drop(indexed, m.normals.size(), "normals");
    drop(indexed, m.texcoords.size(), "texture coordinates");
    drop(indexed, m.colours.size(), "point colours");
    // Counts only colours whose alpha is not 1, since a missing alpha is taken as 1 and dropping a
    // 1 loses nothing.
    if (f == mesh_format::obj && m.colours_alpha) {
        std::uint64_t translucent = 0;
        for (const colour& c : m.colours)
            translucent += c.a != 1;
        drop(false, translucent, "colour alpha values");
    }
    drop(f == mesh_format::ply || f == mesh_format::off, m.face_colours.size(), "face colours");
    std::uint64_t words = 0;
    // Counts words that are not zero: an STL whose attribute words are all zero has nothing to
    // report.
    for (std::uint16_t a : m.attributes)
        words += a != 0;
    drop(f == mesh_format::stl && kind.numbers != encoding::text, words, "attribute words");
    for (const skipped_data& s : m.skipped)
        out.push_back({s.what, s.count, "convert keeps none"});
    return out;
}

} // namespace polywind
