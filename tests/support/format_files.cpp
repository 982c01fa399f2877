// The test files of every format: one writer a format, each face written from its corners in
// the order asked, with the spaces between them fixed by their place.
#include "support/format_files.h"

// GCC 12 warns of an overlap in "text" + std::string that cannot happen (its bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include "base/fd_io.h"
#include "formats/gzip.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace polywind {

// Lays the points out row by row, point (i, j) at index i * cols + j, and lets the faces refer to
// them by index. Points on the seams are shared and not doubled, so u and v drop from their last
// fraction back to 0 across a seam. With 4 rows and 3 columns the first quad is 0, 3, 4, 1, wound
// so that its normal points outwards.
attribute_mesh attribute_torus(int rows, int cols, bool triangles)
{
    attribute_mesh m;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            double a = 2 * pi * i / rows, b = 2 * pi * j / cols;
            double r = 3 + std::cos(b);
            attribute_mesh::point p;
            p.at = {float(r * std::cos(a)), float(r * std::sin(a)), float(std::sin(b))};
            // The tube has radius 1, so the step from its centre line to the point is already a
            // unit normal.
            p.normal = {float(std::cos(b) * std::cos(a)), float(std::cos(b) * std::sin(a)),
                        float(std::sin(b))};
            p.u = float(i) / float(rows);
            p.v = float(j) / float(cols);
            // The casts keep the low eight bits, so colours repeat on larger grids: row 40 gives
            // 280, stored as 24.
            p.rgba[0] = std::uint8_t(i * 7);
            p.rgba[1] = std::uint8_t(j * 13);
            p.rgba[2] = std::uint8_t(i + j);
            p.rgba[3] = std::uint8_t(255 - j % 3);
            m.points.push_back(p);
        }
    auto at = [&](int i, int j) { return std::uint32_t((i % rows) * cols + (j % cols)); };
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            std::uint32_t q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            if (triangles) {
                // Both triangles start at q[0], the same fan that stl_binary makes of a quad.
                m.faces.push_back({q[0], q[1], q[2]});
                m.faces.push_back({q[0], q[2], q[3]});
            } else {
                m.faces.push_back({q[0], q[1], q[2], q[3]});
            }
        }
    return m;
}

attribute_mesh attribute_cube()
{
    attribute_mesh m;
    for (int k = 0; k < 8; k++) {
        attribute_mesh::point p;
        // The bits of k are the coordinates: corner 5 is binary 101 and lands on (1, 0, 1).
        p.at = {float(k & 1), float((k >> 1) & 1), float((k >> 2) & 1)};
        // Points from the cube's centre to the corner and is not scaled to length 1: corner 5 gets
        // (1, -1, 1).
        p.normal = {p.at.x * 2 - 1, p.at.y * 2 - 1, p.at.z * 2 - 1};
        p.u = p.at.x;
        p.v = p.at.y;
        for (int c = 0; c < 4; c++)
            p.rgba[c] = std::uint8_t(40 * k + c);
        m.points.push_back(p);
    }
    // Each face is listed so that its normal points out of the cube. Reordering corners here must
    // keep that, or the faces no longer agree in winding.
    m.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return m;
}

const char* kind_name(file_kind k)
{
    switch (k) {
    case file_kind::stl_binary:
        return "binary STL";
    case file_kind::stl_ascii:
        return "ASCII STL";
    case file_kind::obj:
        return "OBJ";
    case file_kind::ply_ascii:
        return "ASCII PLY";
    case file_kind::ply_little:
        return "binary little-endian PLY";
    case file_kind::ply_big:
        return "binary big-endian PLY";
    case file_kind::off:
        return "OFF";
    }
    return "";
}

const char* kind_extension(file_kind k)
{
    switch (k) {
    case file_kind::stl_binary:
    case file_kind::stl_ascii:
        return ".stl";
    case file_kind::obj:
        return ".obj";
    case file_kind::ply_ascii:
    case file_kind::ply_little:
    case file_kind::ply_big:
        return ".ply";
    case file_kind::off:
        return ".off";
    }
    return "";
}

