// The check's reports as a user reads them: volumes whose sign is exact at any size, and a JSON
// report that costs no more memory than the report for people.
#include "base/fd_io.h"
#include "support/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

using namespace polywind;

namespace {

using json = nlohmann::json;

// list as OBJ, each corner its own point, every coordinate in nine significant digits: the
// tool's text keeps six decimals, too few for the smallest cases.
std::string obj_of(const std::vector<polygon>& list)
{
    std::string text;
    char line[128];
    for (const polygon& p : list)
        for (const vector& v : {p.u, p.v, p.w}) {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v.x, v.y, v.z);
            text += line;
        }
    for (std::size_t i = 0; i < list.size(); i++)
        text += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " +
                std::to_string(3 * i + 3) + "\n";
    return text;
}

// The regular-ish tetrahedron on O, X, Y, Z scaled by s, wound outward (volume s^3 / 6), or
// inward.
std::vector<polygon> tetrahedron(float s, bool outward = true)
{
    const vector O{0, 0, 0}, X{s, 0, 0}, Y{0, s, 0}, Z{0, 0, s};
    std::vector<polygon> list = {{O, Y, X}, {O, X, Z}, {O, Z, Y}, {X, Y, Z}};
    if (!outward)
        for (polygon& p : list)
            p = flip_poly(p);
    return list;
}

// A square at height z seen as a closed pillow: its top split along one diagonal, its bottom
// along the other, so that every edge has two triangles and the volume is exactly 0.
std::vector<polygon> pillow(float x, float y, float side)
{
    const vector a{x, y, 0}, b{x + side, y, 0}, c{x + side, y + side, 0}, d{x, y + side, 0};
    return {{a, b, c}, {a, c, d}, {b, a, d}, {b, d, c}};
}

// The JSON volume carries the exact sign and a finite value, from below float's smallest
// products to beyond its largest, and the text says the same.
TEST(MeshReport, VolumesKeepTheirSignAtAnySize)
{
    struct volume_case {
        const char* name;
        std::vector<polygon> mesh;
        int sign;         // of the volume; its wound word follows
        double volume;    // 0: only the sign is checked
        const char* text; // in the piece's line
    } cases[] = {
        {"edge 1e-17", tetrahedron(1e-17f), 1, 0, "volume 1.66667e-52 (outward)"},
        {"edge 1e-17, inward", tetrahedron(1e-17f, false), -1, 0, "volume -1.66667e-52 (inward)"},
        {"edge 1e14, inward", tetrahedron(1e14f, false), -1, 0, "volume -1.66667e+41 (inward)"},
        {"edge 1e38", tetrahedron(1e38f), 1, 0, "volume 1.66667e+113 (outward)"},
        {"edge 1", tetrahedron(1), 1, 1.0 / 6, "volume 0.166667 (outward)"},
        {"flat pillow", pillow(0, 0, 1), 0, 0, "volume 0; side undecided"},
        {"flat pillow far out", pillow(12345.67f, -0.1f, 0.3f), 0, 0, "volume 0; side undecided"},
    };
    for (const volume_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch dir;
        dir.write("in.obj", obj_of(c.mesh));
        run_result r = run_mesh(dir, {"check", "--json", "in.obj"});
        EXPECT_EQ(r.err, "");
        json p = json::parse(r.out)["pieces"][0];
        ASSERT_TRUE(p["volume"].is_number()) << r.out;
        const double v = p["volume"].get<double>();
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ((v > 0) - (v < 0), c.sign) << r.out;
        if (c.volume != 0) {
            EXPECT_DOUBLE_EQ(v, c.volume);
        }
        EXPECT_EQ(p["wound"], c.sign > 0 ? json("outward") : c.sign < 0 ? json("inward") : json());
        r = run_mesh(dir, {"check", "in.obj"});
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    }
}

// A million pieces cost the JSON report what they cost the report for people: each piece is
// written as it comes, never held as a document.
TEST(MeshReport, JsonCostsNoMoreMemoryThanText)
{
    std::string text;
    for (int i = 0; i < 300000; i++) {
        const std::string x = std::to_string(3 * i), x1 = std::to_string(3 * i + 1);
        text += x + " 0 0 " + x1 + " 1 0 " + x + " 0 1\n";
    }
    scratch dir;
    dir.write("loose.txt", text);
    run_result plain = run_mesh(dir, {"check", "loose.txt"});
    run_result full = run_mesh(dir, {"check", "--json", "loose.txt"});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(json::parse(full.out)["pieces"].size(), 300000u);
    EXPECT_LE(full.peak_kib, plain.peak_kib * 6 / 5 + 4096)
        << "text " << plain.peak_kib << " KiB, JSON " << full.peak_kib << " KiB";
}

} // namespace
