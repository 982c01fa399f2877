// orient and check against the rule that every face looks out of the material, run as a user
// runs them: solids nested, side by side, touching and crossing, open shells with holes, copies
// and faces of no area, shuffled and turned at random, in every format the tool reads.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "core/text_format.h"
#include "support/solids.h"
#include "support/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace polywind;

namespace {

using json = nlohmann::json;

run_result mesh(const scratch& dir, const std::vector<std::string>& args)
{
    run_options opt;
    opt.program = POLYWIND_MESH_BIN;
    return run_tool(dir, args, opt);
}

std::string text_of(const std::vector<polygon>& list)
{
    std::string text;
    output_file(list, string_sink(text));
    return text;
}

std::vector<polygon> read_text(const std::string& text)
{
    polygon_list list;
    EXPECT_EQ(input_file(memory_source(text.data(), text.size()), list), fault::none);
    return std::vector<polygon>(list.begin(), list.end());
}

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
TEST(MeshOrient, EveryFaceLooksOutOfTheMaterial)
{
    for (const solid_case& c : cases)
        for (const char* format : {"txt", "stl", "obj", "ply", "off"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << format);
            std::mt19937_64 rng(std::hash<std::string>{}(c.name));
            const std::vector<polygon> truth = c.truth(rng);
            const mixed_list in = mixed_up(truth, rng);
            scratch dir;
            dir.write("in.txt", text_of(in.list));
            const std::string file = std::string("in.") + format;
            if (file != "in.txt") {
                ASSERT_EQ(mesh(dir, {"convert", "in.txt", "-o", file}).status, 0);
            }
            run_result before = mesh(dir, {"check", "--json", file});
            ASSERT_EQ(before.status, 1) << before.out;
            run_result r = mesh(dir, {"orient", file, "-o", std::string("out.") + format});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            run_result back = mesh(dir, {"convert", std::string("out.") + format, "-o", "-"});
            const std::vector<polygon> out = read_text(back.out);
            ASSERT_EQ(out.size(), truth.size());
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < out.size(); i++)
                wrong += !same_winding(out[i], truth[in.from[i]]);
            EXPECT_EQ(wrong, 0u);
            run_result after = mesh(dir, {"check", "--json", std::string("out.") + format});
            EXPECT_EQ(after.status, 0) << after.out;
            const json j = json::parse(after.out);
            EXPECT_EQ(j["verdict"], "consistent");
            EXPECT_EQ(j["turn"].size(), 0u);
            EXPECT_EQ(j["bounds_volume"], c.bounds_volume);
        }
}

} // namespace
