// orient and check against the rule that every face looks out of the material, run as a user
// runs them: solids nested, side by side, touching and crossing, open shells with holes, copies
// and faces of no area, shuffled and turned at random, in every format the tool reads.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "core/text_format.h"
#include "support/solids.h"
#include "support/fixtures.h"
#include "support/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace polywind;

namespace {

using json = nlohmann::json;

vector at(float x, float y, float z)
{
    return {x, y, z};
}

// A truth: every triangle wound as it must come out, and the triangles whose side no rule can
// read (left as their walk leaves them: only their agreement with their piece is checked).
struct solid_case {
    const char* name;
    std::function<std::vector<polygon>(std::mt19937_64&)> truth;
    bool bounds_volume; // after orient
};

std::vector<polygon> nested(int depth, bool spheres)
{
    std::vector<polygon> list;
    for (int d = 0; d < depth; d++) {
        const float r = 16.0f - 3.0f * float(d);
        std::vector<polygon> shell =
            spheres ? sphere_mesh(at(0, 0, 0), r, 2) : box_mesh(at(-r, -r, -r), at(r, r, r), 2);
        list = joined_lists(list, d % 2 == 0 ? shell : inverted(shell));
    }
    return list;
}

std::vector<polygon> shell_with_cavity(vector c, float r)
{
    return joined_lists(box_mesh(at(c.x - r, c.y - r, c.z - r), at(c.x + r, c.y + r, c.z + r), 2),
                        inverted(sphere_mesh(c, r / 2, 1)));
}

// The cube of six sides, two triangles each: ten facing out and two, the first among them, in.
std::vector<polygon> cube_ten_out()
{
    return box_mesh(at(0, 0, 0), at(1, 1, 1));
}

const solid_case cases[] = {
    {"box", [](std::mt19937_64&) { return box_mesh(at(0, 0, 0), at(2, 3, 4), 3); }, true},
    {"sphere", [](std::mt19937_64&) { return sphere_mesh(at(1, 2, 3), 10, 2); }, true},
    {"nested spheres 2 deep", [](std::mt19937_64&) { return nested(2, true); }, true},
    {"nested spheres 4 deep", [](std::mt19937_64&) { return nested(4, true); }, true},
    {"nested boxes 3 deep", [](std::mt19937_64&) { return nested(3, false); }, true},
    {"side by side",
     [](std::mt19937_64&) {
         return joined_lists(
             joined_lists(box_mesh(at(0, 0, 0), at(1, 1, 1)), sphere_mesh(at(5, 0, 0), 2, 1)),
             box_mesh(at(0, 5, 0), at(2, 6, 1), 2));
     },
     true},
    {"shells with cavities side by side",
     [](std::mt19937_64&) {
         return joined_lists(
             joined_lists(shell_with_cavity(at(0, 0, 0), 4), shell_with_cavity(at(10, 0, 0), 4)),
             shell_with_cavity(at(0, 10, 0), 4));
     },
     true},
    {"cavity holding a solid",
     [](std::mt19937_64&) {
         return joined_lists(shell_with_cavity(at(0, 0, 0), 8), sphere_mesh(at(0, 0, 0), 2, 1));
     },
     true},
    {"touching inside: a cavity on the floor",
     [](std::mt19937_64&) {
         return joined_lists(box_mesh(at(0, 0, 0), at(4, 4, 4), 2),
                             inverted(box_mesh(at(1, 1, 0), at(3, 3, 2))));
     },
     true},
    {"touching outside: side to side",
     [](std::mt19937_64&) {
         return joined_lists(box_mesh(at(0, 0, 0), at(2, 2, 2)),
                             box_mesh(at(2, 0.5f, 0.5f), at(3, 1.5f, 1.5f)));
     },
     true},
    {"crossing spheres",
     [](std::mt19937_64&) {
         return joined_lists(sphere_mesh(at(0, 0, 0), 4, 2), sphere_mesh(at(3, 0.25f, 0), 4, 2));
     },
     false},
    {"the cube with ten faces out", [](std::mt19937_64&) { return cube_ten_out(); }, true},
    {"the two-piece hook",
     [](std::mt19937_64&) { return joined_lists(cube_ten_out(), hook_mesh(at(3, 0, 0))); }, true},
    {"open sphere, a tenth in holes",
     [](std::mt19937_64& rng) { return holed(sphere_mesh(at(0, 0, 0), 10, 3), 0.1, rng); }, false},
    {"open sphere, a third in holes",
     [](std::mt19937_64& rng) { return holed(sphere_mesh(at(0, 0, 0), 10, 3), 1.0 / 3, rng); },
     false},
    {"open box, a fifth in holes",
     [](std::mt19937_64& rng) { return holed(box_mesh(at(0, 0, 0), at(8, 8, 8), 6), 0.2, rng); },
     false},
    {"open sphere inside a closed one faces in",
     [](std::mt19937_64& rng) {
         return joined_lists(sphere_mesh(at(0, 0, 0), 20, 2),
                             inverted(holed(sphere_mesh(at(0, 0, 0), 10, 3), 0.25, rng)));
     },
     false},
};

// The ways a truth reaches the tool, each triangle keeping its index into the truth.
struct arrival {
    std::vector<polygon> list;
    std::vector<std::size_t> from;
};

// Orients each case, in each format, and checks every triangle against its truth; then check
// on the result says consistent, and bounds_volume for the closed ones.
TEST(MeshOutward, EveryFaceLooksOutOfTheMaterial)
{
    for (const solid_case& c : cases)
        for (const char* format : {"txt", "stl", "obj", "ply", "off"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << format);
            std::mt19937_64 rng(std::hash<std::string>{}(c.name));
            const std::vector<polygon> truth = c.truth(rng);
            const mixed_list in = mixed_up(truth, rng);
            scratch dir;
            dir.write("in.txt", list_text(in.list));
            const std::string file = std::string("in.") + format;
            if (file != "in.txt") {
                ASSERT_EQ(run_mesh(dir, {"convert", "in.txt", "-o", file}).status, 0);
            }
            run_result before = run_mesh(dir, {"check", "--json", file});
            ASSERT_EQ(before.status, 1) << before.out;
            if (file == "in.txt") {
                // --like-first is polywind -n, to the byte.
                run_options plain;
                run_result n = run_tool(dir, {"-n", "-i", "in.txt", "-o", "n.txt"}, plain);
                run_result like = run_mesh(dir, {"orient", "--like-first", "in.txt", "-o", "l.txt"});
                EXPECT_EQ(like.status, n.status == 0 ? 0 : 2);
                if (n.status == 0) {
                    EXPECT_EQ(dir.read("l.txt"), dir.read("n.txt"));
                }
            }
            run_result r = run_mesh(dir, {"orient", file, "-o", std::string("out.") + format});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            run_result back = run_mesh(dir, {"convert", std::string("out.") + format, "-o", "-", "--to", "text"});
            const std::vector<polygon> out = read_list(back.out);
            ASSERT_EQ(out.size(), truth.size());
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < out.size(); i++)
                wrong += !same_winding(out[i], truth[in.from[i]]);
            EXPECT_EQ(wrong, 0u);
            run_result after = run_mesh(dir, {"check", "--json", std::string("out.") + format});
            EXPECT_EQ(after.status, 0) << after.out;
            const json j = json::parse(after.out);
            EXPECT_EQ(j["verdict"], "consistent");
            EXPECT_EQ(j["turn"].size(), 0u);
            EXPECT_EQ(j["bounds_volume"], c.bounds_volume);
        }
}

