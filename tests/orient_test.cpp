#include "base/fd_io.h"
#include "base/parallel.h"
#include "core/walk.h"
#include "support/fixtures.h"
#include "support/support.h"
#include "support/walk_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace polywind;

namespace {

const float nan_a = from_bits(0x7fc00000), nan_b = from_bits(0xffc00001);

// A at -0, and a point that equals nothing.
const vector A_neg{-0.0f, -0.0f, 0}, N{nan_a, 0, 0};

// The number of equal pairings among nine, whatever the windings, and never below 3 for a
// polygon against itself unless it holds a NaN.
struct matched_case {
    polygon a, b;
    int count;
};
const matched_case matched_cases[] = {
    {{A, B, C}, {D, E, F}, 0},     {{A, B, C}, {A, D, E}, 1}, // one common corner
    {{A, B, C}, {B, A, D}, 2},                                // a common edge, run opposite ways
    {{A, B, C}, {A, B, D}, 2},                                // the same way
    {{A, B, C}, {A, C, B}, 3},                                // the same points, flipped
    {{A, B, C}, {A, A, D}, 2},                                // two coinciding vertices against one
    {{A, B, C}, {A, A, A}, 3},                                //
    {{A, B, C}, {A, B, C}, 3},                                //
    {{A, A, A}, {A, A, A}, 9},                                //
    {{A, B, C}, {A_neg, B, D}, 2},                            // -0 is 0
    {{A, B, N}, {A, B, N}, 2},                                // the NaN vertex equals nothing
    {{N, N, N}, {N, N, N}, 0},                                //
};
TEST(Orient, MatchedCountsEqualPairingsSymmetrically)
{
    for (const matched_case& c : matched_cases) {
        EXPECT_EQ(matched(c.a, c.b), c.count);
        EXPECT_EQ(matched(c.b, c.a), c.count);
        EXPECT_EQ(matched(flip_poly(c.a), flip_poly(c.b)), c.count); // windings do not matter
        EXPECT_EQ(matched(c.a, flip_poly(c.b)), c.count);
    }
}

// Small fixtures, each showing one behaviour of the walk, with the lines it prints, its fault
// and the polygons afterwards, on the points of the fixtures' alphabet.
struct walk_case {
    const char* what;
    std::vector<polygon> in;
    const char* text;
    fault result;
    std::vector<polygon> out;
};
const walk_case walk_cases[] = {
    {"one polygon", {{A, B, C}}, "", fault::none, {{A, B, C}}},
    {"edge run opposite ways", {{A, B, C}, {B, A, D}}, "", fault::none, {{A, B, C}, {B, A, D}}},
    {"edge run the same way",
     {{A, B, C}, {A, B, D}},
     "2 got flipped.\n",
     fault::none,
     {{A, B, C}, {A, D, B}}},
    {"depth first", // 4 hangs off 2, 3 off 1: 4 comes before 3
     {{A, B, C}, {A, B, D}, {C, A, E}, {D, B, F}},
     "2 got flipped.\n4 got flipped.\n3 got flipped.\n",
     fault::none,
     {{A, B, C}, {A, D, B}, {C, E, A}, {D, F, B}}},
    {"closed fan, revisited",
     {{A, B, C}, {A, C, D}, {A, D, B}},
     "",
     fault::none,
     {{A, B, C}, {A, C, D}, {A, D, B}}},
    {"one common corner", {{A, B, C}, {A, D, F}}, "", fault::none, {{A, B, C}, {A, D, F}}},
    {"same points", {{A, B, C}, {A, C, B}}, "", fault::none, {{A, B, C}, {A, C, B}}},
    {"same points through a third",
     {{A, B, C}, {A, C, B}, {A, B, D}},
     "3 got flipped.\n2 got flipped.\n",
     fault::none,
     {{A, B, C}, {A, B, C}, {A, D, B}}},
    {"second piece left alone",
     {{A, B, C}, {B, A, D}, {E, F, G}, {E, F, {5, 5, 5}}},
     "",
     fault::none,
     {{A, B, C}, {B, A, D}, {E, F, G}, {E, F, {5, 5, 5}}}},
    {"three on one edge",
     {{A, B, C}, {A, B, D}, {A, B, G}},
     "2 got flipped.\n1 got flipped.\n",
     fault::conflict,
     {{A, C, B}, {A, D, B}, {A, B, G}}},
    {"three on one edge, settled one turns",
     {{A, B, C}, {B, A, D}, {A, B, G}},
     "1 got flipped.\n",
     fault::conflict,
     {{A, C, B}, {B, A, D}, {A, B, G}}},
    {"degenerate neighbour",
     {{A, B, C}, {A, A, D}},
     "2 got flipped.\n1 got flipped.\n",
     fault::conflict,
     {{A, C, B}, {A, D, A}}},
    {"degenerate neighbour that agrees",
     {{B, A, C}, {A, A, D}},
     "",
     fault::none,
     {{B, A, C}, {A, A, D}}},
    {"-0 is 0",
     {{A, B, C}, {A_neg, B, D}},
     "2 got flipped.\n",
     fault::none,
     {{A, B, C}, {A_neg, D, B}}},
    {"a NaN vertex is shared by nothing", // only the edge A B joins them
     {{A, B, N}, {A, B, N}},
     "2 got flipped.\n",
     fault::none,
     {{A, B, N}, {A, N, B}}},
    {"NaN points in other coordinates are not one point either",
     {{A, B, {0, nan_a, 0}}, {A, B, {0, 0, nan_b}}},
     "2 got flipped.\n",
     fault::none,
     {{A, B, {0, nan_a, 0}}, {A, {0, 0, nan_b}, B}}},
};
TEST(Orient, WalksFixturesInOrder)
{
    for (const walk_case& c : walk_cases) {
        SCOPED_TRACE(c.what);
        outcome want{c.result, c.text, c.out};
        expect_same_outcome(run_normalize(c.in), want);
        expect_same_outcome(run_oracle(c.in), want);
    }
}

// A sink that fails: the walk stops and says so.
TEST(Orient, ReportsAFailingSink)
{
    std::vector<polygon> turning{{A, B, C}, {A, B, D}}, quiet{{A, B, C}, {B, A, D}};
    EXPECT_EQ(normalize(turning, [](const char*, std::size_t) { return false; }), fault::write);
    // nothing to tell, nothing to fail
    EXPECT_EQ(normalize(quiet, [](const char*, std::size_t) { return false; }), fault::none);
}

// ---- families of meshes -------------------------------------------------------------------

// Every pair of polygons with exactly two pairings, both of three distinct points, runs the
// shared edge opposite ways.
void expect_shared_edges_opposite(const std::vector<polygon>& list)
{
    const long count = long(list.size());
    for (long a = 0; a < count; a++)
        for (long b = a + 1; b < count; b++)
            if (matched(list[a], list[b]) == 2 && matched(list[a], list[a]) == 3 &&
                matched(list[b], list[b]) == 3) {
                const polygon& p = list[a];
                const polygon& q = list[b];
                const vector ps[3] = {p.u, p.v, p.w}, qs[3] = {q.u, q.v, q.w};
                for (int i = 0; i < 3; i++)
                    for (int k = 0; k < 3; k++)
                        ASSERT_FALSE(vm(ps[i], qs[k]) && vm(ps[(i + 1) % 3], qs[(k + 1) % 3]))
                            << "polygons " << a + 1 << " and " << b + 1;
            }
}

// After the walk every shared edge runs opposite ways, and a second walk flips nothing.
TEST(Orient, LeavesFamiliesWoundAlike)
{
    std::mt19937_64 rng(2024);
    std::vector<polygon> two_pieces = scramble(torus(4, 5), rng, true);
    std::vector<polygon> apart = moved(scramble(torus(3, 4), rng), 20); // its windings mixed
    two_pieces.insert(two_pieces.end(), apart.begin(), apart.end());
    struct family {
        std::vector<polygon> list;
        std::size_t joined; // how many, from the first, are joined to polygon 1
    };
    const family families[] = {
        {scramble(torus(6, 7), rng), 84}, {scramble(strip(40), rng), 40}, {two_pieces, 40}};
    for (const family& f : families) {
        outcome first = run_normalize(f.list);
        EXPECT_EQ(first.result, fault::none);
        expect_shared_edges_opposite({first.list.begin(), first.list.begin() + f.joined});
        for (std::size_t i = f.joined; i < f.list.size(); i++)
            EXPECT_TRUE(same_bits(first.list[i], f.list[i])) << "polygon " << i + 1;
        outcome second = run_normalize(first.list);
        EXPECT_EQ(second.result, fault::none);
        EXPECT_EQ(second.text, "");
        expect_same_outcome(run_oracle(f.list), first);
    }
}

TEST(Orient, FindsTheConflictOfAMoebiusBand)
{
    std::mt19937_64 rng(2025);
    std::vector<polygon> band = scramble(torus(5, 6, true), rng);
    outcome got = run_normalize(band);
    EXPECT_EQ(got.result, fault::conflict);
    expect_same_outcome(got, run_oracle(band));
}

// On random meshes the walk prints, fails and flips exactly as the literal walk does.
TEST(Orient, MatchesTheLiteralWalkOnRandomMeshes)
{
    check_random_meshes(4000, 1);
}

// Piles of copies, some turned, in random order or in runs: crowded edges and doubled points
// hold lists long enough for the walk to pass their settled polygons in bulk. It prints, fails
// and flips exactly as the literal walk does.
TEST(Orient, MatchesTheLiteralWalkOnPiledCopies)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 300; i++) {
        std::vector<polygon> mesh = piled_mesh(rng);
        SCOPED_TRACE(testing::Message() << "mesh " << i << " of " << mesh.size());
        outcome want = run_oracle(mesh);
        expect_same_outcome(run_normalize(mesh, 1), want);
        expect_same_outcome(run_normalize(mesh, 4), want);
        if (HasFailure())
            break;
    }
}

