// The edge survey's odd triangles against brute force: those with a repeated point, and copies
// of earlier ones with their winding, by the tool's point equality.
#include "check/odd_faces.h"
#include "support/fixtures.h"
#include "support/solids.h"

#include <gtest/gtest.h>

#include <random>

using namespace polywind;

namespace {

bool holds(const polygon& p, const vector& q)
{
    return vm(p.u, q) || vm(p.v, q) || vm(p.w, q);
}

// Random pools (fans, piles on an edge, NaN and -0 points, copies in either winding): the same
// odd triangles as comparing every pair, on one thread and on several.
TEST(OddFaces, AgreeWithEveryPair)
{
    std::mt19937_64 rng(31);
    for (int round = 0; round < 400; round++) {
        std::vector<polygon> list = random_mesh(rng);
        // More copies, some turned and some started at another corner.
        for (std::size_t i = 0, n = list.size(); i < n; i += 3) {
            polygon c = list[i];
            if (rng() % 2)
                std::swap(c.v, c.w);
            if (rng() % 2)
                c = {c.v, c.w, c.u};
            list.push_back(c);
        }
        std::vector<u32> degenerate;
        std::vector<copy_of> copies;
        std::vector<u32> plain;
        for (u32 t = 0; t < list.size(); t++) {
            const polygon& p = list[t];
            if (vm(p.u, p.v) || vm(p.v, p.w) || vm(p.u, p.w)) {
                degenerate.push_back(t);
                continue;
            }
            bool copy = false;
            for (u32 o : plain)
                if (holds(list[o], p.u) && holds(list[o], p.v) && holds(list[o], p.w) &&
                    holds(p, list[o].u) && holds(p, list[o].v) && holds(p, list[o].w)) {
                    const polygon& q = list[o];
                    const vector after = vm(p.u, q.u) ? q.v : vm(p.u, q.v) ? q.w : q.u;
                    copies.push_back({o, t, bool(vm(p.v, after))});
                    copy = true;
                    break;
                }
            if (!copy)
                plain.push_back(t);
        }
        const odd_faces got = find_odd_faces(list, round % 2 ? 1 : 4);
        ASSERT_EQ(got.degenerate, degenerate) << "round " << round;
        ASSERT_EQ(got.copies.size(), copies.size()) << "round " << round;
        for (std::size_t i = 0; i < copies.size(); i++) {
            EXPECT_EQ(got.copies[i].original, copies[i].original);
            EXPECT_EQ(got.copies[i].copy, copies[i].copy);
            EXPECT_EQ(got.copies[i].same_winding, copies[i].same_winding);
        }
        EXPECT_EQ(plain_faces(got, static_cast<u32>(list.size())), plain);
    }
}

} // namespace
