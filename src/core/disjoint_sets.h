// Disjoint sets of indices, joined pair by pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace polywind {

// The sets of 0 .. n - 1, each at first alone; root(a) is the lowest member of a's set. Paths
// are halved as they are walked, so joins and roots cost little more than their count.
struct disjoint_sets {
    std::vector<std::uint32_t> up;
    explicit disjoint_sets(std::uint32_t n) : up(n) { std::iota(up.begin(), up.end(), 0u); }
    std::uint32_t root(std::uint32_t a)
    {
        while (up[a] != a)
            a = up[a] = up[up[a]];
        return a;
    }
    // The lower root stays: the lowest member names the set, and no size needs keeping.
    void join(std::uint32_t a, std::uint32_t b)
    {
        a = root(a), b = root(b);
        if (a != b)
            up[std::max(a, b)] = std::min(a, b);
    }
};

} // namespace polywind
