// polywind-mesh against polywind -n and against the plain check, over many generated meshes.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "check/mesh_check.h"
#include "support/fixtures.h"
#include "support/mesh_reference.h"
#include "support/support.h"
#include "support/walk_oracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace polywind;

namespace {

using json = nlohmann::json;

// Meshes of every kind: the random pools (fans, crowded edges, NaN, duplicates), closed and
// twisted tori, open strips, and several of them side by side, all shuffled.
std::vector<polygon> generated(std::mt19937_64& rng, int i)
{
    std::vector<polygon> list;
    int parts = 1 + int(rng() % 3);
    for (int k = 0; k < parts; k++) {
        std::vector<polygon> part;
        switch ((i + k) % 4) {
        case 0:
            part = random_mesh(rng);
            break;
        case 1:
            part = torus(3 + int(rng() % 3), 3 + int(rng() % 4));
            break;
        case 2:
            part = torus(2 + int(rng() % 3), 3 + int(rng() % 3), rng() % 2 == 0);
            break;
        case 3:
            part = strip(1 + long(rng() % 12));
            break;
        }
        part = moved(part, 100.0f * float(k));
        list.insert(list.end(), part.begin(), part.end());
    }
    return scramble(list, rng);
}

// The walk along loop from its first triangle wound as start, each next one wound to agree
// with the one before: true when it comes back to the first needing the other winding.
bool winding_reverses(const std::vector<polygon>& list, const std::vector<std::uint64_t>& loop,
                      bool start)
{
    std::vector<polygon> chain;
    for (std::uint64_t t : loop)
        chain.push_back(list[t]);
    chain.push_back(list[loop[0]]);
    if (start)
        chain[0] = flip_poly(chain[0]);
    for (std::size_t i = 1; i < chain.size(); i++) {
        // The walk's own test, by the oracle on the pair: its first line flips the second.
        outcome o = run_oracle({chain[i - 1], chain[i]});
        if (o.text.starts_with(flip_line(1)))
            chain[i] = flip_poly(chain[i]);
    }
    return !same_bits(chain.back(), start ? flip_poly(list[loop[0]]) : list[loop[0]]);
}

bool same_edge(const vector a[2], const vector b[2])
{
    return (same_bits(a[0], b[0]) && same_bits(a[1], b[1])) ||
           (same_bits(a[0], b[1]) && same_bits(a[1], b[0]));
}

// The fast check gives what the plain one gives, field by field.
void expect_same_report(const mesh_report& got, const mesh_report& want)
{
    EXPECT_EQ(got.triangles, want.triangles);
    // The walks' verdict: a conflict is one whatever the sides (fixable and consistent follow
    // the rule, which the reference does not read).
    EXPECT_EQ(got.result == verdict::conflict, want.result == verdict::conflict);
    EXPECT_EQ(got.repeated_points, want.repeated_points);
    EXPECT_EQ(got.not_finite, want.not_finite);
    EXPECT_EQ(got.piece_of, want.piece_of);
    EXPECT_EQ(got.flipped, want.flipped);
    ASSERT_EQ(got.duplicates.size(), want.duplicates.size());
    for (std::size_t i = 0; i < got.duplicates.size(); i++) {
        EXPECT_EQ(got.duplicates[i].original, want.duplicates[i].original);
        EXPECT_EQ(got.duplicates[i].copy, want.duplicates[i].copy);
        EXPECT_EQ(got.duplicates[i].same_winding, want.duplicates[i].same_winding);
    }
    ASSERT_EQ(got.crowded_edges.size(), want.crowded_edges.size());
    for (std::size_t i = 0; i < got.crowded_edges.size(); i++) {
        EXPECT_EQ(got.crowded_edges[i].triangles, want.crowded_edges[i].triangles);
        EXPECT_TRUE(same_edge(got.crowded_edges[i].edge, want.crowded_edges[i].edge));
    }
    ASSERT_EQ(got.pieces.size(), want.pieces.size());
    for (std::size_t i = 0; i < got.pieces.size(); i++) {
        const piece_report &g = got.pieces[i], &w = want.pieces[i];
        SCOPED_TRACE(testing::Message() << "piece " << i + 1);
        EXPECT_EQ(g.first, w.first);
        EXPECT_EQ(g.triangles, w.triangles);
        EXPECT_EQ(g.flips, w.flips);
        EXPECT_EQ(g.closed, w.closed);
        EXPECT_EQ(g.boundary_edges, w.boundary_edges);
        EXPECT_EQ(g.orientable, w.orientable);
        ASSERT_EQ(g.volume.has_value(), w.volume.has_value());
        if (g.volume && std::isfinite(*w.volume) && std::fabs(*w.volume) > 1e-9) {
            EXPECT_EQ(*g.volume > 0, *w.volume > 0);
        }
        ASSERT_EQ(g.conflict.has_value(), w.conflict.has_value());
        if (g.conflict) {
            EXPECT_EQ(g.conflict->at, w.conflict->at);
            EXPECT_EQ(g.conflict->from, w.conflict->from);
            // Two triangles of three distinct points share an edge; where one holds a point
            // twice, the one point they share is the edge's both ends.
            const bool plain = !std::binary_search(want.repeated_points.begin(),
                                                   want.repeated_points.end(), w.conflict->at) &&
                               !std::binary_search(want.repeated_points.begin(),
                                                   want.repeated_points.end(), w.conflict->from);
            if (plain) {
                // The same points by the tool's equality: each end may come from either
                // triangle, and one may hold -0 where the other holds 0.
                const vector *ge = g.conflict->edge, *we = w.conflict->edge;
                EXPECT_TRUE((vm(ge[0], we[0]) && vm(ge[1], we[1])) ||
                            (vm(ge[0], we[1]) && vm(ge[1], we[0])));
            }
        }
    }
}

TEST(PolywindMesh, AgreesWithPolywindAndWindsWhatItCallsFixable)
{
    std::mt19937_64 rng(2024);
    int conflicts = 0, fixable = 0;
    for (int i = 0; i < 160 && !testing::Test::HasFailure(); i++) {
        SCOPED_TRACE(testing::Message() << "mesh " << i);
        std::vector<polygon> raw = generated(rng, i);
        std::string text = list_text(raw);
        std::vector<polygon> list = read_list(text);
        scratch dir;
        dir.write("in.txt", text);

        mesh_report want = reference_check(list);
        expect_same_report(check_mesh(list), want);

        // polywind -n's walk, its flip lines, its conflict, its status: piece 1 where no
        // triangle is degenerate or a copy, else the check's walk of every triangle.
        run_result n = run_tool(dir, {"-n", "-i", "in.txt", "-o", "n.txt"});
        check_settings settings;
        settings.like_first = true;
        const first_walk first = *check_mesh(list, settings).like_first;
        std::size_t lines = std::count(n.out.begin(), n.out.end(), '\n');
        EXPECT_EQ(lines, first.flips);
        EXPECT_EQ(n.status == 1, first.conflict.has_value());
        if (first.conflict) {
            EXPECT_TRUE(n.out.ends_with(flip_line(long(first.conflict->at))));
        }
        const piece_report& one = want.pieces.empty() ? piece_report{} : want.pieces[0];
        if (want.repeated_points.empty() && want.duplicates.empty()) {
            EXPECT_EQ(one.flips, first.flips);
            EXPECT_EQ(one.orientable, !first.conflict);
        }
        if (n.status == 0) {
            run_result like = run_mesh(dir, {"orient", "--like-first", "in.txt", "-o", "l.txt"});
            EXPECT_EQ(like.status, 0);
            EXPECT_EQ(dir.read("l.txt"), dir.read("n.txt"));
        }

        // The binary reports the same; status 2 for a conflict, and 0 only where orient would
        // change nothing.
        run_result c = run_mesh(dir, {"check", "--json", "in.txt"});
        json j = json::parse(c.out);
        EXPECT_EQ(c.status == 2, want.result == verdict::conflict);
        if (!want.pieces.empty()) {
            EXPECT_EQ(j["pieces"][0]["flips"], one.flips);
        }
        if (c.status == 0) {
            EXPECT_EQ(run_mesh(dir, {"orient", "in.txt", "-o", "same.txt"}).status, 0);
            EXPECT_EQ(dir.read("same.txt"), text);
        }

        // Every loop is a closed chain of neighbours around which the winding reverses.
        for (const piece_report& p : want.pieces) {
            if (!p.conflict)
                continue;
            conflicts++;
            const std::vector<std::uint64_t>& loop = p.conflict->loop;
            ASSERT_GE(loop.size(), 2u);
            for (std::size_t k = 0; k < loop.size(); k++)
                EXPECT_EQ(matched(list[loop[k]], list[loop[(k + 1) % loop.size()]]), 2);
            // The walk's test is symmetric only between triangles of three distinct points.
            bool plain = std::none_of(loop.begin(), loop.end(), [&](std::uint64_t t) {
                return std::binary_search(want.repeated_points.begin(), want.repeated_points.end(),
                                          t);
            });
            if (plain) {
                EXPECT_TRUE(winding_reverses(list, loop, false) ||
                            winding_reverses(list, loop, true));
            }
        }

        // What check called fixable is consistent after orient --every-piece (a crowded edge
        // stays crowded, whatever the winding) and after orient; there every closed piece that
        // encloses a volume faces out at an even depth and in at an odd one.
        if (c.status == 1 && want.crowded_edges.empty()) {
            fixable++;
            EXPECT_EQ(run_mesh(dir, {"orient", "in.txt", "--every-piece", "-o", "o.txt"}).status, 0);
            EXPECT_EQ(json::parse(run_mesh(dir, {"check", "--json", "o.txt"}).out)["pieces"].size(),
                      j["pieces"].size());
        }
        if (c.status != 2) {
            EXPECT_EQ(run_mesh(dir, {"orient", "in.txt", "-o", "w.txt"}).status, 0);
            run_result again = run_mesh(dir, {"check", "--json", "w.txt"});
            const bool crowded = !want.crowded_edges.empty();
            EXPECT_EQ(again.status, crowded ? 2 : 0) << again.out;
            const json after = json::parse(again.out);
            for (const json& p : after["pieces"])
                if (p["volume"].is_number() && p["volume"].get<double>() != 0) {
                    EXPECT_EQ(p["volume"].get<double>() > 0, p["depth"].get<int>() % 2 == 0)
                        << "piece from " << p["first"];
                }
        }
    }
    EXPECT_GT(conflicts, 10); // the generator reaches both kinds
    EXPECT_GT(fixable, 10);
}

} // namespace
