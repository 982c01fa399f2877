// Generated meshes for measuring: a shuffled torus with a share of its triangles turned, a
// strip whose triangles are joined only to the next, solids with cavities, an open scan and
// loose triangles. Shared
// by gen_mesh and the benchmark; needs nothing from the tool itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace polywind {

namespace mesh {

// splitmix64: small, fast and the same on every machine, so a seed names one mesh.
struct random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint64_t below(std::uint64_t n)
    {
        return static_cast<std::uint64_t>((next() >> 11) * 0x1p-53 * n);
    }
    bool chance(double share) { return (next() >> 11) * 0x1p-53 < share; }
};

struct point {
    float x, y, z;
};

// One vertex as the text holds it: "x, y, z\n" with six decimals, and the float each number
// reads back as. The text is made once per vertex, so every triangle that shares the vertex
// writes the same bytes and reads back the same point.
struct vertex {
    char text[64];
    unsigned length;
    point at;
};

// Six decimals of v, rounded by integer arithmetic (printf is far too slow for 10^7 points).
inline char* put_fixed(char* p, double v)
{
    long long m = std::llround(v * 1e6);
    if (m < 0) {
        *p++ = '-';
        m = -m;
    }
    char digits[24];
    int n = 0;
    for (; m > 0 || n < 7; m /= 10)
        digits[n++] = static_cast<char>('0' + m % 10);
    while (n > 6)
        *p++ = digits[--n];
    *p++ = '.';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

inline vertex make_vertex(double x, double y, double z)
{
    vertex v;
    char* p = v.text;
    char* start[3];
    const double c[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        if (i > 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        start[i] = p;
        p = put_fixed(p, c[i]);
    }
    *p = 0;
    // The six-decimal text is what a reader sees, so the point is what that text rounds to.
    v.at = {std::strtof(start[0], nullptr), std::strtof(start[1], nullptr),
            std::strtof(start[2], nullptr)};
    *p++ = '\n';
    v.length = static_cast<unsigned>(p - v.text);
    return v;
}

// A list of triangles as indices into a vertex table, in winding order.
struct triangle {
    std::uint32_t u, v, w;
};

struct soup {
    std::vector<vertex> vertices;
    std::vector<triangle> triangles;
};

// A closed torus of rings x segs quads, two triangles each, all wound alike; rings = 2 segs,
// so the triangle count is the nearest 4 segs^2 to the one asked for. The radii keep
// coordinates below 16 with more than 0.005 between any two vertices, so snapping to 0.001
// keeps every vertex apart and the surface closed.
inline soup torus(long asked)
{
    long segs = std::lround(std::sqrt(static_cast<double>(asked) / 4));
    if (segs < 3)
        segs = 3;
    long rings = 2 * segs;
    const double major = 10, minor = 3.5, tau = 6.283185307179586;
    soup s;
    s.vertices.resize(static_cast<std::size_t>(rings * segs));
    for (long i = 0; i < rings; i++) {
        double a = tau * static_cast<double>(i) / static_cast<double>(rings);
        for (long j = 0; j < segs; j++) {
            double b = tau * static_cast<double>(j) / static_cast<double>(segs);
            double r = major + minor * std::cos(b);
            s.vertices[static_cast<std::size_t>(i * segs + j)] =
                make_vertex(r * std::cos(a), r * std::sin(a), minor * std::sin(b));
        }
    }
    s.triangles.reserve(static_cast<std::size_t>(2 * rings * segs));
    for (long i = 0; i < rings; i++)
        for (long j = 0; j < segs; j++) {
            auto id = [&](long r, long g) {
                return static_cast<std::uint32_t>((r % rings) * segs + g % segs);
            };
            std::uint32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            s.triangles.push_back({a, b, c});
            s.triangles.push_back({a, c, d});
        }
    return s;
}

// count triangles in a zig-zag band: triangle t has the points t, t+1, t+2, so it shares an
// edge with t - 1 and t + 1 and only a corner with t - 2 and t + 2. Every other one is written
// the other way round so that the band is wound alike. Points are exact in single precision
// and far enough apart for six decimals: x steps by 1/1024 up to 1024, then z moves on. With
// along 1 the band runs along y instead (x and y exchanged), with 2 along z (x to z, z to y).
inline soup strip(long count, int along = 0)
{
    if (count < 1)
        count = 1;
    soup s;
    s.vertices.resize(static_cast<std::size_t>(count + 2));
    for (long k = 0; k < count + 2; k++) {
        const double run = static_cast<double>(k % (1L << 20)) / 1024;
        const double side = static_cast<double>(k & 1), step = static_cast<double>(k >> 20);
        s.vertices[static_cast<std::size_t>(k)] = along == 1   ? make_vertex(side, run, step)
                                                  : along == 2 ? make_vertex(side, step, run)
                                                               : make_vertex(run, side, step);
    }
    s.triangles.reserve(static_cast<std::size_t>(count));
    for (long t = 0; t < count; t++) {
        auto k = static_cast<std::uint32_t>(t);
        if (t % 2 == 0)
            s.triangles.push_back({k, k + 1, k + 2});
        else
            s.triangles.push_back({k, k + 2, k + 1});
    }
    return s;
}

// A sphere of rings x segs points (two poles apart), wound outward or, with inward, in, its
// vertices appended to s: 2 segs (rings - 1) triangles. With holes, a 2 x 2 patch of quads is
// left out at every 8th ring and 8th segment, away from the poles: an open scan.
inline void add_sphere(soup& s, double cx, double cy, double cz, double radius, long rings,
                       long segs, bool inward, bool holes = false)
{
    const double pi = 3.141592653589793;
    const auto base = static_cast<std::uint32_t>(s.vertices.size());
    s.vertices.push_back(make_vertex(cx, cy, cz + radius));
    for (long i = 1; i < rings; i++) {
        const double a = pi * static_cast<double>(i) / static_cast<double>(rings);
        for (long j = 0; j < segs; j++) {
            const double b = 2 * pi * static_cast<double>(j) / static_cast<double>(segs);
            s.vertices.push_back(make_vertex(cx + radius * std::sin(a) * std::cos(b),
                                             cy + radius * std::sin(a) * std::sin(b),
                                             cz + radius * std::cos(a)));
        }
    }
    s.vertices.push_back(make_vertex(cx, cy, cz - radius));
    const std::uint32_t south = static_cast<std::uint32_t>(s.vertices.size() - 1);
    auto at = [&](long i, long j) {
        return base + 1 + static_cast<std::uint32_t>((i - 1) * segs + (j % segs));
    };
    auto put = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (inward)
            s.triangles.push_back({a, c, b});
        else
            s.triangles.push_back({a, b, c});
    };
    for (long j = 0; j < segs; j++) {
        put(base, at(1, j), at(1, j + 1));
        put(south, at(rings - 1, j + 1), at(rings - 1, j));
    }
    for (long i = 1; i + 1 < rings; i++)
        for (long j = 0; j < segs; j++) {
            if (holes && i > 2 && i + 3 < rings && i % 8 < 2 && j % 8 < 2)
                continue;
            put(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            put(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
}

// k solids on a grid, each a sphere shell wound outward around a sphere cavity wound in (the
// faces of both looking out of the material), about count triangles in all.
inline soup solids(long count, long k)
{
    soup s;
    const long per = std::max(1L, count / k / 2); // triangles a sphere
    long segs = std::max(4L, std::lround(std::sqrt(static_cast<double>(per))));
    long rings = std::max(3L, per / (2 * segs) + 1);
    const long side = std::lround(std::ceil(std::cbrt(static_cast<double>(k))));
    for (long n = 0; n < k; n++) {
        const double x = 3.0 * static_cast<double>(n % side),
                     y = 3.0 * static_cast<double>((n / side) % side),
                     z = 3.0 * static_cast<double>(n / (side * side));
        add_sphere(s, x, y, z, 1.0, rings, segs, false);
        add_sphere(s, x, y, z, 0.6, rings, segs, true);
    }
    return s;
}

// A sphere with holes, about count triangles: one open piece, as a scan with gaps.
inline soup scan(long count)
{
    soup s;
    long segs = std::max(8L, std::lround(std::sqrt(static_cast<double>(count) / 1.8)));
    long rings = std::max(8L, std::lround(static_cast<double>(count) / (1.8 * segs)));
    add_sphere(s, 0, 0, 0, 15.0, rings, segs, false, true);
    return s;
}

// count triangles apart from one another, each a piece of its own.
inline soup loose(long count)
{
    soup s;
    for (long t = 0; t < count; t++) {
        const double x = static_cast<double>(t % 1000) * 2, y = static_cast<double>(t / 1000) * 2;
        const auto base = static_cast<std::uint32_t>(s.vertices.size());
        s.vertices.push_back(make_vertex(x, y, 0));
        s.vertices.push_back(make_vertex(x + 1, y, 0));
        s.vertices.push_back(make_vertex(x, y + 1, 0));
        s.triangles.push_back({base, base + 1, base + 2});
    }
    return s;
}

// Turns about share of the triangles (v and w exchanged) and, when asked, shuffles their
// order, both from seed.
inline void scramble(soup& s, double share, bool shuffle, std::uint64_t seed)
{
    random r{seed};
    if (shuffle)
        for (std::size_t i = s.triangles.size(); i > 1; i--)
            std::swap(s.triangles[i - 1], s.triangles[r.below(i)]);
    for (triangle& t : s.triangles)
        if (r.chance(share))
            std::swap(t.v, t.w);
}

// The text form: three lines a triangle.
inline std::string text(const soup& s)
{
    std::string out;
    out.reserve(s.triangles.size() * 3 * 32);
    for (const triangle& t : s.triangles)
        for (std::uint32_t i : {t.u, t.v, t.w})
            out.append(s.vertices[i].text, s.vertices[i].length);
    return out;
}

} // namespace mesh

} // namespace polywind