// Lists large enough for threads: the same result on any number of threads, and the literal
// walk agrees on one of them.
TEST(Orient, GivesOneResultOnAnyNumberOfThreads)
{
    std::mt19937_64 rng(2026);
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<std::uint64_t>(n)); };
    std::vector<polygon> big = scramble(torus(60, 100), rng, true); // 12000 triangles
    std::vector<polygon> soup = scramble(torus(30, 80), rng, true);
    for (int i = 0; i < 1000; i++) // triangles piled on edges and points of the torus
        soup.push_back({soup[pick(4800)].u, soup[pick(4800)].v, soup[pick(4800)].w});
    std::vector<polygon> band = scramble(torus(50, 100, true), rng);
    const std::vector<polygon> once = torus(40, 60);
    std::vector<polygon> doubled = once; // every triangle twice
    doubled.insert(doubled.end(), once.begin(), once.end());
    doubled = scramble(doubled, rng);
    for (const auto& mesh : {big, soup, band, doubled}) {
        outcome one = run_normalize(mesh, 1);
        expect_same_outcome(run_normalize(mesh, 3), one);
        expect_same_outcome(run_normalize(mesh, 16), one);
    }
    expect_same_outcome(run_normalize(soup, 8), run_oracle(soup));
}

// Crowded places: a huge fan (linked like any mesh), many triangles on one edge and many
// degenerate triangles at one point (scanned when the walk comes by): the same result.
TEST(Orient, HandlesCrowdedPointsAndEdges)
{
    std::vector<polygon> fan, edge, degenerate;
    const int k = 1500;
    for (int i = 0; i < k; i++) {
        vector p{std::cos(i * 0.002f), std::sin(i * 0.002f), 0};
        vector q{std::cos((i + 1) * 0.002f), std::sin((i + 1) * 0.002f), 0};
        fan.push_back(i % 3 ? polygon{A, p, q} : polygon{A, q, p});
        edge.push_back({A, B, {0, static_cast<float>(i + 2), 1}});
        if (i < 400) { // no conflict here: the walk makes all 160,000 visits
            degenerate.push_back({A, A, p});
            degenerate.push_back({p, A, q});
        }
    }
    for (const auto& mesh : {fan, edge, degenerate}) {
        outcome want = run_oracle(mesh);
        expect_same_outcome(run_normalize(mesh, 1), want);
        expect_same_outcome(run_normalize(mesh, 8), want);
    }
}