// A cube with faces 1 and 2 (one side) in and the other ten out. polywind -n winds
// the cube like face 1, inward; the rule turns the two.
TEST(MeshOutward, CubeWithTwoFacesIn)
{
    std::vector<polygon> cube = box_mesh(at(0, 0, 0), at(1, 1, 1));
    cube[0] = {cube[0].u, cube[0].w, cube[0].v};
    cube[1] = {cube[1].u, cube[1].w, cube[1].v};
    scratch dir;
    dir.write("cube.txt", list_text(cube));
    run_result r = run_mesh(dir, {"check", "cube.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cube.txt: 12 triangles in 1 piece: fixable\n"
                     "piece 1 (from triangle 1): 12 triangles, 10 flips, closed (watertight), can "
                     "be wound alike, volume -1 (inward); faces mixed, 2 to turn\n"
                     "2 faces face the wrong way (flipped or inverted normals): 1 2\n");
    r = run_mesh(dir, {"check", "--json", "cube.txt"});
    json j = json::parse(r.out);
    EXPECT_EQ(j["turn"], json::parse("[1, 2]"));
    EXPECT_EQ(j["pieces"][0]["flips"], 10); // against its first face, as scripts read it
    EXPECT_EQ(j["pieces"][0]["faces"], "mixed");
    EXPECT_EQ(j["pieces"][0]["turn"], 2);
    EXPECT_EQ(j["bounds_volume"], false);

    r = run_mesh(dir, {"check", "cube.txt", "--bad", "bad.txt"});
    EXPECT_EQ(dir.read("bad.txt"), list_text({cube[0], cube[1]}));

    r = run_mesh(dir, {"orient", "cube.txt", "-o", "out.txt", "--verbose"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "polywind-mesh: 2 triangles turned, 1 piece wound, 0 pieces left\n");
    std::vector<polygon> want = box_mesh(at(0, 0, 0), at(1, 1, 1));
    EXPECT_EQ(dir.read("out.txt"), list_text(want));
    r = run_mesh(dir, {"check", "--json", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(json::parse(r.out)["bounds_volume"], true);

    r = run_mesh(dir, {"orient", "cube.txt", "--like-first", "-o", "like.txt", "--verbose"});
    EXPECT_EQ(r.err, "polywind-mesh: 10 triangles turned, 1 piece wound, 0 pieces left\n");
    EXPECT_EQ(dir.read("like.txt"), list_text(inverted(want)));
}

// The two-piece hook: the cube above and an L-shaped prism beside it, each shuffled and turned
// at random. Every piece is wound, each facing out; --like-first leaves the second as it was.
TEST(MeshOutward, TwoPieceHook)
{
    std::mt19937_64 rng(21);
    const std::vector<polygon> truth =
        joined_lists(box_mesh(at(0, 0, 0), at(1, 1, 1)), hook_mesh(at(3, 0, 0)));
    const mixed_list in = mixed_up(truth, rng, 0.4, false);
    scratch dir;
    dir.write("in.txt", list_text(in.list));
    run_result r = run_mesh(dir, {"orient", "in.txt", "-o", "out.txt"});
    ASSERT_EQ(r.status, 0);
    const std::vector<polygon> out = read_list(dir.read("out.txt"));
    for (std::size_t i = 0; i < out.size(); i++)
        EXPECT_TRUE(same_winding(out[i], truth[in.from[i]])) << "triangle " << i + 1;
    r = run_mesh(dir, {"orient", "in.txt", "--like-first", "-o", "like.txt"});
    const std::vector<polygon> like = read_list(dir.read("like.txt"));
    for (std::size_t i = 12; i < like.size(); i++)
        EXPECT_TRUE(same_bits(like[i], in.list[i])) << "triangle " << i + 1;
}

// Triangles with a repeated point join no piece and crowd no edge, and are written as they
// were; copies are wound like the triangle they copy. Neither blocks the walk of the piece
// around it, and the --drop options leave them out.
TEST(MeshOutward, DegenerateAndDuplicateFaces)
{
    const std::vector<polygon> box = box_mesh(at(0, 0, 0), at(2, 2, 2), 2);
    // On the box's own edges and corners, where each would crowd an edge or a point.
    std::vector<polygon> degenerate;
    for (std::size_t i = 0; i < box.size(); i += 5)
        degenerate.push_back({box[i].u, box[i].v, box[i].v});
    degenerate.push_back({box[3].w, box[3].w, box[3].w});
    // The box stored twice over, every other copy turned and started elsewhere.
    std::vector<polygon> copies;
    for (std::size_t i = 0; i < box.size(); i++)
        copies.push_back(i % 2 ? polygon{box[i].v, box[i].u, box[i].w}
                               : polygon{box[i].w, box[i].u, box[i].v});

    std::mt19937_64 rng(22);
    struct odd_case {
        const char* name;
        std::vector<polygon> truth; // the box as it must come out, then the odd triangles
        std::size_t degenerate, duplicates;
    } cases[] = {
        {"a box with triangles of no area on it", joined_lists(box, degenerate), degenerate.size(),
         0},
        {"a box stored twice over", joined_lists(box, copies), 0, copies.size()},
        {"both", joined_lists(joined_lists(box, copies), degenerate), degenerate.size(),
         copies.size()},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box's triangles turned at random; the odd ones kept as they are, at the end.
        mixed_list in = mixed_up(
            std::vector<polygon>(c.truth.begin(), c.truth.begin() + box.size()), rng, 0.5, false);
        for (std::size_t i = box.size(); i < c.truth.size(); i++) {
            const std::size_t original = i - box.size();
            polygon t = c.truth[i];
            // A copy comes in wound as its original came in, or turned, as it was made.
            if (c.duplicates > 0 && original < copies.size() &&
                !same_winding(in.list[original], box[original]))
                t = {t.u, t.w, t.v};
            in.list.push_back(t);
            in.from.push_back(i);
        }
        scratch dir;
        dir.write("in.txt", list_text(in.list));
        run_result r = run_mesh(dir, {"check", "--json", "in.txt"});
        json j = json::parse(r.out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(j["pieces"].size(), 1u);
        EXPECT_EQ(j["crowded_edges"].size(), 0u);
        EXPECT_EQ(j["pieces"][0]["conflict"], nullptr);
        EXPECT_EQ(j["degenerate"].size(), c.degenerate);
        EXPECT_EQ(j["duplicates"].size(), c.duplicates);
        if (c.duplicates > 0) {
            EXPECT_EQ(j["duplicates"][0], json::array({1, box.size() + 1}));
        }

        r = run_mesh(dir, {"orient", "in.txt", "-o", "out.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<polygon> out = read_list(dir.read("out.txt"));
        ASSERT_EQ(out.size(), in.list.size());
        for (std::size_t i = 0; i < out.size(); i++) {
            const polygon& want = c.truth[in.from[i]];
            if (i >= box.size() + c.duplicates) { // no area: written as it was
                EXPECT_TRUE(same_bits(out[i], in.list[i])) << "triangle " << i + 1;
            } else if (i >= box.size()) { // a copy, wound like its original
                EXPECT_TRUE(same_winding(out[i], box[i - box.size()]) ||
                            opposite_winding(out[i], box[i - box.size()]));
                EXPECT_TRUE(same_winding(out[i], out[i - box.size()]) ||
                            same_winding(polygon{out[i].u, out[i].w, out[i].v},
                                         polygon{out[i - box.size()].u, out[i - box.size()].w,
                                                 out[i - box.size()].v}));
                EXPECT_FALSE(opposite_winding(out[i], out[i - box.size()]));
            } else {
                EXPECT_TRUE(same_winding(out[i], want)) << "triangle " << i + 1;
            }
        }
        r = run_mesh(dir, {"check", "--json", "out.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(json::parse(r.out)["bounds_volume"], true);

        // --drop-degenerate and --drop-duplicates leave the box alone.
        r = run_mesh(dir,
                 {"orient", "in.txt", "-o", "box.txt", "--drop-degenerate", "--drop-duplicates"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<polygon> only = read_list(dir.read("box.txt"));
        ASSERT_EQ(only.size(), box.size());
        for (std::size_t i = 0; i < only.size(); i++)
            EXPECT_TRUE(same_winding(only[i], box[i]));
        r = run_mesh(dir, {"convert", "in.txt", "-o", "kept.txt", "--drop-degenerate"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_list(dir.read("kept.txt")).size(), in.list.size() - c.degenerate);
    }

    // A lone triangle with a repeated point is in no piece, and nothing is to be done.
    scratch dir;
    dir.write("one.txt", list_text({{at(0, 0, 0), at(0, 0, 0), at(1, 0, 0)}}));
    run_result r = run_mesh(dir, {"check", "--json", "one.txt"});
    EXPECT_EQ(r.status, 0);
    json j = json::parse(r.out);
    EXPECT_EQ(j["pieces"].size(), 0u);
    EXPECT_EQ(j["degenerate"], json::parse("[1]"));
    EXPECT_EQ(j["verdict"], "consistent");
}

// Every key of each piece and of the mesh, for a shell with a cavity and an open piece inside
// the cavity.
TEST(MeshOutward, JsonKeysOfTheRule)
{
    std::mt19937_64 rng(23);
    const std::vector<polygon> truth =
        joined_lists(joined_lists(box_mesh(at(-10, -10, -10), at(10, 10, 10), 2),
                                  inverted(sphere_mesh(at(0, 0, 0), 8, 2))),
                     holed(sphere_mesh(at(0, 0, 0), 4, 3), 0.2, rng));
    scratch dir;
    dir.write("in.txt", list_text(truth));
    run_result r = run_mesh(dir, {"check", "--json", "in.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    json j = json::parse(r.out);
    ASSERT_GE(j["pieces"].size(), 3u);
    const json &shell = j["pieces"][0], &cavity = j["pieces"][1], &open = j["pieces"][2];
    EXPECT_EQ(shell["depth"], 0);
    EXPECT_EQ(shell["inside"], nullptr);
    EXPECT_EQ(shell["faces"], "out");
    EXPECT_EQ(shell["turn"], 0);
    EXPECT_EQ(shell["margin"], nullptr);
    EXPECT_EQ(cavity["depth"], 1);
    EXPECT_EQ(cavity["inside"], 1);
    EXPECT_EQ(cavity["faces"], "out"); // out of the material: into the hollow
    EXPECT_LT(cavity["volume"].get<double>(), 0);
    EXPECT_EQ(open["depth"], 2); // the shell and the cavity; in the hollow, it faces out
    EXPECT_EQ(open["inside"], 2);
    EXPECT_EQ(open["faces"], "out");
    EXPECT_GT(open["margin"].get<double>(), 0.25);
    EXPECT_EQ(j["turn"].size(), 0u);
    EXPECT_EQ(j["bounds_volume"], false); // an open piece
    EXPECT_EQ(j["verdict"], "consistent");
}

} // namespace
