// Turning one face in place, in each format's own turner; faces turned whole or in part; the
// edit of a whole file; what a stream's first bytes are; gzip both ways.
#include "base/fd_io.h"
#include "formats/gzip.h"
#include "formats/mesh_bytes.h"
#include "formats/mesh_file.h"
#include "formats/obj.h"
#include "formats/off.h"
#include "formats/ply.h"
#include "formats/stl.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace polywind;

namespace {

struct turn_case {
    const char* text;
    bool ended;
    std::size_t corners;
    const char* turned; // what replaces the bytes used
    std::size_t used;   // 0: more bytes needed; no_face: not such a face
};

using turner = std::size_t (*)(std::string_view, bool, std::size_t, std::string&,
                               std::vector<text_span>&);

void expect_turns(turner turn, const turn_case* begin, const turn_case* end)
{
    std::vector<text_span> scratch;
    for (const turn_case* c = begin; c != end; c++) {
        std::string turned;
        std::size_t used = turn(c->text, c->ended, c->corners, turned, scratch);
        EXPECT_EQ(used, c->used) << show(c->text);
        if (used != 0 && used != no_face) {
            EXPECT_EQ(turned, c->turned) << show(c->text);
        }
    }
}

// An OBJ face: the corner words in the order first, last, ..., second, each v/vt/vn whole, the
// spaces where they stood, the comment and the line end left to the copy; a lone "\r" ends the
// line.
TEST(ObjTurn, CornersTurnWholeAndSpacesStay)
{
    const turn_case cases[] = {
        {"f 1/2/3  4/5/6\t7/8/9 # c\nf 1 2 3\n", true, 3, "f 1/2/3  7/8/9\t4/5/6", 20},
        {" f 1 2 3 4\r\n", true, 4, " f 1 4 3 2", 10},
        {"f -1 -2 -3\rv 0 0 0\n", true, 3, "f -1 -3 -2", 10},
        {"f 1//1 2//2 3//3", true, 3, "f 1//1 3//3 2//2", 16},
        {"f 1 2 3", false, 3, "", 0},          // the line may go on
        {"f 1 2 3 4\n", true, 3, "", no_face}, // not the face that was read
        {"v 1 2 3\n", true, 3, "", no_face},
    };
    expect_turns(turn_obj_face, std::begin(cases), std::end(cases));
}

// An OFF face: the indices turned behind the count, a colour behind them left as it is.
TEST(OffTurn, IndicesTurnBehindTheCount)
{
    const turn_case cases[] = {
        {"4 0 1  2 3 255 0 0 # red\n", true, 4, "4 0 3  2 1", 10},
        {"  3\t5 6 7\n", true, 3, "  3\t5 7 6", 9},
        {"3 5 6 7", false, 3, "", 0},
        {"4 5 6 7 8\n", true, 3, "", no_face},
    };
    expect_turns(turn_off_face, std::begin(cases), std::end(cases));
}

// An ASCII STL facet: the vertices turned with their words and spaces, the space between them
// where it stood, the normal negated as text; the end of the loop is left to the copy.
TEST(StlTurn, FacetVerticesTurnAndTheNormalIsNegated)
{
    const std::string facet = "facet normal 0 -0.5 +1e-3\r\n  outer loop\n    vertex 1 2 3\n"
                              "    vertex 4 5 6\n\tvertex 7 8 9\n  endloop\nendfacet\n";
    const std::string turned = "facet normal 0 0.5 -1e-3\r\n  outer loop\n    vertex 1 2 3\n"
                               "    vertex 7 8 9\n\tvertex 4 5 6";
    const turn_case cases[] = {
        {facet.c_str(), true, 3, turned.c_str(), facet.find("\n  endloop")},
        {"FACET NORMAL 1 0 0 OUTER LOOP VERTEX 0 0 0 VERTEX 1 0 0 VERTEX 1 1 0 VERTEX 0 1 0 "
         "ENDLOOP",
         true, 4,
         "FACET NORMAL -1 0 0 OUTER LOOP VERTEX 0 0 0 VERTEX 0 1 0 VERTEX 1 1 0 VERTEX 1 0 0",
         81}, // up to " ENDLOOP"
        {"facet normal 0 0 1\n outer loop\n vertex 1 2 3\n", false, 3, "", 0},
        {facet.c_str(), true, 4, "", no_face},
        {"facet normal 0 0 1 outer loop vertex 1 2 3 endloop", true, 3, "", no_face},
    };
    expect_turns(turn_stl_facet, std::begin(cases), std::end(cases));
}

// A number's text negated: a sign put in front or taken off, zero in any spelling as it is.
TEST(StlTurn, NegatedTextIsExact)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0.5", "-0.5"}, {"-0.5", "0.5"},  {"+0.5", "-0.5"},           {"1e-45", "-1e-45"},
        {"0", "0"},      {"-0", "-0"},     {"0.000e+00", "0.000e+00"}, {"-inf", "inf"},
        {"nan", "-nan"}, {"word", "word"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(negated_text(in), out) << in;
}

// A binary facet: the second and third vertex exchanged, the normal's sign bits flipped where
// a component is not zero, the attribute word as it was.
TEST(StlTurn, BinaryRecordTurnsInPlace)
{
    char r[50];
    const float normal[3] = {0.5f, -0.0f, 0.0f};
    const float v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(r, normal, 12);
    std::memcpy(r + 12, v, 36);
    r[48] = 'a';
    r[49] = 'b';
    turn_stl_record(r);
    float got[12];
    std::memcpy(got, r, 48);
    EXPECT_EQ(bits_of(got[0]), bits_of(-0.5f));
    EXPECT_EQ(bits_of(got[1]), bits_of(-0.0f));
    EXPECT_EQ(bits_of(got[2]), bits_of(0.0f));
    const float want[9] = {1, 2, 3, 7, 8, 9, 4, 5, 6};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(got[3 + i], want[i]);
    EXPECT_EQ(std::string(r + 48, 2), "ab");
}

// A PLY face: vertex_indices turned, a list of two numbers a corner turned alike, scalars and
// other lists as they were; in text and in binary of either byte order.
TEST(PlyTurn, PerCornerListsTurnWithTheIndices)
{
    const std::string props = "element vertex 4\nproperty float x\nproperty float y\n"
                              "property float z\nelement face 1\nproperty uchar flag\n"
                              "property list uchar int vertex_indices\n"
                              "property list uchar float texcoord\n"
                              "property list uchar uchar other\nend_header\n";
    auto layout = [&](const char* format) {
        std::string head = std::string("ply\nformat ") + format + " 1.0\n" + props;
        source in = memory_source(head.data(), head.size());
        in_stream s(in);
        std::string copy;
        sink to = string_sink(copy);
        out_stream o(to);
        read_failure why;
        ply_layout_ptr l = read_ply_layout(s, o, why);
        EXPECT_TRUE(o.finish());
        EXPECT_EQ(copy, head);
        return l;
    };
    ply_layout_ptr text = layout("ascii");
    ASSERT_TRUE(text);
    std::string turned;
    const std::string line = "7 3 0 1  2 6 0 0 1 0 0.5 1 2 9 9 # x\n";
    EXPECT_EQ(turn_ply_face(*text, line, true, 3, turned), line.find(" # x"));
    EXPECT_EQ(turned, "7 3 0 2  1 6 0 0 0.5 1 1 0 2 9 9");
    EXPECT_EQ(turn_ply_face(*text, "7 3 0 1 2 6 0 0 1 0 0.5 1 2 9", true, 4, turned), no_face);

    for (bool big : {false, true}) {
        ply_layout_ptr bin = layout(big ? "binary_big_endian" : "binary_little_endian");
        ASSERT_TRUE(bin);
        auto word = [&](std::int32_t v) {
            std::string s(4, '\0');
            std::memcpy(s.data(), &v, 4);
            if (big)
                std::reverse(s.begin(), s.end());
            return s;
        };
        const std::string face = std::string("\x07\x03", 2) + word(10) + word(11) + word(12) +
                                 "\x06" + word(1) + word(2) + word(3) + word(4) + word(5) +
                                 word(6) + std::string("\x02\x08\x09", 3);
        const std::string want = std::string("\x07\x03", 2) + word(10) + word(12) + word(11) +
                                 "\x06" + word(1) + word(2) + word(5) + word(6) + word(3) +
                                 word(4) + std::string("\x02\x08\x09", 3);
        turned.clear();
        EXPECT_EQ(turn_ply_face(*bin, face + "rest", false, 3, turned), face.size());
        EXPECT_TRUE(turned == want);
        turned.clear();
        EXPECT_EQ(turn_ply_face(*bin, face.substr(0, 20), false, 3, turned), 0u);
    }
}

// Per face: turned when every triangle of its fan is; in part, it stays and is named.
TEST(MeshFile, FacesTurnWholeOrNotAtAll)
{
    face_map quads{{0, 2, 4, 5}};
    std::vector<std::size_t> split;
    const std::uint8_t turn[5] = {1, 1, 0, 1, 0};
    EXPECT_EQ(faces_turned(turn, quads, split), (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(split, (std::vector<std::size_t>{1}));
    EXPECT_EQ(faces_turned(turn, face_map{}, split), (std::vector<std::uint8_t>{1, 1, 0, 1, 0}));
    EXPECT_TRUE(split.empty());
}

// The edit copies every byte but the turned faces'; bytes that are not those read first are
// told apart from a read that fails.
TEST(MeshFile, EditTurnsOnlyTheFacesAskedFor)
{
    const std::string obj = "# cube corner\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n\n"
                            "f 1 2 3\nf 1 3 4 # keep\r\nf 1 4 2\ng end\n";
    triangle_mesh m;
    read_failure why;
    read_request how;
    how.format = mesh_format::obj;
    how.face_offsets = true;
    ASSERT_TRUE(
        read_triangles({memory_source(obj.data(), obj.size()), {}, obj.size()}, how, m, why));
    ASSERT_EQ(m.face_at.size(), 3u);
    std::string out;
    const std::uint8_t turn[3] = {0, 1, 1};
    EXPECT_EQ(edit_faces(memory_source(obj.data(), obj.size()), m, turn, string_sink(out)),
              edit_result::done);
    EXPECT_EQ(out, "# cube corner\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n\n"
                   "f 1 2 3\nf 1 4 3 # keep\r\nf 1 2 4\ng end\n");
    const std::string other = "# cube corner\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n\nf 1 2\n";
    EXPECT_EQ(edit_faces(memory_source(other.data(), other.size()), m, turn, string_sink(out)),
              edit_result::changed);
    source broken = [](char*, std::size_t) -> long { return -1; };
    EXPECT_EQ(edit_faces(broken, m, turn, string_sink(out)), edit_result::unreadable);
}

// On a stream the length is not known: a head of binary bytes whose count allows it is a
// binary STL; text that says nothing is nothing.
TEST(MeshFile, StreamsAreToldApartByTheirFirstBytes)
{
    std::string stl(84 + 50 * 100, '\0');
    std::memcpy(stl.data(), "made by a scanner", 17);
    const std::uint32_t count = 100;
    std::memcpy(stl.data() + 80, &count, 4);
    auto phrase = [](const std::string& head, std::optional<std::uint64_t> size) {
        auto s = sniff(head.data(), head.size(), size);
        return s ? std::string(s->phrase) : std::string("nothing");
    };
    EXPECT_EQ(phrase(stl.substr(0, 4096), std::nullopt), "a binary STL");
    EXPECT_EQ(phrase(stl, stl.size()), "a binary STL");
    EXPECT_EQ(phrase(stl, stl.size() + 1), "nothing");
    std::string few = stl;
    const std::uint32_t one = 1;
    std::memcpy(few.data() + 80, &one, 4); // a count that cannot hold what is there
    EXPECT_EQ(phrase(few.substr(0, 4096), std::nullopt), "nothing");
    EXPECT_EQ(phrase("ply\nformat binary_big_endian 1.0\n", std::nullopt), "a PLY");
    EXPECT_EQ(sniff("ply\nformat binary_big_endian 1.0\n", 33, {})->numbers, encoding::big_endian);
    EXPECT_EQ(phrase(std::string(100, 'a'), std::nullopt), "nothing");
    EXPECT_TRUE(only_white_space(" \t\r\n", 4));
}

// gzip written and read back, members one after another, and what a broken stream says.
TEST(Gzip, RoundTripsAndSaysWhatIsBroken)
{
    std::string text;
    for (int i = 0; i < 100000; i++)
        text += std::to_string(i * 7919 % 10007) + " ";
    std::string packed;
    {
        gzip_writer z(string_sink(packed));
        sink in = z.input();
        ASSERT_TRUE(in(text.data(), text.size() / 2));
        ASSERT_TRUE(in(text.data() + text.size() / 2, text.size() - text.size() / 2));
        ASSERT_TRUE(z.finish());
    }
    EXPECT_TRUE(gzip_head(packed.data(), packed.size()));
    auto inflated = [](const std::string& bytes, std::string& broken) {
        auto state = std::make_shared<gzip_state>();
        source in = gunzip_source(memory_source(bytes.data(), bytes.size()), state);
        std::string out;
        char buf[1000];
        long k;
        while ((k = in(buf, sizeof buf)) > 0)
            out.append(buf, std::size_t(k));
        broken = k < 0 ? state->broken : "";
        return out;
    };
    std::string broken;
    EXPECT_TRUE(inflated(packed, broken) == text);
    EXPECT_EQ(broken, "");
    EXPECT_TRUE(inflated(packed + packed + std::string(8, '\0'), broken) == text + text);
    EXPECT_EQ(broken, "");
    inflated(packed.substr(0, packed.size() - 3), broken);
    EXPECT_EQ(broken, "the gzip stream ends early");
    inflated(packed + "x", broken);
    EXPECT_EQ(broken, "bytes that are no gzip member follow the stream");
    std::string flipped = packed;
    flipped[20] = char(flipped[20] ^ 0x5a);
    inflated(flipped, broken);
    EXPECT_NE(broken, "");
}

// A file read whole by its name, gzip or not, its format by its content; what cannot be read
// says why.
TEST(MeshFile, ReadsAFileWholeByItsName)
{
    scratch dir;
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\n";
    std::string packed;
    gzip_writer z(string_sink(packed));
    ASSERT_TRUE(z.input()(obj.data(), obj.size()));
    ASSERT_TRUE(z.finish());
    dir.write("scan", packed);
    mesh_data m;
    mesh_kind kind;
    read_failure why;
    ASSERT_TRUE(read_mesh_file(dir.at("scan").c_str(), std::nullopt, m, kind, why))
        << failure_text(why);
    EXPECT_EQ(kind.format, mesh_format::obj);
    EXPECT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.corner_texcoords, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_FALSE(read_mesh_file(dir.at("none").c_str(), std::nullopt, m, kind, why));
    EXPECT_EQ(failure_text(why), "cannot be opened (No such file or directory)");
    EXPECT_FALSE(read_mesh_file(dir.at("scan").c_str(), mesh_format::ply, m, kind, why));
    EXPECT_EQ(failure_text(why), "is an OBJ, not PLY; use --from obj to read it as OBJ");
}

} // namespace
