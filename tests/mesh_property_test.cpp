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

// The list as the programs see it: its text read back, six decimals and all.
std::vector<polygon> read_back(const std::string& text)
{
    polygon_list list;
    EXPECT_EQ(input_file(memory_source(text.data(), text.size()), list), fault::none);
    return std::vector<polygon>(list.begin(), list.end());
}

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
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.repeated_points, want.repeated_points);
    EXPECT_EQ(got.not_finite, want.not_finite);
    EXPECT_EQ(got.piece_of, want.piece_of);
    EXPECT_EQ(got.flipped, want.flipped);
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
                EXPECT_TRUE(same_edge(g.conflict->edge, w.conflict->edge));
            }
        }
    }
}

run_result mesh(const scratch& dir, const std::vector<std::string>& args)
{
    run_options opt;
    opt.program = POLYWIND_MESH_BIN;
    return run_tool(dir, args, opt);
}

TEST(PolywindMesh, AgreesWithPolywindAndWindsWhatItCallsFixable)
{
    std::mt19937_64 rng(2024);
    int conflicts = 0, fixable = 0;
    for (int i = 0; i < 160 && !testing::Test::HasFailure(); i++) {
        SCOPED_TRACE(testing::Message() << "mesh " << i);
        std::vector<polygon> raw = generated(rng, i);
        std::string text = list_text(raw);
        std::vector<polygon> list = read_back(text);
        scratch dir;
        dir.write("in.txt", text);

        mesh_report want = reference_check(list);
        expect_same_report(check_mesh(list), want);

        // Piece 1 is what polywind -n does: its flip lines, its conflict, its status.
        run_result n = run_tool(dir, {"-n", "-i", "in.txt", "-o", "n.txt"});
        const piece_report& one = want.pieces[0];
        std::size_t lines = std::count(n.out.begin(), n.out.end(), '\n');
        EXPECT_EQ(lines, one.flips);
        EXPECT_EQ(n.status == 1, !one.orientable);
        if (one.conflict) {
            EXPECT_TRUE(n.out.ends_with(flip_line(long(one.conflict->at))));
        }

        // The binary reports the same, and its status follows the verdict.
        run_result c = mesh(dir, {"check", "--json", "in.txt"});
        json j = json::parse(c.out);
        EXPECT_EQ(c.status, want.result == verdict::consistent ? 0
                            : want.result == verdict::fixable  ? 1
                                                               : 2);
        EXPECT_EQ(j["pieces"][0]["flips"], one.flips);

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
        // stays crowded, whatever the winding); after --outward every closed piece that can be
        // wound alike has a positive volume, unless it has next to none.
        if (want.result == verdict::fixable && want.crowded_edges.empty()) {
            fixable++;
            EXPECT_EQ(mesh(dir, {"orient", "in.txt", "--every-piece", "-o", "o.txt"}).status, 0);
            EXPECT_EQ(mesh(dir, {"check", "o.txt"}).status, 0);
        }
        if (want.result != verdict::conflict) {
            EXPECT_EQ(
                mesh(dir, {"orient", "in.txt", "--every-piece", "--outward", "-o", "w.txt"}).status,
                0);
            mesh_report after = reference_check(read_back(dir.read("w.txt")));
            for (const piece_report& p : after.pieces)
                if (p.volume && std::fabs(*p.volume) > 1e-6) {
                    EXPECT_GT(*p.volume, 0) << "piece from " << p.first + 1;
                }
        }
    }
    EXPECT_GT(conflicts, 10); // the generator reaches both kinds
    EXPECT_GT(fixable, 10);
}

} // namespace
