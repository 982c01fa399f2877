// polywind-mesh run as a user runs it: statuses, messages, the reports, what happens to files.
#include "base/fd_io.h"
#include "support/fixtures.h"
#include "support/support.h"
#include "support/walk_oracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sys/stat.h>

using namespace polywind;

namespace {

using json = nlohmann::json;
// Reads coordinates back into floats, as a user's single-precision reader would.
using float_json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                        std::uint64_t, float>;

//  C          (A, B, C), (A, B, D) and (A, B, G), G out of the page, all hold the edge A B.
//  |          Each pair is a neighbour, and no winding makes all three run it opposite ways.
//  A -- B
//  |
//  D
const std::vector<polygon> three_on_edge = {{A, B, C}, {A, B, D}, {A, B, G}};

// A band of three quads whose last joins the first turned over.
std::vector<polygon> twisted_band()
{
    std::vector<polygon> list;
    const int n = 3;
    auto top = [](int i) { return vector{float(i), 1, 0}; };
    auto bottom = [](int i) { return vector{float(i), 0, 0}; };
    for (int i = 0; i < n; i++) {
        vector a = top(i), b = bottom(i);
        vector c = i + 1 < n ? top(i + 1) : bottom(0), d = i + 1 < n ? bottom(i + 1) : top(0);
        list.push_back({a, b, d});
        list.push_back({a, d, c});
    }
    return list;
}

// The octahedron of examples/, wound alike and outward (volume 4/3).
std::vector<polygon> octahedron()
{
    const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, x{-1, 0, 0}, y{0, -1, 0}, z{0, 0, -1};
    return {{X, Y, Z}, {Y, x, Z}, {x, y, Z}, {y, X, Z}, {Y, X, z}, {x, Y, z}, {y, x, z}, {X, y, z}};
}

std::vector<polygon> flipped(std::vector<polygon> list)
{
    for (polygon& p : list)
        p = flip_poly(p);
    return list;
}

std::vector<polygon> joined(std::vector<polygon> a, const std::vector<polygon>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const float nan_value = from_bits(0x7fc00000);

struct piece_want {
    int first, triangles, flips;
    bool closed;
    int boundary_edges;
    bool orientable;
    int volume_sign; // 0: null
};
struct check_case {
    const char* name;
    std::vector<polygon> mesh;
    int status;
    const char* verdict;
    std::vector<piece_want> pieces;
    std::vector<int> crowded, repeated, not_finite; // crowded: the triangles of the one edge
};

// Each fixture shows one list of the report; the JSON holds every key with the right values.
TEST(PolywindMesh, CheckReportsEachFixture)
{
    const check_case cases[] = {
        {"three on an edge",
         three_on_edge,
         2,
         "conflict",
         {{1, 3, 2, false, 6, false, 0}},
         {1, 2, 3},
         {},
         {}},
        {"twisted band",
         twisted_band(),
         2,
         "conflict",
         {{1, 6, 1, false, 6, false, 0}},
         {},
         {},
         {}},
        {"two pieces",
         joined({{A, B, C}, {A, B, D}}, moved({{A, B, C}, {B, A, D}}, 10)),
         1,
         "fixable",
         {{1, 2, 1, false, 4, true, 0}, {3, 2, 0, false, 4, true, 0}},
         {},
         {},
         {}},
        {"inside-out closed piece", // alone, it should face out: orient would turn it
         flipped(octahedron()),
         1,
         "fixable",
         {{1, 8, 0, true, 0, true, -1}},
         {},
         {},
         {}},
        {"closed piece", octahedron(), 0, "consistent", {{1, 8, 0, true, 0, true, 1}}, {}, {}, {}},
        {"open strip", strip(5), 0, "consistent", {{1, 5, 0, false, 7, true, 0}}, {}, {}, {}},
        {"NaN point and repeated point",
         {{A, B, C}, {B, A, D}, {A, B, {nan_value, 0, 0}}, {A, A, G}},
         2,
         "conflict",
         {{1, 3, 1, false, 6, false, 0}}, // (A, A, G) is in no piece
         {1, 2, 3},
         {4},
         {3}},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch dir;
        dir.write("in.txt", list_text(c.mesh));
        run_result r = run_mesh(dir, {"check", "--json", "in.txt"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        json j = json::parse(r.out);
        EXPECT_EQ(j["triangles"], c.mesh.size());
        EXPECT_EQ(j["verdict"], c.verdict);
        ASSERT_EQ(j["pieces"].size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); i++) {
            const json& p = j["pieces"][i];
            const piece_want& w = c.pieces[i];
            EXPECT_EQ(p["first"], w.first);
            EXPECT_EQ(p["triangles"], w.triangles);
            EXPECT_EQ(p["flips"], w.flips);
            EXPECT_EQ(p["closed"], w.closed);
            EXPECT_EQ(p["boundary_edges"], w.boundary_edges);
            EXPECT_EQ(p["orientable"], w.orientable);
            if (w.volume_sign == 0) {
                EXPECT_TRUE(p["volume"].is_null());
            } else {
                EXPECT_EQ(p["volume"].get<double>() > 0, w.volume_sign > 0);
            }
            EXPECT_EQ(p["conflict"].is_null(), w.orientable);
        }
        std::vector<int> crowded;
        if (!j["crowded_edges"].empty())
            crowded = j["crowded_edges"][0]["triangles"].get<std::vector<int>>();
        EXPECT_EQ(crowded, c.crowded);
        EXPECT_EQ(j["repeated_points"].get<std::vector<int>>(), c.repeated);
        EXPECT_EQ(j["not_finite"].get<std::vector<int>>(), c.not_finite);
    }
}

// The conflict is where polywind -n finds it, and the loop is the one a user should look at.
TEST(PolywindMesh, CheckConflictNamesItsPlaceAndLoop)
{
    scratch dir;
    dir.write("edge.txt", list_text(three_on_edge));
    dir.write("band.txt", list_text(twisted_band()));
    json edge = json::parse(run_mesh(dir, {"check", "--json", "edge.txt"}).out);
    EXPECT_EQ(edge["pieces"][0]["conflict"],
              json::parse(R"({"at":1,"from":3,"edge":[[0.0,0.0,0.0],[1.0,0.0,0.0]],)"
                          R"("loop":[1,2,3]})"));
    json band = json::parse(run_mesh(dir, {"check", "--json", "band.txt"}).out);
    std::vector<int> loop = band["pieces"][0]["conflict"]["loop"];
    std::sort(loop.begin(), loop.end());
    EXPECT_EQ(loop, (std::vector<int>{1, 2, 3, 4, 5, 6})); // the loop round the band
}

// The report for people: exact on a small conflict; long lists cut after 10, pieces after 20.
TEST(PolywindMesh, CheckPeoplesReportIsShortAndExact)
{
    scratch dir;
    dir.write("edge.txt", list_text(three_on_edge));
    run_result r = run_mesh(dir, {"check", "edge.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "edge.txt: 3 triangles in 1 piece: conflict\n"
                     "piece 1 (from triangle 1): 3 triangles, 2 flips, open (6 boundary edges), "
                     "cannot be wound alike\n"
                     "  conflict: triangle 1, reached from triangle 3, must turn again at the edge "
                     "(0.000000, 0.000000, 0.000000) (1.000000, 0.000000, 0.000000)\n"
                     "  no winding suits the loop of 3 triangles: 1 2 3\n"
                     "1 crowded edge (non-manifold: three or more triangles on one edge):\n"
                     "  (0.000000, 0.000000, 0.000000) (1.000000, 0.000000, 0.000000): "
                     "triangles 1 2 3\n");

    // 25 pieces apart, each one flat triangle, and 25 triangles with a repeated point, which
    // are in no piece.
    std::vector<polygon> many;
    for (int i = 0; i < 25; i++)
        many.push_back({{float(3 * i), 0, 0}, {float(3 * i + 1), 0, 0}, {float(3 * i), 1, 0}});
    for (int i = 0; i < 25; i++)
        many.push_back({{float(3 * i), 5, 0}, {float(3 * i), 5, 0}, {float(3 * i), 6, 0}});
    r = run_mesh(dir, {"check"}, list_text(many));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("piece 20 (from triangle 20)"), std::string::npos);
    EXPECT_EQ(r.out.find("piece 21 "), std::string::npos);
    EXPECT_NE(r.out.find("\nand 5 more pieces: 5 triangles, 0 flips, 0 cannot be wound alike, 0 "
                         "to turn\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n25 triangles with a repeated point (degenerate, in no piece): 26 27 "
                         "28 29 30 31 32 33 34 35 and 15 more\n"),
              std::string::npos)
        << r.out;
}

// Coordinates read back as the same floats from their shortest digits; infinities are words.
TEST(PolywindMesh, CheckJsonCoordinatesReadBackBitForBit)
{
    const vector P{0.1f, -0.0f, 1e-6f}, Q{from_bits(0x7f800000), from_bits(0xff800000), 123.456f};
    std::vector<polygon> list = {{P, Q, A}, {P, Q, B}, {P, Q, C}};
    scratch dir;
    run_result r = run_mesh(dir, {"check", "--json"}, list_text(list));
    EXPECT_NE(r.out.find(R"([[0.1,-0.0,1e-06],["+INF","-INF",123.456]])"), std::string::npos)
        << r.out;
    float_json j = float_json::parse(r.out);
    const float_json& e = j["crowded_edges"][0]["edge"];
    EXPECT_TRUE(same_bits(e[0][0].get<float>(), P.x));
    EXPECT_TRUE(same_bits(e[0][1].get<float>(), P.y));
    EXPECT_TRUE(same_bits(e[0][2].get<float>(), P.z));
    EXPECT_TRUE(same_bits(e[1][2].get<float>(), Q.z));
}

// --bad holds, once each and in input order, every triangle that goes wrong.
TEST(PolywindMesh, CheckBadFileHoldsTheTrianglesThatGoWrong)
{
    const polygon nan_one{{nan_value, 0, 0}, {5, 5, 5}, {6, 6, 6}}, repeated{G, G, D};
    std::vector<polygon> list = joined(moved({{A, B, C}, {B, A, D}}, 20), three_on_edge);
    list.push_back(nan_one);
    list.push_back(repeated);
    scratch dir;
    dir.write("in.txt", list_text(list));
    run_result r = run_mesh(dir, {"check", "in.txt", "--bad", "bad.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("bad.txt"), list_text({list[2], list[3], list[4], nan_one, repeated}));

    dir.write("fine.txt", list_text(octahedron()));
    EXPECT_EQ(run_mesh(dir, {"check", "fine.txt", "--bad", "bad.txt"}).status, 0);
    EXPECT_EQ(dir.read("bad.txt"), "");
}

// Every way the check cannot run: status 3, nothing on standard output, one line naming it.
// Where the message names what was mistyped, only its start and the pointer to the help are
// fixed.
TEST(PolywindMesh, FailuresSayWhichAndNameTheFile)
{
    const files inputs = {{"short.txt", "1 2 3\n"},
                          {"ok.txt", list_text(three_on_edge)},
                          {"fine.txt", list_text(octahedron())}};
    const std::string parser = "polywind-mesh: *(see polywind-mesh *--help)\n";
    const run_case cases[] = {
        {.args = {"check", "missing.txt"},
         .err = "polywind-mesh: missing.txt: cannot be opened (No such file or directory)\n"},
        {.args = {"orient", "short.txt"},
         .err = "polywind-mesh: short.txt: not in the tool's text format (fewer than nine "
                "numbers)\n"},
        {.args = {"check"},
         .stdin_text = "1 2 3\n",
         .err = "polywind-mesh: standard input: not in the tool's text format (fewer than nine "
                "numbers)\n"},
        {.args = {"check", "."}, .err = "polywind-mesh: .: cannot be read (Is a directory)\n"},
        {.args = {"check", "-s", "1e39", "ok.txt"},
         .err = "polywind-mesh: -s 1e39: not a grid size (a finite number in single precision)\n"},
        {.args = {"orient", "-s", "-NAN", "ok.txt"},
         .err = "polywind-mesh: -s -NAN: not a grid size (a finite number in single precision)\n"},
        {.args = {"orient", "fine.txt", "-o", "no/dir.txt"},
         .err = "polywind-mesh: no/dir.txt: cannot be written (no such directory or no right "
                "to)\n"},
        {.args = {"check", "--frob", "ok.txt"}, .err = parser, .err_match = match::pattern},
        {.args = {}, .err = parser, .err_match = match::pattern},
        {.args = {"shape"}, .err = parser, .err_match = match::pattern},
    };
    for (run_case c : cases) {
        c.before = inputs;
        c.status = 3;
        c.program = POLYWIND_MESH_BIN;
        expect_run(c);
    }
}

TEST(PolywindMesh, HelpAndVersion)
{
    scratch dir;
    run_result r = run_mesh(dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "polywind-mesh 1.0\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"check", "--help"}, {"orient", "--help"}}) {
        r = run_mesh(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Usage: polywind-mesh"), std::string::npos);
    }
    EXPECT_NE(run_mesh(dir, {"check", "--help"}).out.find("--json"), std::string::npos);
    EXPECT_NE(run_mesh(dir, {"orient", "--help"}).out.find("--every-piece"), std::string::npos);
}

// orient --like-first is polywind -n without the flip lines.
TEST(PolywindMesh, OrientWindsPieceOneAsPolywindDoes)
{
    std::mt19937_64 rng(7);
    std::vector<polygon> list =
        joined(scramble(octahedron(), rng), scramble(moved(octahedron(), 5), rng));
    scratch dir;
    dir.write("in.txt", list_text(list));
    run_options plain;
    run_tool(dir, {"-n", "-i", "in.txt", "-o", "want.txt"}, plain);
    run_result r = run_mesh(dir, {"orient", "--like-first", "in.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, dir.read("want.txt"));
}

// Each option's effect on a fixture, checked by the report on the result.
TEST(PolywindMesh, OrientEveryPieceAndOutward)
{
    std::vector<polygon> inside_out = moved(flipped(octahedron()), 5); // two turned back
    inside_out[2] = flip_poly(inside_out[2]);
    inside_out[5] = flip_poly(inside_out[5]);
    std::vector<polygon> list =
        joined(joined(octahedron(), inside_out),
               {{{20, 0, 0}, {21, 0, 0}, {20, 1, 0}}, {{20, 0, 0}, {21, 0, 0}, {20, -1, 0}}});
    scratch dir;
    dir.write("in.txt", list_text(list));
    struct orient_case {
        std::vector<std::string> args;
        int check_status;
        std::vector<int> volume_signs; // piece 1 and 2
        const char* verbose;
    } cases[] = {
        {{"orient", "in.txt", "-o", "out.txt", "--like-first", "--verbose"},
         1,
         {1, 0},
         "polywind-mesh: 0 triangles turned, 1 piece wound, 2 pieces left\n"},
        {{"orient", "in.txt", "-o", "out.txt", "--every-piece"}, 1, {1, -1}, ""},
        {{"orient", "in.txt", "-o", "out.txt", "--every-piece", "--outward", "--verbose"},
         0,
         {1, 1},
         nullptr},
        {{"orient", "in.txt", "-o", "out.txt", "--outward", "--verbose"}, 0, {1, 1}, nullptr},
        {{"orient", "in.txt", "-o", "out.txt", "--verbose"}, 0, {1, 1}, nullptr},
    };
    for (const orient_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        run_result r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 0);
        if (c.verbose) {
            EXPECT_EQ(r.err, c.verbose);
        } else {
            EXPECT_NE(r.err.find(", 3 pieces wound, 0 pieces left"), std::string::npos) << r.err;
        }
        run_result k = run_mesh(dir, {"check", "--json", "out.txt"});
        EXPECT_EQ(k.status, c.check_status);
        json j = json::parse(k.out);
        EXPECT_EQ(j["pieces"][0]["volume"].get<double>() > 0, c.volume_signs[0] > 0);
        if (c.volume_signs[1] != 0) {
            EXPECT_EQ(j["pieces"][1]["volume"].get<double>() > 0, c.volume_signs[1] > 0);
        }
    }
}

// A conflict writes nothing and leaves the file alone; --keep-going leaves only that piece.
TEST(PolywindMesh, OrientConflictWritesNothingUnlessKeepGoing)
{
    std::vector<polygon> tail = moved({{A, B, C}, {A, B, D}}, 10); // the second needs a flip
    std::vector<polygon> list = joined(three_on_edge, tail);
    scratch dir;
    dir.write("in.txt", list_text(list));
    dir.write("out.txt", "keep me\n");
    const std::string line =
        "polywind-mesh: in.txt: piece 1 (from triangle 1) cannot be wound alike: triangle 1, "
        "reached from triangle 3, must turn again at the edge (0.000000, 0.000000, 0.000000) "
        "(1.000000, 0.000000, 0.000000); no winding suits the loop 1 2 3\n";

    run_result r = run_mesh(dir, {"orient", "in.txt", "-o", "out.txt", "--every-piece"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(dir.read("out.txt"), "keep me\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out.txt"}));

    r = run_mesh(dir, {"orient", "in.txt", "-o", "out.txt", "--every-piece", "--keep-going"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, line);
    std::vector<polygon> want = list;
    want[4] = flip_poly(want[4]);
    EXPECT_EQ(dir.read("out.txt"), list_text(want));

    // Every piece is wound by default, as with --every-piece; with --like-first only piece 1,
    // so a conflict in piece 2 is no concern.
    dir.write("in2.txt", list_text(joined(tail, moved(three_on_edge, -10))));
    r = run_mesh(dir, {"orient", "in2.txt"});
    EXPECT_EQ(r.status, 2);
    r = run_mesh(dir, {"orient", "--like-first", "in2.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// -o replaces the file as polywind -o does: the input itself may be the output, modes stay.
TEST(PolywindMesh, OrientOutputReplacesFileSafely)
{
    scratch dir;
    std::vector<polygon> list = {{A, B, C}, {A, B, D}};
    dir.write("mesh.txt", list_text(list));
    ::chmod(dir.at("mesh.txt").c_str(), 0640);
    run_result r = run_mesh(dir, {"orient", "mesh.txt", "-o", "mesh.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("mesh.txt"), list_text({list[0], flip_poly(list[1])}));
    struct stat st;
    ASSERT_EQ(::stat(dir.at("mesh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"mesh.txt"}));
}

} // namespace

namespace {

// The formats through the command line: every path from the tool's text and back gives the
// same text; check and orient take an STL as they take the text; a name that lies about the
// content, a word that names no format and a bad file are refused with status 3, nothing
// written.
TEST(PolywindMesh, ConvertCarriesTheTrianglesThroughEveryFormat)
{
    scratch dir;
    std::mt19937_64 rng(9);
    const std::string text = list_text(joined(scramble(octahedron(), rng), moved(strip(6), 9)));
    dir.write("in.txt", text);
    for (const char* via : {"stl", "obj", "ply", "off"})
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(testing::Message() << via << (ascii ? " ascii" : ""));
            std::string file = std::string("m.") + via;
            std::vector<std::string> args{"convert", "in.txt", "-o", file};
            if (ascii)
                args.push_back("--ascii");
            run_result r = run_mesh(dir, args);
            ASSERT_EQ(r.status, 0) << r.err;
            r = run_mesh(dir, {"convert", file, "-o", "-", "--to", "text"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, text);
        }
    // The README's example: an STL wound every piece, outward.
    dir.write("inside_out.txt", list_text(flipped(octahedron())));
    ASSERT_EQ(run_mesh(dir, {"convert", "inside_out.txt", "-o", "model.stl"}).status, 0);
    EXPECT_EQ(run_mesh(dir, {"check", "model.stl"}).status, 1); // wound alike, inward: fixable
    run_result r =
        run_mesh(dir, {"orient", "--every-piece", "--outward", "model.stl", "-o", "fixed.stl"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_mesh(dir, {"check", "--json", "fixed.stl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(nlohmann::json::parse(r.out)["pieces"][0]["volume"].get<double>(), 0);

    const std::string stl = dir.read("model.stl");
    dir.write("lying.obj", stl);
    dir.write("cut.stl", stl.substr(0, stl.size() - 7));
    struct refused {
        std::vector<std::string> args;
        std::string err;
    };
    const refused cases[] = {
        {{"check", "lying.obj"},
         "polywind-mesh: lying.obj: is a binary STL, not OBJ; use --from stl to read it as "
         "STL\n"},
        {{"check", "--from", "xyz", "model.stl"},
         "polywind-mesh: xyz: no format of this name (text, stl, obj, ply, off)\n"},
        {{"convert", "model.stl", "-o", "x.txt", "--to", "dxf"},
         "polywind-mesh: dxf: no format of this name (text, stl, obj, ply, off)\n"},
        {{"convert", "lying.obj", "-o", "x.txt"},
         "polywind-mesh: lying.obj: is a binary STL, not OBJ; use --from stl to read it as "
         "STL\n"},
    };
    for (const refused& c : cases) {
        r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 3) << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(dir.exists("x.txt"));
    }
    r = run_mesh(dir, {"convert", "cut.stl", "-o", "x.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("polywind-mesh: cut.stl: ", 0), 0u) << r.err;
    EXPECT_FALSE(dir.exists("x.txt"));
}

} // namespace