// Each triangle joined only to the next: the chain of open visits is as long as the list.
TEST(Orient, WalksAStripOfAMillionTriangles)
{
    const long n = 1'000'000;
    std::vector<polygon> list = strip(n);
    for (long i = 1; i < n; i += 3)
        list[i] = flip_poly(list[i]);
    outcome got = run_normalize(list, processors());
    EXPECT_EQ(got.result, fault::none);
    std::string want;
    for (long i = 1; i < n; i += 3)
        want += flip_line(i);
    EXPECT_EQ(got.text, want);
    std::vector<polygon> wound = strip(n);
    for (long i = 0; i < n; i++)
        ASSERT_TRUE(same_bits(got.list[i], wound[i])) << i;
}

// A polygon_list of lean_from polygons or more is given up while the walk's tables are built and
// written back from the points of the vertex index after the walk; points with -0 and NaN are
// written from what was kept aside, and where too many such slots stand the list is kept instead.
// Either way the result is the one of the tables built beside the list.
TEST(Orient, WritesALongListBackBitForBit)
{
    std::mt19937_64 rng(11);
    std::vector<polygon> base = scramble(torus(1450, 1450), rng);
    ASSERT_GE(base.size(), lean_from);
    const float x0 = base[0].u.x;
    for (const int nan_every : {0, 8}) { // none, and one polygon in eight
        std::vector<polygon> list = base;
        long zeros = 0;
        for (std::size_t a = 0; a < list.size(); a++)
            for (vector* p : {&list[a].u, &list[a].v, &list[a].w}) {
                if (same_bits(p->x, x0))
                    p->x = zeros++ % 2 ? -0.0f : 0.0f; // still one point, by ==
                if (nan_every && a % nan_every == 1)
                    p->z = nan_a;
            }
        ASSERT_GT(zeros, 0);

        walk_table t;
        build_walk_table(t, list, 4);
        std::string want_text;
        walk_end end = walk(t, t.first, [&](u32 b) {
            want_text += flip_line(t.order[b]);
            return true;
        });
        std::vector<polygon> want = list;
        for (u32 b = 0; b < t.count; b++)
            if (t.state[b] & flipped)
                want[t.order[b]] = flip_poly(want[t.order[b]]);

        polygon_list given;
        given = list;
        std::string text;
        const fault f = normalize(given, string_sink(text), 4);
        expect_same_outcome({f, text, std::vector<polygon>(given.begin(), given.end())},
                            {end.conflict ? fault::conflict : fault::none, want_text, want});
    }
}

} // namespace
