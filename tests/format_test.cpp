// The mesh formats: names and first bytes, fixtures of each format, round trips through every
// writer and reader, and the messages of bad input.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "formats/mesh_file.h"
#include "formats/mesh_format.h"
#include "formats/mesh_io.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace polywind;

namespace {

std::string fixture(const std::string& name)
{
    std::ifstream f(std::string(POLYWIND_DATA) + "/formats/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct read_result {
    bool ok;
    std::vector<polygon> list;
    std::string message; // failure_text, when not ok
};

read_result read_as(mesh_format f, const std::string& bytes, bool size_known = true)
{
    polygon_list list;
    read_failure why;
    std::optional<std::uint64_t> size;
    if (size_known)
        size = bytes.size();
    bool ok = read_mesh(f, memory_source(bytes.data(), bytes.size()), size, list, why);
    return {ok, std::vector<polygon>(list.begin(), list.end()), ok ? "" : failure_text(why)};
}

std::string written(mesh_format f, const std::vector<polygon>& list, bool ascii = false)
{
    std::string out;
    EXPECT_TRUE(write_mesh(f, list, ascii, string_sink(out)));
    return out;
}

// Little- or big-endian bytes, for binary fixtures spelled out in the test.
struct bytes {
    std::string s;
    bool big = false;
    template <class T> bytes& put(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (big)
            std::reverse(b, b + sizeof(T));
        s.append(b, sizeof(T));
        return *this;
    }
    bytes& text(const std::string& t)
    {
        s += t;
        return *this;
    }
};

std::string binary_stl(const std::vector<polygon>& list, const std::string& header = "",
                       std::uint32_t count = ~0u)
{
    bytes b;
    std::string h = header;
    h.resize(80, ' ');
    b.text(h).put(count == ~0u ? std::uint32_t(list.size()) : count);
    for (const polygon& p : list) {
        b.put(1.0f).put(2.0f).put(3.0f); // a normal that is ignored
        for (vector v : {p.u, p.v, p.w})
            b.put(v.x).put(v.y).put(v.z);
        b.put(std::uint16_t(0xbeef)); // attribute bytes, skipped
    }
    return b.s;
}

const vector p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 1, 0}, p3{0, 1, 0}, p4{2, 0, 0};

// ---- names and first bytes -------------------------------------------------------------

TEST(MeshFormat, NamesAndExtensions)
{
    EXPECT_EQ(format_named("STL"), mesh_format::stl);
    EXPECT_EQ(format_named("txt"), mesh_format::text);
    EXPECT_EQ(format_named("stlx"), std::nullopt);
    struct path_case {
        const char* path;
        std::optional<mesh_format> f;
        const char* extension;
        bool gzip;
    };
    const path_case cases[] = {
        {"model.stl", mesh_format::stl, "stl", false},
        {"dir.v2/MODEL.PLY", mesh_format::ply, "PLY", false},
        {"a.obj", mesh_format::obj, "obj", false},
        {"a.off", mesh_format::off, "off", false},
        {"a.txt", mesh_format::text, "txt", false},
        {"a.step", std::nullopt, "step", false},
        {".stl", std::nullopt, "", false}, // a hidden file's name
        {"dir.obj/plain", std::nullopt, "", false},
        {"-", std::nullopt, "", false},
        {"scan.stl.gz", mesh_format::stl, "stl", true},
        {"scan.GZ", std::nullopt, "", true},
        {"scan.3mf.gz", std::nullopt, "3mf", true},
    };
    for (const path_case& c : cases) {
        named_format n = format_of_name(c.path);
        EXPECT_EQ(n.format, c.f) << c.path;
        EXPECT_EQ(n.extension, c.extension) << c.path;
        EXPECT_EQ(n.gzip, c.gzip) << c.path;
    }
}

// What the first bytes plainly are; a binary STL whose header opens with "solid" is still
// binary by its size, and nothing is claimed for bytes that fit no format.
TEST(MeshFormat, SniffsWhatTheFirstBytesPlainlyAre)
{
    const std::string solid_header = binary_stl({{p0, p1, p2}}, "solid made by a CAD program");
    struct sniff_case {
        std::string head;
        std::optional<std::uint64_t> size;
        const char* phrase; // nullptr: nothing plain
    };
    const sniff_case cases[] = {
        {"ply\nformat ascii 1.0\n", {}, "a PLY"},
        {solid_header, solid_header.size(), "a binary STL"},
        {solid_header, solid_header.size() + 1, nullptr},
        {"solid x\n facet normal 0 0 1\n", {}, "an ASCII STL"},
        {"solidify\n", {}, nullptr},
        {"# comment\nOFF\n3 1 0\n", {}, "an OFF"},
        {"# comment\nv 1 2 3\n", {}, "an OBJ"},
        {"1, 2, 3\n4 5 6 +INF\n", {}, "polygon text"},
        {std::string("\x01\x02\x03", 3), {}, nullptr},
    };
    for (const sniff_case& c : cases) {
        auto s = sniff(c.head.data(), c.head.size(), c.size);
        if (!c.phrase) {
            EXPECT_FALSE(s) << shown(c.head);
            continue;
        }
        ASSERT_TRUE(s) << shown(c.head);
        EXPECT_STREQ(s->phrase, c.phrase) << shown(c.head);
    }
}

// A decimal goes straight to the nearest float (never through a double first); what is out
// of range becomes infinity or zero with its sign.
TEST(MeshFormat, ReadsDecimalsToTheNearestFloat)
{
    struct number_case {
        const char* text;
        std::uint32_t bits;
    };
    const number_case cases[] = {
        {"0.1", 0x3dcccccd},
        {"+1", 0x3f800000},
        {"-0", 0x80000000},
        {"1.000000059604644775390625000001", 0x3f800001}, // a double would tie to 1
        {"3.4028235e38", 0x7f7fffff},
        {"3.4028236e38", 0x7f800000},
        {"1e-50", 0x00000000},
        {"-1e-50", 0x80000000},
        {"1e-45", 0x00000001},
        {"-inf", 0xff800000},
        {"-nan", 0xffc00000},
    };
    for (const number_case& c : cases) {
        float v;
        EXPECT_TRUE(parse_float(c.text, v)) << c.text;
        EXPECT_EQ(bits_of(v), c.bits) << c.text;
    }
    float v;
    for (const char* bad : {"", "1,", "0x1p3", "1e", "++1", "1 "})
        EXPECT_FALSE(parse_float(bad, v)) << bad;
}

// ---- fixtures --------------------------------------------------------------------------

struct fixture_case {
    const char* file;
    mesh_format f;
    std::vector<polygon> want;
};

const float tenth = 0x1.99999ap-4f; // 0.1 as a float
const fixture_case fixtures[] = {
    {"odd_name.stl",
     mesh_format::stl,
     {{p0, p1, p3}, {{1, 0, -0.0f}, {1.5f, 0.25f, 0}, {0.5f, 1, 0}}}},
    {"bare_solid.stl", mesh_format::stl, {{p0, {0, 0, 1}, p3}, {p4, {3, 0, 0}, {2, 1, 0}}}},
    // The quad by negative indices and the pentagon are fans from their first corner.
    {"awkward.obj",
     mesh_format::obj,
     {{p0, p1, p2},
      {p0, p2, p3},
      {p0, p1, p3},
      {p0, p1, p2},
      {p0, p2, p3},
      {p1, p4, p2},
      {p1, p2, p3},
      {p1, p3, p0}}},
    {"extra_properties.ply",
     mesh_format::ply,
     {{p0, p1, p2}, {p0, p2, {tenth, 1, 0}}, {p0, {tenth, 1, 0}, p1}}},
    {"counts_next_line.off",
     mesh_format::off,
     {{p0, p1, p2}, {p0, p2, {0.5f, 2, 0}}, {p0, {0.5f, 2, 0}, p3}, {p3, p2, p1}}},
    {"counts_same_line.off", mesh_format::off, {{p0, p1, p3}}},
};

TEST(MeshFormat, FixturesReadAsTheirTriangles)
{
    for (const fixture_case& c : fixtures) {
        read_result r = read_as(c.f, fixture(c.file));
        EXPECT_TRUE(r.ok) << c.file << ": " << r.message;
        expect_same_polygons(r.list, c.want, c.file);
    }
}

// Binary fixtures, spelled out: a binary STL whose header opens with "solid", read from a
// file and from a pipe (no size); a big-endian PLY with doubles, a ushort-counted uint list
// named vertex_index, and an element between vertices and faces; a little-endian one with
// an int count, short indices and a list among the vertex properties.
TEST(MeshFormat, BinaryFixturesReadAsTheirTriangles)
{
    const std::vector<polygon> two{{p0, p1, p2}, {p0, p2, p3}};
    const std::string stl = binary_stl(two, "solid but binary");
    expect_same_polygons(read_as(mesh_format::stl, stl).list, two, "binary STL, size known");
    expect_same_polygons(read_as(mesh_format::stl, stl, false).list, two, "binary STL from a pipe");

    bytes big{{}, true};
    big.text("ply\nformat binary_big_endian 1.0\nelement vertex 4\nproperty double x\n"
             "property double y\nproperty uchar flag\nproperty double z\nelement note 2\n"
             "property int n\nelement face 1\nproperty list ushort uint vertex_index\n"
             "end_header\n");
    for (vector v : {p0, p1, p2, p3})
        big.put(double(v.x)).put(double(v.y)).put(std::uint8_t(7)).put(double(v.z));
    big.put(std::int32_t(1)).put(std::int32_t(2));
    big.put(std::uint16_t(4)).put(0u).put(1u).put(2u).put(3u);
    read_result r = read_as(mesh_format::ply, big.s);
    EXPECT_TRUE(r.ok) << r.message;
    expect_same_polygons(r.list, two, "big-endian PLY");

    bytes little;
    little.text("ply\r\nformat binary_little_endian 1.0\r\nelement vertex 3\r\n"
                "property float z\r\nproperty list uchar float uv\r\nproperty float x\r\n"
                "property float y\r\nelement face 1\r\nproperty uchar before\r\n"
                "property list int short vertex_indices\r\nend_header\r\n");
    for (vector v : {p0, p1, p3})
        little.put(v.z).put(std::uint8_t(2)).put(0.5f).put(0.5f).put(v.x).put(v.y);
    little.put(std::uint8_t(9)).put(std::int32_t(3));
    little.put(std::int16_t(2)).put(std::int16_t(1)).put(std::int16_t(0));
    r = read_as(mesh_format::ply, little.s);
    EXPECT_TRUE(r.ok) << r.message;
    expect_same_polygons(r.list, {{p3, p1, p0}}, "little-endian PLY");
}

// ---- round trips -----------------------------------------------------------------------

// A mesh whose points are shared among triangles, with awkward floats among them: signed
// zeros, subnormals, the largest finite, values that need nine digits.
std::vector<polygon> generated(unsigned seed, std::size_t triangles, bool with_specials)
{
    std::mt19937 rng(seed);
    std::vector<vector> points;
    auto any_float = [&] {
        switch (rng() % 8) {
        case 0:
            return from_bits(rng()); // any bits at all
        case 1:
            return float(int(rng() % 2001) - 1000) / 8;
        default:
            return std::ldexp(float(rng() % 16777216) / 16777216.0f, int(rng() % 40) - 20);
        }
    };
    const float specials[] = {0.0f, -0.0f,       0x1p-149f, -0x1.fffffcp-127f, 0x1.fffffep+127f,
                              0.1f, 16777217.0f, INFINITY,  -INFINITY};
    for (std::size_t i = 0; i < triangles; i++) {
        vector v;
        for (float* c : {&v.x, &v.y, &v.z}) {
            *c = any_float();
            if (!std::isfinite(*c) || (with_specials && rng() % 10 == 0))
                *c = with_specials ? specials[rng() % 9] : 1.0f;
        }
        points.push_back(v);
    }
    std::vector<polygon> list;
    for (std::size_t i = 0; i < triangles; i++)
        list.push_back({points[rng() % points.size()], points[rng() % points.size()],
                        points[rng() % points.size()]});
    return list;
}

struct path_case {
    mesh_format f;
    bool ascii;
    const char* name;
};
const path_case every_writer[] = {
    {mesh_format::stl, false, "binary STL"}, {mesh_format::stl, true, "ASCII STL"},
    {mesh_format::obj, false, "OBJ"},        {mesh_format::ply, false, "binary PLY"},
    {mesh_format::ply, true, "ASCII PLY"},   {mesh_format::off, false, "OFF"},
};

// text -> X -> text gives back the same text byte for byte, for every writer. The text is the
// tool's own output read once more: from 2^127 up its six-decimal form only settles then.
TEST(MeshFormat, TextThroughEveryFormatComesBackByteForByte)
{
    const std::string first = written(mesh_format::text, generated(1, 3000, true));
    const std::vector<polygon> list = read_as(mesh_format::text, first).list;
    const std::string text = written(mesh_format::text, list);
    for (const path_case& c : every_writer) {
        read_result r = read_as(c.f, written(c.f, list, c.ascii));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        EXPECT_TRUE(written(mesh_format::text, r.list) == text) << c.name;
    }
}

// Every bit of every coordinate survives each writer and its reader, and so STL -> PLY -> STL
// and STL -> OBJ -> STL: face order, corner order, signed zeros, subnormals, infinities and
// the two NaNs a text form can name.
TEST(MeshFormat, EveryFormatCarriesTheBitsAndTheOrder)
{
    std::vector<polygon> list = generated(2, 5000, true);
    list.push_back({{NAN, 0, 0}, {-NAN, 1, 0}, {0, 0, 1}});
    const std::string stl = written(mesh_format::stl, list);
    for (const path_case& c : every_writer) {
        read_result r = read_as(c.f, written(c.f, list, c.ascii));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        expect_same_polygons(r.list, list, c.name);
        std::string back = written(mesh_format::stl, r.list);
        EXPECT_TRUE(back == stl) << c.name << " back to STL";
    }
}

// Indexed formats hold each point once: only where all 96 bits agree, so 0 and -0 stay two.
TEST(MeshFormat, IndexedWritersWeldOnlyEqualBits)
{
    const vector minus0{-0.0f, 0, 0};
    const std::vector<polygon> list{{p0, p1, p3}, {p1, p0, minus0}};
    EXPECT_EQ(written(mesh_format::obj, list),
              "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -0 0 0\nf 1 2 3\nf 2 1 4\n");
    EXPECT_EQ(written(mesh_format::off, list),
              "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n-0 0 0\n3 0 1 2\n3 1 0 3\n");
    EXPECT_EQ(written(mesh_format::ply, list, true),
              "ply\nformat ascii 1.0\ncomment written by polywind-mesh\nelement vertex 4\n"
              "property float x\nproperty float y\nproperty float z\nelement face 2\n"
              "property list uchar int vertex_indices\nend_header\n"
              "0 0 0\n1 0 0\n0 1 0\n-0 0 0\n3 0 1 2\n3 1 0 3\n");
}

// A binary STL facet's normal is the unit normal of its winding, 0 when it has none; the
// header never opens with "solid".
TEST(MeshFormat, StlNormalsFollowTheWinding)
{
    const std::vector<polygon> list{{p0, p1, p3}, {p0, p3, p1}, {p0, p1, {2, 0, 0}}};
    const std::string stl = written(mesh_format::stl, list);
    ASSERT_EQ(stl.size(), 84u + 3 * 50);
    EXPECT_NE(stl.substr(0, 5), "solid");
    const float want[3][3] = {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) {
            float n;
            std::memcpy(&n, stl.data() + 84 + 50 * i + 4 * k, 4);
            EXPECT_EQ(n, want[i][k]) << "facet " << i + 1;
        }
    EXPECT_EQ(
        written(mesh_format::stl, {{p0, p1, p3}}, true),
        "solid polywind\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n"
        "      vertex 1 0 0\n      vertex 0 1 0\n    endloop\n  endfacet\nendsolid polywind\n");
}

// ---- bad input -------------------------------------------------------------------------

struct bad_case {
    mesh_format f;
    std::string bytes;
    bool size_known;
    const char* message;
};

std::string ply_header(const std::string& elements)
{
    return "ply\nformat ascii 1.0\n" + elements + "end_header\n";
}

const std::string tri_stl = binary_stl({{p0, p1, p2}, {p0, p2, p3}});
const std::string vertex3 = "element vertex 3\nproperty float x\nproperty float y\n"
                            "property float z\n";
const std::string face1 = "element face 1\nproperty list uchar int vertex_indices\n";

std::string binary_ply_face(std::uint8_t count, std::size_t indices_given)
{
    bytes b;
    b.text("ply\nformat binary_little_endian 1.0\n" + vertex3 + face1 + "end_header\n");
    for (int i = 0; i < 9; i++)
        b.put(float(i));
    b.put(count);
    for (std::size_t i = 0; i < indices_given; i++)
        b.put(std::int32_t(i));
    return b.s;
}

const bad_case bad_cases[] = {
    {mesh_format::stl, tri_stl.substr(0, 150), false,
     "byte 150: the file ends inside triangle 2 of 2"},
    {mesh_format::stl, tri_stl.substr(0, 150), true,
     "byte 80: the header's 2 triangles need 184 bytes, the file has 150"},
    {mesh_format::stl, tri_stl + "x", false,
     "byte 184: bytes follow the last of the header's 2 triangles"},
    {mesh_format::stl, tri_stl.substr(0, 40), false,
     "byte 40: the file ends inside the 84-byte header of a binary STL"},
    {mesh_format::stl, "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n",
     true, "line 5: the file ends inside a facet"},
    {mesh_format::stl, "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zero\n", true,
     "line 4: expected a coordinate, found \"zero\""},
    {mesh_format::stl, "solid a\nendsolid a\nsolid\n", true,
     "line 3: the file ends inside a solid, before \"endsolid\""},
    {mesh_format::obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", true,
     "line 4: face index 9 out of range (3 vertices)"},
    {mesh_format::obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\r\nf 0 1 2\n", true,
     "line 4: face index 0 out of range (3 vertices)"},
    {mesh_format::obj, "v 0 0 0\nv 1 0 0\nf -3 1 2\n", true,
     "line 3: face index -3 out of range (2 vertices)"},
    {mesh_format::obj, "v 0 0 0\n1.0 2.0 3.0\n", true,
     "line 2: expected a statement, found \"1.0\""},
    {mesh_format::obj, "v 0 0\n", true, "line 1: a vertex needs three coordinates"},
    {mesh_format::obj, "v 0 0 0\nf 1 1\n", true,
     "line 2: a face of 2 corners (three or more needed)"},
    {mesh_format::ply, ply_header(face1), true, "line 5: the header has no vertex element"},
    {mesh_format::ply, ply_header(vertex3), true, "line 7: the header has no face element"},
    {mesh_format::ply, ply_header("element vertex 1\nproperty int128 x\n"), true,
     "line 4: unknown PLY type \"int128\""},
    {mesh_format::ply, ply_header(vertex3 + face1) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", true,
     "line 13: face index 3 out of range (3 vertices)"},
    {mesh_format::ply, ply_header(vertex3 + face1) + "0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", true,
     "line 13: the line ends before the element's last property"},
    {mesh_format::ply, binary_ply_face(3, 2), true, "byte 214: the file ends inside face 1 of 1"},
    {mesh_format::ply, binary_ply_face(200, 3), true, "byte 218: the file ends inside face 1 of 1"},
    {mesh_format::ply,
     "ply\nformat binary_little_endian 1.0\nelement vertex 1000000000000\n"
     "property float x\nproperty float y\nproperty float z\n" +
         face1 + "end_header\n" + std::string(24, '\0'),
     true, "byte 205: the file ends inside vertex 3 of 1000000000000"},
    {mesh_format::ply, "ply\nformat ascii 1.0\nwhat is this\n", true,
     "line 3: expected a header line, found \"what\""},
    {mesh_format::off, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", true,
     "line 6: face index 3 out of range (3 vertices)"},
    {mesh_format::off, "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", true,
     "line 6: the file ends before face 2 of 2"},
    {mesh_format::off, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n", true,
     "line 7: more than the 3 points and 1 faces the counts give"},
    {mesh_format::off, "OFF\nthree 1 0\n", true,
     "line 2: expected the count of points, found \"three\""},
    {mesh_format::text, "1 2 3 4 5 6 7 8\n", true,
     "not in the tool's text format (fewer than nine numbers)"},
    // What the name says against what the bytes plainly are.
    {mesh_format::obj, tri_stl, true, "is a binary STL, not OBJ"},
    {mesh_format::stl, ply_header(vertex3 + face1), true, "is a PLY, not STL"},
    {mesh_format::ply, "solid x\nendsolid x\n", true, "is an ASCII STL, not PLY"},
    {mesh_format::text, "OFF\n0 0 0\n", true, "is an OFF, not the tool's text"},
    {mesh_format::stl, "0 0 0 1 0 0 0 1 0\n", true, "is polygon text, not STL"},
};

TEST(MeshFormat, BadInputSaysWhereAndWhat)
{
    for (const bad_case& c : bad_cases) {
        read_result r = read_as(c.f, c.bytes, c.size_known);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_TRUE(r.list.empty()) << c.message;
        EXPECT_EQ(r.message, c.message) << format_label(c.f) << " " << shown(c.bytes);
    }
}

// A failed conversion hands nothing to the sink; a read error is told apart from bad bytes.
TEST(MeshFormat, FailedConversionWritesNothing)
{
    std::string out;
    read_failure why;
    const std::string bad = "v 0 0 0\nf 1 2 3\n";
    EXPECT_EQ(convert_mesh(memory_source(bad.data(), bad.size()), bad.size(), mesh_format::obj,
                           mesh_format::stl, false, string_sink(out), why),
              convert_result::bad_input);
    EXPECT_EQ(out, "");
    EXPECT_EQ(failure_text(why), "line 2: face index 2 out of range (1 vertices)");

    source broken = [](char*, std::size_t) -> long { return -1; };
    EXPECT_EQ(
        convert_mesh(broken, {}, mesh_format::ply, mesh_format::stl, false, string_sink(out), why),
        convert_result::unreadable);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(why.io);

    sink full = [](const char*, std::size_t) { return false; };
    const std::string good = written(mesh_format::obj, {{p0, p1, p2}});
    EXPECT_EQ(convert_mesh(memory_source(good.data(), good.size()), good.size(), mesh_format::obj,
                           mesh_format::ply, false, full, why),
              convert_result::unwritable);
}

// Files of several blocks, which the text readers cut into pieces for the threads: points
// among the faces, faces of four corners, relative corners, comments and "\r\n" land on
// every side of a cut, and a fault far into the file keeps its line (or byte) and its text.
TEST(MeshFormat, LargeFilesReadAcrossBlocksAndPieces)
{
    const std::size_t count = 150000; // points; the files run to several MB
    std::mt19937 rng(7);
    std::vector<vector> pts;
    for (std::size_t i = 0; i < count; i++)
        pts.push_back({float(rng() % 1000) / 8, float(rng() % 1000) / 16, -float(rng() % 100)});
    std::string obj, off_points, off_faces;
    bytes ply_points, ply_faces;
    std::vector<polygon> want;
    std::size_t defined = 0, lines = 0, faces = 0;
    for (std::size_t i = 0; i < count; i++) {
        const vector p = pts[i];
        std::string v = std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                        std::to_string(p.z) + (i % 7 == 0 ? " # a comment\r\n" : "\n");
        obj += "v " + v;
        off_points += (i % 11 == 0 ? "\n" : "") + v;
        ply_points.put(p.x).put(p.y).put(p.z);
        lines += 1;
        defined++;
        if (defined < 4)
            continue;
        // A face on three or four points at random among those so far, some counted back.
        std::size_t a = rng() % defined, b = rng() % defined, c = rng() % defined,
                    d = rng() % defined;
        bool quad = i % 5 == 0, back = i % 3 == 0;
        auto corner = [&](std::size_t k) {
            return back ? std::string("-").append(std::to_string(defined - k))
                        : std::to_string(k + 1);
        };
        obj += "f " + corner(a) + "/1 " + corner(b) + " " + corner(c);
        off_faces += (quad ? "4 " : "3 ") + std::to_string(a) + " " + std::to_string(b) + " " +
                     std::to_string(c);
        ply_faces.put(std::uint8_t(quad ? 4 : 3));
        const std::size_t corners[4] = {a, b, c, d}; // runs of triangles between the quads
        for (int k = 0; k < (quad ? 4 : 3); k++)
            ply_faces.put(std::int32_t(corners[k]));
        if (quad) {
            obj.append(" ").append(corner(d));
            off_faces.append(" ").append(std::to_string(d));
        }
        obj += "\n";
        off_faces += "\n";
        lines++;
        want.push_back({pts[a], pts[b], pts[c]});
        if (quad)
            want.push_back({pts[a], pts[c], pts[d]});
        faces++;
    }
    const std::string off = "OFF\n" + std::to_string(count) + " " + std::to_string(faces) + " 0\n" +
                            off_points + "# faces\n" + off_faces;
    const std::string ply =
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(count) +
        "\nproperty float x\nproperty float y\nproperty float z\n"
        "element face " +
        std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n" +
        ply_points.s + ply_faces.s;
    for (auto [f, text] : {std::pair{mesh_format::obj, obj}, std::pair{mesh_format::off, off},
                           std::pair{mesh_format::ply, ply}}) {
        read_result r = read_as(f, text);
        ASSERT_TRUE(r.ok) << format_label(f) << ": " << r.message;
        expect_same_polygons(r.list, want, format_label(f));
    }
    // A bad line halfway, in a block of many: what stands before it must not hide it.
    auto halfway = [](const std::string& text, const std::string& bad, std::size_t from = 0) {
        std::size_t at = text.find('\n', from + (text.size() - from) / 2) + 1;
        return std::pair{text.substr(0, at) + bad + text.substr(at),
                         std::count(text.begin(), text.begin() + long(at), '\n') + 1};
    };
    auto [bad_obj, obj_line] = halfway(obj, "f 1 2 0\n");
    EXPECT_EQ(read_as(mesh_format::obj, bad_obj).message,
              "line " + std::to_string(obj_line) + ": face index 0 out of range (" +
                  std::to_string(std::count(
                      bad_obj.begin(), bad_obj.begin() + long(bad_obj.find("f 1 2 0\n")), 'v')) +
                  " vertices)");
    auto [bad_off, off_line] =
        halfway(off, "3 0 1 " + std::to_string(count) + "\n", off.find("# faces"));
    EXPECT_EQ(read_as(mesh_format::off, bad_off).message,
              "line " + std::to_string(off_line) + ": face index " + std::to_string(count) +
                  " out of range (" + std::to_string(count) + " vertices)");
    // A binary face halfway whose first corner is out of range, inside a run of its kind.
    std::string bad_ply = ply;
    std::size_t face_at = ply.size() - ply_faces.s.size(), at = face_at;
    for (std::size_t i = 0; i < faces / 2; i++)
        at += 1 + 4 * std::size_t(ply[at]);
    const std::int32_t past = std::int32_t(count);
    std::memcpy(bad_ply.data() + at + 1, &past, 4);
    EXPECT_EQ(read_as(mesh_format::ply, bad_ply).message,
              "byte " + std::to_string(at + 1) + ": face index " + std::to_string(count) +
                  " out of range (" + std::to_string(count) + " vertices)");
    EXPECT_EQ(read_as(mesh_format::obj, obj + "v 1 2 3\nf 1 2 3 x\n").message,
              "line " + std::to_string(lines + 2) + ": expected a corner, found \"x\"");
}

// Reads through sources that give a byte or a few at a time, so that every line, record
// and list falls across the buffer's refills.
TEST(MeshFormat, ReadsTheSameInAnyPieces)
{
    const std::vector<polygon> list = generated(3, 300, false);
    for (const path_case& c : every_writer) {
        const std::string file = written(c.f, list, c.ascii);
        for (std::size_t piece : {1, 7, 50}) {
            std::size_t at = 0;
            source slow = [&](char* buf, std::size_t cap) -> long {
                std::size_t k = std::min({cap, piece, file.size() - at});
                std::memcpy(buf, file.data() + at, k);
                at += k;
                return long(k);
            };
            polygon_list got;
            read_failure why;
            ASSERT_TRUE(read_mesh(c.f, slow, {}, got, why)) << c.name << ": " << failure_text(why);
            expect_same_polygons(std::vector<polygon>(got.begin(), got.end()), list,
                                 std::string(c.name) + " in pieces of " + std::to_string(piece));
        }
    }
}

} // namespace
