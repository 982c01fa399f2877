// The mesh check against the literal walk and brute force, on fixtures and random meshes.
#include "check/mesh_check.h"
#include "support/fixtures.h"
#include "support/mesh_reference.h"
#include "support/support.h"
#include "support/walk_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace polywind;

namespace {

// A loop is a closed chain of neighbours with no winding of its triangles under which every
// pair along it agrees.
void expect_reversing_loop(const std::vector<polygon>& list, const std::vector<std::uint64_t>& loop)
{
    ASSERT_GE(loop.size(), 2u);
    for (std::size_t i = 0; i < loop.size(); i++)
        ASSERT_EQ(matched(list[loop[i]], list[loop[(i + 1) % loop.size()]]), 2) << i;
    // Each triangle as it stands or turned: try both for the first, then carry every possible
    // state along the chain; the loop reverses when none comes back to where it started.
    for (int s0 = 0; s0 < 2; s0++) {
        std::vector<int> states{s0};
        for (std::size_t i = 1; i <= loop.size(); i++) {
            std::vector<int> next;
            const polygon& x = list[loop[i - 1]];
            const polygon& y = list[loop[i % loop.size()]];
            for (int sx : states)
                for (int sy = 0; sy < 2; sy++) {
                    polygon px = sx ? flip_poly(x) : x, py = sy ? flip_poly(y) : y;
                    if (!flips_visiting(py, px) &&
                        std::find(next.begin(), next.end(), sy) == next.end())
                        next.push_back(sy);
                }
            states = next;
        }
        EXPECT_EQ(std::find(states.begin(), states.end(), s0), states.end())
            << "a winding agrees all round the loop " << testing::PrintToString(loop);
    }
}

// The check agrees with the literal walk piece by piece and with brute force on pieces,
// edges and lists, over the triangles that are neither degenerate nor copies; those are in no
// piece and in their original's. Its walk of every triangle is the literal walk from the first.
void expect_agrees(const std::vector<polygon>& list, unsigned threads = 1)
{
    check_settings settings;
    settings.threads = threads;
    settings.like_first = true;
    const mesh_report r = check_mesh(list, settings);
    const long n = long(list.size());
    ASSERT_EQ(r.triangles, std::uint64_t(n));
    ASSERT_EQ(r.piece_of.size(), std::size_t(n));
    // The triangles of the walks, and what each odd one is.
    std::vector<long> plain, original(n, -1);
    std::vector<char> degenerate(n, 0);
    for (long a = 0; a < n; a++) {
        const polygon& p = list[a];
        if (vm(p.u, p.v) || vm(p.v, p.w) || vm(p.u, p.w)) {
            degenerate[a] = 1;
            continue;
        }
        for (long o : plain)
            if (same_points(list[o], p)) {
                original[a] = o;
                break;
            }
        if (original[a] < 0)
            plain.push_back(a);
    }
    const long m = long(plain.size());
    std::vector<polygon> sub;
    for (long a : plain)
        sub.push_back(list[a]);
    // Pieces: the sets a search over pairs with two equal pairings gives.
    std::vector<long> piece(m, -1);
    long pieces = 0;
    for (long a = 0; a < m; a++) {
        if (piece[a] >= 0)
            continue;
        std::vector<long> todo{a};
        piece[a] = pieces;
        while (!todo.empty()) {
            long x = todo.back();
            todo.pop_back();
            for (long y = 0; y < m; y++)
                if (piece[y] < 0 && matched(sub[x], sub[y]) == 2) {
                    piece[y] = pieces;
                    todo.push_back(y);
                }
        }
        pieces++;
    }
    ASSERT_EQ(long(r.pieces.size()), pieces);
    for (long i = 0; i < m; i++)
        ASSERT_EQ(long(r.piece_of[plain[i]]), piece[i]) << "triangle " << plain[i] + 1;
    for (long a = 0; a < n; a++) {
        if (degenerate[a]) {
            EXPECT_EQ(r.piece_of[a], no_piece) << "triangle " << a + 1;
        } else if (original[a] >= 0) {
            EXPECT_EQ(r.piece_of[a], r.piece_of[original[a]]) << "triangle " << a + 1;
        }
    }
    // Each piece's walk is the literal walk from its first triangle.
    std::vector<long> at(n, -1);
    for (long i = 0; i < m; i++)
        at[plain[i]] = i;
    std::vector<polygon> walked = sub;
    std::vector<char> normed(m, 0);
    for (const piece_report& p : r.pieces) {
        literal_walk w = walk_literally(walked, normed, at[p.first]);
        EXPECT_EQ(long(p.flips), w.flips) << "piece of " << p.first + 1;
        EXPECT_EQ(!p.orientable, w.conflict) << "piece of " << p.first + 1;
        if (p.conflict && w.conflict) {
            EXPECT_EQ(at[p.conflict->at], w.at);
            EXPECT_EQ(at[p.conflict->from], w.from);
            expect_reversing_loop(list, p.conflict->loop);
        }
    }
    for (long i = 0; i < m; i++)
        if (r.pieces[r.piece_of[plain[i]]].orientable) {
            const long a = plain[i];
            EXPECT_TRUE(same_bits(r.flipped[a] ? flip_poly(list[a]) : list[a], walked[i]))
                << "triangle " << a + 1;
        }
    // polywind -n's walk over every triangle.
    std::vector<polygon> whole = list;
    std::vector<char> whole_normed(n, 0);
    literal_walk w = walk_literally(whole, whole_normed, 0);
    ASSERT_TRUE(r.like_first);
    EXPECT_EQ(long(r.like_first->flips), w.flips);
    EXPECT_EQ(r.like_first->conflict.has_value(), w.conflict);
    if (!w.conflict) {
        for (long a = 0; a < n; a++)
            EXPECT_TRUE(
                same_bits(r.like_first->flipped[a] ? flip_poly(list[a]) : list[a], whole[a]))
                << "triangle " << a + 1;
    }
}

TEST(MeshCheck, AgreesWithTheLiteralWalkOnRandomMeshes)
{
    std::mt19937_64 rng(77);
    for (int i = 0; i < 3000; i++) {
        std::vector<polygon> mesh = random_mesh(rng);
        SCOPED_TRACE(testing::Message() << "mesh " << i);
        expect_agrees(mesh, i % 2 ? 1 : 4);
        if (testing::Test::HasFailure())
            break;
    }
}

// Piles of copies (see piled_mesh), where walks pass settled polygons in bulk.
TEST(MeshCheck, AgreesWithTheLiteralWalkOnPiledCopies)
{
    std::mt19937_64 rng(8);
    for (int i = 0; i < 100; i++) {
        std::vector<polygon> mesh = piled_mesh(rng);
        SCOPED_TRACE(testing::Message() << "mesh " << i << " of " << mesh.size());
        expect_agrees(mesh, i % 2 ? 4 : 1);
        if (HasFailure())
            break;
    }
}

// The findings of small fixtures: a band with a twist, three triangles on an edge, an open
// strip, a closed piece wound inward, a NaN point.
TEST(MeshCheck, DescribesFixtures)
{
    std::mt19937_64 rng(78);
    {
        std::vector<polygon> band = scramble(torus(5, 6, true), rng);
        mesh_report r = check_mesh(band);
        ASSERT_EQ(r.pieces.size(), 1u);
        EXPECT_EQ(r.result, verdict::conflict);
        ASSERT_TRUE(r.pieces[0].conflict);
        expect_reversing_loop(band, r.pieces[0].conflict->loop);
        expect_agrees(band);
    }
    {
        std::vector<polygon> three{{A, B, C}, {A, B, D}, {A, B, G}};
        mesh_report r = check_mesh(three);
        ASSERT_TRUE(r.pieces[0].conflict);
        EXPECT_EQ(r.pieces[0].conflict->loop.size(), 3u);
        ASSERT_EQ(r.crowded_edges.size(), 1u);
        EXPECT_EQ(r.crowded_edges[0].triangles, (std::vector<std::uint64_t>{0, 1, 2}));
        EXPECT_EQ(r.result, verdict::conflict);
    }
    {
        std::vector<polygon> strip_of_ten = strip(10);
        strip_of_ten[3] = flip_poly(strip_of_ten[3]);
        mesh_report r = check_mesh(strip_of_ten);
        ASSERT_EQ(r.pieces.size(), 1u);
        EXPECT_FALSE(r.pieces[0].closed);
        EXPECT_EQ(r.pieces[0].boundary_edges, 12u); // 2 + 10 edges round a strip of 10
        EXPECT_EQ(r.pieces[0].flips, 1u);
        EXPECT_FALSE(r.pieces[0].volume);
        EXPECT_EQ(r.result, verdict::fixable);
    }
    {
        // A tetrahedron wound outward, and the same turned inside out, apart from it.
        const vector O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
        std::vector<polygon> out{{O, Y, X}, {O, X, Z}, {O, Z, Y}, {X, Y, Z}};
        std::vector<polygon> both = out;
        for (const polygon& p : out) {
            polygon q = flip_poly(p);
            for (vector* v : {&q.u, &q.v, &q.w})
                v->x += 5;
            both.push_back(q);
        }
        mesh_report r = check_mesh(both);
        ASSERT_EQ(r.pieces.size(), 2u);
        EXPECT_EQ(r.result, verdict::fixable); // the second faces in, alone: it turns
        EXPECT_EQ(r.pieces[0].turn, 0u);
        EXPECT_EQ(r.pieces[1].turn, 4u);
        EXPECT_EQ(r.pieces[1].faces, facing::in);
        ASSERT_TRUE(r.pieces[0].volume && r.pieces[1].volume);
        EXPECT_EQ(*r.pieces[0].volume, 1.0 / 6);
        EXPECT_EQ(*r.pieces[1].volume, -1.0 / 6);
        EXPECT_TRUE(r.pieces[0].closed && r.pieces[1].closed);
    }
    {
        const float nan = from_bits(0x7fc00000);
        std::vector<polygon> list{{A, B, C}, {A, C, {nan, 0, 0}}, {A, A, E}};
        mesh_report r = check_mesh(list);
        EXPECT_EQ(r.not_finite, (std::vector<std::uint64_t>{1}));
        EXPECT_EQ(r.repeated_points, (std::vector<std::uint64_t>{2}));
        expect_agrees(list);
    }
}

// Crowded places: piles of copies on an edge, triangles holding a point twice around one
// point, on many threads: the same pieces and walks as the literal walk.
TEST(MeshCheck, HandlesCrowdedPointsAndEdges)
{
    std::vector<polygon> piles{{A, B, C}};
    for (int i = 0; i < 300; i++) {
        piles.push_back({A, B, D});
        piles.push_back({B, A, G});
        piles.push_back({A, A, {float(i + 2), 5, 0}});
        piles.push_back({C, C, A});
    }
    expect_agrees(piles, 8);
}

} // namespace
