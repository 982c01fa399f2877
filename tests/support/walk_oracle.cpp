#include "support/walk_oracle.h"

#include "base/fd_io.h"
#include "support/fixtures.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <random>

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

void expect_same_outcome(const outcome& got, const outcome& want)
{
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.text, want.text);
    expect_same_polygons(got.list, want.list);
}

void check_random_meshes(int count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; i++) {
        std::vector<polygon> mesh = random_mesh(rng);
        outcome want = run_oracle(mesh);
        SCOPED_TRACE(testing::Message() << "mesh " << i << " of seed " << seed);
        expect_same_outcome(run_normalize(mesh, 1), want);
        expect_same_outcome(run_normalize(mesh, 4), want);
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace polywind