// Marks faces first, first + n and so on: for 7 faces, n = 3 and first = 1 mark faces 1 and 4. A
// first past the end marks none. n must be at least 1, or the loop would not advance.
std::vector<bool> every_nth(const attribute_mesh& m, std::size_t n, std::size_t first)
{
    std::vector<bool> turned(m.faces.size(), false);
    for (std::size_t f = first; f < turned.size(); f += n)
        turned[f] = true;
    return turned;
}

namespace {

std::string number(float v)
{
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The order a face's corners are written in: as they are, or turned.
std::vector<std::size_t> order_of(std::size_t k, bool turned)
{
    std::vector<std::size_t> o(k);
    // Corner 0 stays in front and the rest are reversed, so a turned quad is written 0, 3, 2, 1.
    // The writers that use this order therefore keep the starting corner of a turned face.
    for (std::size_t i = 0; i < k; i++)
        o[i] = turned && i > 0 ? k - i : i;
    return o;
}

// Corner words with what stands between them: seps[i] in front of the i-th word written.
std::string joined(const std::vector<std::string>& words, const std::vector<std::size_t>& order,
                   const std::vector<std::string>& seps)
{
    std::string s;
    // Separators belong to the place in the line and not to the word, so turning a face moves its
    // words and leaves the spacing as it was. A list shorter than the words is used again from its
    // start; it must not be empty.
    for (std::size_t i = 0; i < order.size(); i++)
        s += seps[i % seps.size()] + words[order[i]];
    return s;
}

// Takes the plane from the first three corners, in double, and rounds only the result. Those
// corners must not lie on one line: the length would be 0 and the division would give NaN.
vector face_normal(const attribute_mesh& m, const std::vector<std::uint32_t>& f)
{
    vector a = m.points[f[0]].at, b = m.points[f[1]].at, c = m.points[f[2]].at;
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y,
           vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    return {float(nx / len), float(ny / len), float(nz / len)};
}

// A number's text negated as the edit negates it: a sign put in front or taken off, a zero as
// it stands.
std::string negated(const std::string& t)
{
    // Works on the text so that the digits stay the same: "0.5" and "-0.5" change into each other,
    // while "0" and "-0" are both returned untouched.
    if (std::stof(t) == 0)
        return t;
    if (t[0] == '-')
        return t.substr(1);
    std::string s(1, '-');
    return s.append(t);
}

// The same rule as negated, for a number stored in binary: a zero keeps the sign it has.
float flipped(float v)
{
    return v == 0 ? v : -v;
}

// Appends the value's bytes as they lie in memory, reversed for big. This gives the order asked
// for on a little-endian machine: the 16-bit value 0x0102 becomes 02 01, or 01 02 with big.
template <class T> void put(std::string& s, T v, bool big)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if (big)
        std::reverse(b, b + sizeof(T));
    s.append(b, sizeof(T));
}

std::string stl_binary(const attribute_mesh& m, const std::vector<bool>& turned)
{
    std::string s = "made by a test: facets with attribute words";
    // A binary STL header is exactly 80 bytes. The count follows at offset 80 and the first facet
    // at 84, each facet taking 50 bytes: twelve floats and a two-byte word.
    s.resize(80, ' ');
    std::uint32_t count = 0;
    // A face of k corners becomes k - 2 triangles, so a quad counts as two. This must match the
    // fan written below, and faces need at least three corners, as the subtraction is unsigned.
    for (const auto& f : m.faces)
        count += std::uint32_t(f.size() - 2);
    put(s, count, false);
    for (std::size_t i = 0; i < m.faces.size(); i++) {
        const auto& f = m.faces[i];
        vector n = face_normal(m, f);
        for (std::size_t c = 2; c < f.size(); c++) {
            std::uint32_t tri[3] = {f[0], f[c - 1], f[c]};
            // Each triangle of the fan is turned on its own and keeps its place in the file: the
            // quad 0, 1, 2, 3 is written as 0, 2, 1 and then 0, 3, 2.
            if (turned[i]) {
                std::swap(tri[1], tri[2]);
                n = {flipped(n.x), flipped(n.y), flipped(n.z)};
            }
            for (float v : {n.x, n.y, n.z})
                put(s, v, false);
            for (std::uint32_t p : tri)
                for (float v : {m.points[p].at.x, m.points[p].at.y, m.points[p].at.z})
                    put(s, v, false);
            // The word depends on the face number alone, so both triangles of a quad carry the
            // same one and turning does not change it. Face 3 gives 21 with the top bit set,
            // 0x8015.
            put(s, std::uint16_t(0x8000 | (i * 7 & 0x7fff)), false);
            // Puts the normal back for the next triangle of the same face, which would otherwise
            // be flipped a second time and come out unturned.
            if (turned[i])
                n = {flipped(n.x), flipped(n.y), flipped(n.z)};
        }
    }
    return s;
}

std::string stl_ascii(const attribute_mesh& m, const std::vector<bool>& turned)
{
    std::string s = "solid a test torus\n";
    for (std::size_t i = 0; i < m.faces.size(); i++) {
        const auto& f = m.faces[i];
        // Line ends, case and spacing vary with the face number and never with turned. Two files
        // of one mesh thus differ only in the normals and corner order of the turned faces.
        const std::string nl = i % 3 == 1 ? "\r\n" : "\n";
        vector n = face_normal(m, f);
        std::string nt[3] = {number(n.x), number(n.y), number(n.z)};
        if (turned[i])
            for (std::string& t : nt)
                t = negated(t);
        s += (i % 4 == 2 ? "  FACET  normal " : "  facet normal ") + nt[0] + " " + nt[1] +
             (i % 5 == 3 ? "\t" : " ") + nt[2] + nl + "    outer loop" + nl;
        std::vector<std::string> words;
        for (std::uint32_t p : f)
            words.push_back("vertex " + number(m.points[p].at.x) + " " + number(m.points[p].at.y) +
                            " " + number(m.points[p].at.z));
        // A face goes out as one loop whatever its size, so a quad has four vertex lines. The
        // separators carry the line breaks between vertices; the first has none because the "outer
        // loop" line has already ended.
        s += joined(words, order_of(f.size(), turned[i]),
                    {"      ", nl + "      ", nl + "\t  ", nl + "      "});
        s += nl + "    endloop" + nl + "  endfacet" + nl;
    }
    return s + "endsolid a test torus\n";
}

std::string obj(const attribute_mesh& m, const std::vector<bool>& turned)
{
    std::string s = "# made by a test\r\nmtllib scene.mtl\no torus\n";
    for (const auto& p : m.points)
        s += "v " + number(p.at.x) + " " + number(p.at.y) + " " + number(p.at.z) + " " +
             number(float(p.rgba[0]) / 255) + " " + number(float(p.rgba[1]) / 255) + " " +
             number(float(p.rgba[2]) / 255) + "\n";
    s += "\n";
    // Writes one texture coordinate and one normal for each point, in the points' order, so that a
    // single index serves all three parts of a corner.
    for (const auto& p : m.points)
        s += "vt " + number(p.u) + " " + number(p.v) + "\n";
    for (const auto& p : m.points)
        s +=
            "vn " + number(p.normal.x) + " " + number(p.normal.y) + " " + number(p.normal.z) + "\n";
    s += "g outside\nusemtl brass\ns 1\n";
    const std::size_t n = m.points.size();
    for (std::size_t i = 0; i < m.faces.size(); i++) {
        // Changes group, material and smoothing before the middle face, so the faces do not stand
        // in one unbroken block.
        if (i == m.faces.size() / 2)
            s += "g inside\nusemtl steel\ns off\n";
        const auto& f = m.faces[i];
        std::vector<std::string> words;
        for (std::uint32_t p : f) {
            // Now and then counted back from the last, and without a texture coordinate.
            std::string v = i % 11 == 4 ? "-" + std::to_string(n - p) : std::to_string(p + 1);
            // Counting back gives -1 for the last point, and holds for all three parts because
            // their lists are equally long and complete before the first face. The two variations
            // can meet: face 59 is counted back and also has no texture coordinate.
            words.push_back(i % 6 == 5 ? v + "//" + v : v + "/" + v + "/" + v);
        }
        // The tab wins where both conditions hold, as for face 38. The pair of separators
        // alternates, putting two spaces before the first and third corners and one before the
        // second.
        const std::vector<std::string> seps = i % 7 == 3   ? std::vector<std::string>{"\t"}
                                              : i % 9 == 2 ? std::vector<std::string>{"  ", " "}
                                                           : std::vector<std::string>{" "};
        s += (i % 13 == 8 ? " f" : "f") + joined(words, order_of(f.size(), turned[i]), seps) +
             (i % 5 == 1 ? " # a note" : "") + (i % 3 == 2 ? "\r\n" : "\n");
    }
    return s + "# the end\n";
}

std::string ply(const attribute_mesh& m, const std::vector<bool>& turned, file_kind k)
{
    const bool text = k == file_kind::ply_ascii, big = k == file_kind::ply_big;
    // The three formats share this header except for the format word. The property order here is
    // the record layout, so a property added or moved must change in both the text and the binary
    // branch below. A binary vertex takes 40 bytes: eight floats, four colour bytes and the
    // confidence.
    std::string s = std::string("ply\nformat ") +
                    (text  ? "ascii"
                     : big ? "binary_big_endian"
                           : "binary_little_endian") +
                    " 1.0\ncomment made by a test\nobj_info scanner 7\nelement vertex " +
                    std::to_string(m.points.size()) +
                    "\nproperty float x\nproperty float y\nproperty float z\n"
                    "property float nx\nproperty float ny\nproperty float nz\n"
                    "property float s\nproperty float t\nproperty uchar red\nproperty uchar "
                    "green\nproperty uchar blue\nproperty uchar alpha\nproperty float "
                    "confidence\nelement face " +
                    std::to_string(m.faces.size()) +
                    "\nproperty list uchar int vertex_indices\nproperty list uchar float "
                    "texcoord\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                    "property int flags\nelement edge 2\nproperty int vertex1\nproperty int "
                    "vertex2\nend_header\n";
    for (std::size_t i = 0; i < m.points.size(); i++) {
        const auto& p = m.points[i];
        const float conf = float(i % 10) / 10;
        if (text) {
            s += number(p.at.x) + " " + number(p.at.y) + " " + number(p.at.z) + " " +
                 number(p.normal.x) + " " + number(p.normal.y) + " " + number(p.normal.z) + " " +
                 number(p.u) + " " + number(p.v);
            for (std::uint8_t c : p.rgba)
                s += " " + std::to_string(c);
            s += " " + number(conf) + "\n";
            continue;
        }
        for (float v : {p.at.x, p.at.y, p.at.z, p.normal.x, p.normal.y, p.normal.z, p.u, p.v})
            put(s, v, big);
        for (std::uint8_t c : p.rgba)
            s += char(c);
        put(s, conf, big);
    }
    for (std::size_t i = 0; i < m.faces.size(); i++) {
        const auto& f = m.faces[i];
        // One order serves both lists of the face, so each corner keeps its own texture
        // coordinates when the face is turned.
        std::vector<std::size_t> o = order_of(f.size(), turned[i]);
        if (text) {
            std::vector<std::string> idx, uv;
            for (std::uint32_t p : f) {
                idx.push_back(std::to_string(p));
                uv.push_back(number(m.points[p].u) + " " + number(m.points[p].v));
            }
            // The second list holds two numbers a corner, hence the doubled count: a quad writes 4
            // and its indices, then 8 and its coordinates. Each word in uv is a whole pair, so
            // turning never splits one.
            s += std::to_string(f.size()) + joined(idx, o, {" "}) + " " +
                 std::to_string(2 * f.size()) + joined(uv, o, {" "}) + " " +
                 std::to_string(i % 256) + " 7 9 " + std::to_string(i) + "\n";
            continue;
        }
        // List lengths are single bytes, as the header declares. The coordinate list is twice as
        // long as the face, so a face can have at most 127 corners.
        s += char(f.size());
        for (std::size_t c : o)
            put(s, std::int32_t(f[c]), big);
        s += char(2 * f.size());
        for (std::size_t c : o) {
            put(s, m.points[f[c]].u, big);
            put(s, m.points[f[c]].v, big);
        }
        s += char(i % 256);
        s += char(7);
        s += char(9);
        // The full face number, where the red byte before it starts again at 0 after 255.
        put(s, std::int32_t(i), big);
    }
    // The two edges the header announces, standing after the faces. They name points 0 to 2, so
    // the mesh needs at least three points.
    if (text)
        return s + "0 1\n1 2\n";
    for (std::int32_t v : {0, 1, 1, 2})
        put(s, v, big);
    return s;
}

std::string off(const attribute_mesh& m, const std::vector<bool>& turned)
{
    std::string s = "COFF\n# made by a test\n" + std::to_string(m.points.size()) + " " +
                    std::to_string(m.faces.size()) + " 0\n";
    for (const auto& p : m.points) {
        s += number(p.at.x) + " " + number(p.at.y) + " " + number(p.at.z);
        for (std::uint8_t c : p.rgba)
            s += " " + std::to_string(c);
        s += "\n";
    }
    s += "\n# the faces\n";
    for (std::size_t i = 0; i < m.faces.size(); i++) {
        const auto& f = m.faces[i];
        std::vector<std::string> idx;
        for (std::uint32_t p : f)
            idx.push_back(std::to_string(p));
        // The three numbers after the indices are the face's colour. They follow the face number
        // and not the corner order, so turning leaves them alone, as it does the wider spacing and
        // the trailing notes.
        s += std::to_string(f.size()) +
             joined(idx, order_of(f.size(), turned[i]),
                    i % 4 == 1 ? std::vector<std::string>{"  "} : std::vector<std::string>{" "}) +
             " " + std::to_string(i % 256) + " 100 200" + (i % 6 == 0 ? " # coloured" : "") + "\n";
    }
    return s;
}

} // namespace

