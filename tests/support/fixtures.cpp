/*
 * Generates lists of triangles and turns lists into text. The random generators take their choices
 * from the engine the caller hands in, so each draw and its place in the sequence shape the
 * result: one draw added or moved changes what follows for the same seed. The two mixed meshes may
 * start from a torus or a strip and add triangles over a small pool of points; scramble can then
 * hide the order and winding they were built with.
 */
#include "support/fixtures.h"

#include "base/fd_io.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

namespace polywind {

std::vector<polygon> torus(int rows, int cols, bool twist)
{
    std::vector<vector> point(std::size_t(rows) * std::size_t(cols));
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            double a = 2 * M_PI * r / rows, b = 2 * M_PI * c / cols;
            point[std::size_t(r) * cols + c] = {float((3 + std::cos(b)) * std::cos(a)),
                                                float((3 + std::cos(b)) * std::sin(a)),
                                                float(std::sin(b))};
        }
    // Wraps the grid at its seams. Callers go at most one row past the end, so row `rows` is the
    // only one to send back. With twist and 5 columns, column 1 meets column 4, and the outer
    // remainder keeps column 0 at 0 instead of 5.
    auto at = [&](int r, int c) {
        c %= cols;
        if (r == rows) {
            r = 0;
            if (twist)
                c = (cols - c) % cols;
        }
        return point[std::size_t(r) * cols + c];
    };
    std::vector<polygon> list;
    list.reserve(2 * point.size());
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            // The two halves run along their common diagonal in opposite directions, which is what
            // makes them wound alike.
            list.push_back({at(r, c), at(r + 1, c), at(r + 1, c + 1)});
            list.push_back({at(r, c), at(r + 1, c + 1), at(r, c + 1)});
        }
    return list;
}

std::vector<polygon> strip(long n)
{
    std::vector<polygon> list;
    list.reserve(n);
    for (long i = 0; i < n; i++) {
        vector p{static_cast<float>(i), static_cast<float>(i % 2), 0};
        vector q{static_cast<float>(i + 1), static_cast<float>((i + 1) % 2), 0};
        vector r{static_cast<float>(i + 2), static_cast<float>(i % 2), 0};
        // Odd triangles swap their last two corners: triangle 0 runs from (1,1) to (2,0), and
        // triangle 1 must run that edge back from (2,0) to (1,1).
        list.push_back(i % 2 ? polygon{p, r, q} : polygon{p, q, r});
    }
    return list;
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
    // A value of 1 turns every copy, since pick(1) is always 0; 0 skips the draw altogether.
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

std::vector<polygon> scramble(std::vector<polygon> list, std::mt19937_64& rng, bool keep_first)
{
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<std::uint64_t>(n)); };
    for (polygon& p : list) {
        if (pick(3) == 0)
            p = flip_poly(p);
        for (long r = pick(3); r > 0; r--)
            p = {p.v, p.w, p.u};
    }
    // keep_first holds the first polygon's place only: it may still be flipped or rotated above.
    // It needs a list that is not empty. How std::shuffle uses the engine is left to the standard
    // library, so another library may give another order.
    std::shuffle(list.begin() + (keep_first ? 1 : 0), list.end(), rng);
    return list;
}

std::vector<polygon> moved(std::vector<polygon> list, float dx)
{
    for (polygon& p : list)
        for (vector* v : {&p.u, &p.v, &p.w})
            v->x += dx;
    return list;
}

std::vector<polygon> random_mesh(std::mt19937_64& rng)
{
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<std::uint64_t>(n)); };
    // The bit pattern fixes which NaN is used. A_neg compares equal to the origin but has other
    // bits, so it tells comparing by value from comparing by bits.
    const vector N{std::bit_cast<float>(0x7fc00000u), 0, 0}, A_neg{-0.0f, -0.0f, 0};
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
    if (pick(3) == 0) {
        list = torus(2 + static_cast<int>(pick(3)), 3 + static_cast<int>(pick(3)), pick(4) == 0);
        for (vector& p : pool) // some of the pool on the torus, so that the rest joins it
            if (pick(2) == 0)
                p = list[pick(list.size())].u;
    }
    long extra = 1 + pick(pick(2) ? 12 : 40);
    for (long i = 0; i < extra; i++) {
        vector u = pool[pick(pool.size())], v = pool[pick(pool.size())],
               w = pool[pick(pool.size())];
        // About half the triangles keep their first draw, so repeated points still occur. The
        // others are redrawn whole, at most 20 times, which ends the loop even if the pool holds
        // fewer than three distinct points.
        for (int tries = pick(2) ? 20 : 0; tries > 0 && (vm(u, v) || vm(v, w) || vm(u, w));
             tries--) // mostly three distinct points
            u = pool[pick(pool.size())], v = pool[pick(pool.size())], w = pool[pick(pool.size())];
        list.push_back({u, v, w});
        // The pick may fall on the triangle just added. Passing an element of the same vector is
        // allowed: push_back has to cope with it even when it reallocates.
        if (pick(6) == 0)
            list.push_back(list[pick(list.size())]); // a duplicate
    }
    return scramble(list, rng);
}

std::string plain_text(std::span<const polygon> list)
{
    std::string text;
    char number[32];
    for (const polygon& p : list) {
        const float c[9] = {p.u.x, p.u.y, p.u.z, p.v.x, p.v.y, p.v.z, p.w.x, p.w.y, p.w.z};
        for (int k = 0; k < 9; k++) {
            // Without a precision, to_chars gives the shortest text that reads back exactly, and
            // 32 bytes hold any float written so.
            text.append(number, std::to_chars(number, number + sizeof number, c[k]).ptr);
            text.push_back(k < 8 ? ' ' : '\n');
        }
    }
    return text;
}

std::string list_text(const std::vector<polygon>& list)
{
    std::string text;
    output_file(list, string_sink(text));
    return text;
}

} // namespace polywind
