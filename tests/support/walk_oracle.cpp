#include "support/walk_oracle.h"

#include "base/fd_io.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace polywind {

std::string flip_line(long i)
{
    std::string line = std::to_string(i + 1);
    line += " got flipped.\n";
    return line;
}

// The walk exactly as it stands: a visit tests the winding against the polygon it came from,
// flips and tells, then scans the whole list when it is the polygon's first visit.
bool flips_visiting(const polygon& n, const polygon& v)
{
    const vector ns[3] = {n.u, n.v, n.w}, vs[3] = {v.u, v.v, v.w};
    int nmatch = 0, vmatch = 0;
    for (int k = 0; k < 3; k++) {
        if (!vm(ns[k], vs[0]) && !vm(ns[k], vs[1]) && !vm(ns[k], vs[2]))
            nmatch = k + 1;
        if (!vm(vs[k], ns[0]) && !vm(vs[k], ns[1]) && !vm(vs[k], ns[2]))
            vmatch = k + 1;
    }
    return vm(ns[nmatch % 3], vs[vmatch % 3]);
}

struct oracle {
    std::vector<polygon>& list;
    std::vector<char> normed;
    std::string text;
    bool conflict = false;
    long flips = 0, at = -1, from = -1;
    void norm(long ao, long given)
    {
        int flip = 0;
        if (ao != given) {
            if (flips_visiting(list[ao], list[given])) {
                flip = 1;
                list[ao] = flip_poly(list[ao]);
                text += flip_line(ao);
                flips++;
            }
        }
        if (normed[ao]) {
            if (flip) {
                conflict = true;
                at = ao;
                from = given;
            }
            return;
        }
        normed[ao] = 1;
        for (long j = 0; j < long(list.size()) && !conflict; j++)
            if (matched(list[ao], list[j]) == 2)
                norm(j, ao);
    }
};

literal_walk walk_literally(std::vector<polygon>& list, std::vector<char>& normed, long first)
{
    oracle o{list, std::move(normed), {}, false};
    o.norm(first, first);
    normed = std::move(o.normed);
    return {o.flips, o.conflict, o.at, o.from};
}

outcome run_oracle(const std::vector<polygon>& in)
{
    std::vector<polygon> list = in;
    oracle o{list, std::vector<char>(list.size(), 0), {}, false};
    if (!list.empty())
        o.norm(0, 0);
    return {o.conflict ? fault::conflict : fault::none, o.text, list};
}

outcome run_normalize(const std::vector<polygon>& in, unsigned threads)
{
    std::vector<polygon> list = in;
    std::string text;
    fault f = normalize(list, string_sink(text), threads);
    return {f, text, list};
}

void expect_same(const outcome& got, const outcome& want)
{
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.text, want.text);
    ASSERT_EQ(got.list.size(), want.list.size());
    for (std::size_t i = 0; i < got.list.size(); i++)
        ASSERT_TRUE(same_bits(got.list[i], want.list[i])) << "polygon " << i + 1;
}

// Random flips, random order, and each polygon started at a random vertex (same winding).
std::vector<polygon> scramble(std::vector<polygon> list, std::mt19937_64& rng, bool keep_first)
{
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<std::uint64_t>(n)); };
    for (polygon& p : list) {
        if (pick(3) == 0)
            p = flip_poly(p);
        for (long r = pick(3); r > 0; r--)
            p = {p.v, p.w, p.u};
    }
    std::shuffle(list.begin() + (keep_first ? 1 : 0), list.end(), rng);
    return list;
}

// A torus of rows x cols quads, two triangles each, wound alike; with twist, its last row
// joins back the other way round (a Moebius band, which cannot be wound alike).
std::vector<polygon> torus(int rows, int cols, bool twist)
{
    auto at = [&](int r, int c) {
        c %= cols;
        if (r == rows) {
            r = 0;
            if (twist)
                c = (cols - c) % cols;
        }
        return vector{static_cast<float>(r), static_cast<float>(c), 0};
    };
    std::vector<polygon> list;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            list.push_back({at(r, c), at(r + 1, c), at(r + 1, c + 1)});
            list.push_back({at(r, c), at(r + 1, c + 1), at(r, c + 1)});
        }
    return list;
}

std::vector<polygon> moved(std::vector<polygon> list, float dx)
{
    for (polygon& p : list)
        for (vector* v : {&p.u, &p.v, &p.w})
            v->x += dx;
    return list;
}