// turned must hold an entry for every face, as the writers index it without a check; every_nth
// makes one of the right length.
std::string mesh_file(const attribute_mesh& m, file_kind k, const std::vector<bool>& turned)
{
    switch (k) {
    case file_kind::stl_binary:
        return stl_binary(m, turned);
    case file_kind::stl_ascii:
        return stl_ascii(m, turned);
    case file_kind::obj:
        return obj(m, turned);
    case file_kind::ply_ascii:
    case file_kind::ply_little:
    case file_kind::ply_big:
        return ply(m, turned, k);
    case file_kind::off:
        return off(m, turned);
    }
    return "";
}

std::string gzipped(const std::string& bytes)
{
    std::string out;
    gzip_writer z(string_sink(out));
    // finish has to run before out is complete, and is skipped if the write fails. An empty result
    // means failure, since even empty input makes a gzip stream with a header and a trailer.
    if (!z.input()(bytes.data(), bytes.size()) || !z.finish())
        return "";
    return out;
}

std::string gunzipped(const std::string& bytes)
{
    source in =
        gunzip_source(memory_source(bytes.data(), bytes.size()), std::make_shared<gzip_state>());
    std::string out;
    char buf[65536];
    // Both 0 and a negative count end the loop, so input that fails part way returns the bytes
    // read up to there.
    for (long k; (k = in(buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(k));
    return out;
}

} // namespace polywind