// An open strip, each triangle joined only to the next.
std::vector<polygon> strip(long n)
{
    std::vector<polygon> list;
    list.reserve(n);
    for (long i = 0; i < n; i++) {
        vector p{static_cast<float>(i), static_cast<float>(i % 2), 0};
        vector q{static_cast<float>(i + 1), static_cast<float>((i + 1) % 2), 0};
        vector r{static_cast<float>(i + 2), static_cast<float>(i % 2), 0};
        list.push_back(i % 2 ? polygon{p, r, q} : polygon{p, q, r});
    }
    return list;
}

// A random mesh from a small pool of points: shared edges, fans, duplicates, degenerate
// triangles, several on one edge, NaN and -0 points, pieces apart; sometimes a closed surface
// underneath.
std::vector<polygon> random_mesh(std::mt19937_64& rng)
{
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<std::uint64_t>(n)); };
    const float nan_a = from_bits(0x7fc00000);
    const vector N{nan_a, 0, 0}, A_neg{-0.0f, -0.0f, 0};
    std::vector<vector> pool;
    long points = 3 + pick(10);
    for (long i = 0; i < points; i++)
        pool.push_back({static_cast<float>(pick(4)), static_cast<float>(pick(3)),
                        static_cast<float>(pick(2))});
    if (pick(4) == 0)
        pool.push_back(N);
    if (pick(4) == 0)
        pool.push_back(A_neg);
    std::vector<polygon> list;
    if (pick(3) == 0)
        list = torus(2 + static_cast<int>(pick(3)), 3 + static_cast<int>(pick(3)), pick(4) == 0);
    long extra = 1 + pick(pick(2) ? 12 : 40);
    for (long i = 0; i < extra; i++) {
        vector u = pool[pick(pool.size())], v = pool[pick(pool.size())],
               w = pool[pick(pool.size())];
        for (int tries = pick(2) ? 20 : 0; tries > 0 && (vm(u, v) || vm(v, w) || vm(u, w));
             tries--) // mostly three distinct points
            u = pool[pick(pool.size())], v = pool[pick(pool.size())], w = pool[pick(pool.size())];
        list.push_back({u, v, w});
        if (pick(6) == 0)
            list.push_back(list[pick(list.size())]); // a duplicate
    }
    return scramble(list, rng);
}

std::vector<polygon> piled_mesh(std::mt19937_64& rng)
{
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<std::uint64_t>(n)); };
    std::vector<vector> pool;
    for (long i = 0, n = 4 + pick(5); i < n; i++)
        pool.push_back({static_cast<float>(pick(3)), static_cast<float>(pick(3)),
                        static_cast<float>(pick(2))});
    auto any = [&] { return pool[std::size_t(pick(long(pool.size())))]; };
    // Random triangles meet in conflicts soon; copies of a small torus or strip can all be
    // wound alike, and their walk goes all the way.
    std::vector<polygon> base;
    if (pick(2) == 0)
        base = pick(2) ? torus(2, 3) : strip(2 + pick(4));
    for (long i = 0, n = base.empty() ? 2 + pick(6) : pick(3); i < n; i++) {
        polygon p{any(), any(), any()};
        if (pick(3) == 0)
            p.v = p.u; // a point held twice
        base.push_back(p);
    }
    const long turned = pick(3) == 0 ? 0 : 1 + pick(4); // one copy in `turned`, or none
    std::vector<polygon> list;
    for (const polygon& p : base)
        for (long k = 0, n = 1 + pick(pick(2) ? 300 : 40); k < n; k++)
            list.push_back(turned && pick(turned) == 0 ? flip_poly(p) : p);
    for (long i = 0, n = pick(4); i < n; i++)
        list.push_back({any(), any(), any()});
    if (pick(3) > 0)
        return scramble(list, rng);
    for (polygon& p : list) // in runs of copies, each started at a random vertex
        for (long r = pick(3); r > 0; r--)
            p = {p.v, p.w, p.u};
    return list;
}

void check_random_meshes(int count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; i++) {
        std::vector<polygon> mesh = random_mesh(rng);
        outcome want = run_oracle(mesh);
        SCOPED_TRACE(testing::Message() << "mesh " << i << " of seed " << seed);
        expect_same(run_normalize(mesh, 1), want);
        expect_same(run_normalize(mesh, 4), want);
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace polywind
