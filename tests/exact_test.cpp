// The exact predicates against integers: every float is an integer times 2^-149, so each
// determinant of float points is an integer times a power of two, computed here digit by digit.
#include "check/exact.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace polywind;

namespace {

// A signed integer of any size, for the reference only: 32-bit digits, low first.
struct big {
    bool negative = false;
    std::vector<std::uint32_t> digits;

    static big of_float(float f) // f * 2^149, exactly
    {
        big b;
        if (f == 0)
            return b;
        int e;
        const double m = std::frexp(double(f), &e); // f = m * 2^e, 0.5 <= |m| < 1
        std::uint64_t whole = static_cast<std::uint64_t>(std::ldexp(std::fabs(m), 24));
        int shift = e - 24 + 149; // whole * 2^shift
        if (shift < 0) {          // a subnormal: whole holds zeros at the bottom
            whole >>= -shift;
            shift = 0;
        }
        b.negative = f < 0;
        b.digits.assign(shift / 32 + 3, 0);
        unsigned __int128 v = static_cast<unsigned __int128>(whole) << (shift % 32);
        for (int i = 0; i < 3; i++)
            b.digits[shift / 32 + i] = static_cast<std::uint32_t>(v >> (32 * i));
        b.trim();
        return b;
    }
    void trim()
    {
        while (!digits.empty() && digits.back() == 0)
            digits.pop_back();
        if (digits.empty())
            negative = false;
    }
    int sign() const { return digits.empty() ? 0 : negative ? -1 : 1; }
};

int compare_magnitude(const big& a, const big& b)
{
    if (a.digits.size() != b.digits.size())
        return a.digits.size() < b.digits.size() ? -1 : 1;
    for (std::size_t i = a.digits.size(); i-- > 0;)
        if (a.digits[i] != b.digits[i])
            return a.digits[i] < b.digits[i] ? -1 : 1;
    return 0;
}

big add(const big& a, const big& b)
{
    big r;
    if (a.negative == b.negative) {
        r.negative = a.negative;
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < std::max(a.digits.size(), b.digits.size()) || carry; i++) {
            std::uint64_t s = carry;
            s += i < a.digits.size() ? a.digits[i] : 0;
            s += i < b.digits.size() ? b.digits[i] : 0;
            r.digits.push_back(static_cast<std::uint32_t>(s));
            carry = s >> 32;
        }
    } else {
        const bool a_larger = compare_magnitude(a, b) >= 0;
        const big& x = a_larger ? a : b;
        const big& y = a_larger ? b : a;
        r.negative = x.negative;
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < x.digits.size(); i++) {
            std::int64_t d =
                std::int64_t{x.digits[i]} - borrow - (i < y.digits.size() ? y.digits[i] : 0);
            borrow = d < 0;
            r.digits.push_back(static_cast<std::uint32_t>(d + (borrow << 32)));
        }
    }
    r.trim();
    return r;
}

big negated(big a)
{
    a.negative = !a.negative;
    a.trim();
    return a;
}

big operator-(const big& a, const big& b)
{
    return add(a, negated(b));
}

big operator+(const big& a, const big& b)
{
    return add(a, b);
}

big operator*(const big& a, const big& b)
{
    big r;
    r.digits.assign(a.digits.size() + b.digits.size() + 1, 0);
    for (std::size_t i = 0; i < a.digits.size(); i++) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.digits.size() || carry; j++) {
            std::uint64_t s = r.digits[i + j] + carry +
                              (j < b.digits.size() ? std::uint64_t{a.digits[i]} * b.digits[j] : 0);
            r.digits[i + j] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
        }
    }
    r.negative = a.negative != b.negative;
    r.trim();
    return r;
}

int orient2d_reference(float ax, float ay, float bx, float by, float cx, float cy)
{
    const big Ax = big::of_float(ax), Ay = big::of_float(ay), Bx = big::of_float(bx),
              By = big::of_float(by), Cx = big::of_float(cx), Cy = big::of_float(cy);
    return ((Bx - Ax) * (Cy - Ay) - (By - Ay) * (Cx - Ax)).sign();
}

int orient3d_reference(vector a, vector b, vector c, vector d)
{
    auto diff = [](vector p, vector q, int k) {
        const float* pc = &p.x;
        const float* qc = &q.x;
        return big::of_float(pc[k]) - big::of_float(qc[k]);
    };
    big m[3][3];
    const vector rows[3] = {a, b, c};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            m[i][k] = diff(rows[i], d, k);
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
        .sign();
}

// A float of random sign and mantissa whose exponent lies in [lo, hi).
float random_float(std::mt19937_64& rng, int lo, int hi)
{
    const float m = 1 + float(rng() % (1u << 23)) * 0x1p-23f;
    const float f = std::ldexp(m, lo + int(rng() % unsigned(hi - lo)));
    return rng() % 2 ? -f : f;
}

// Points on or a rounding away from a line (a plane) through points of widely different sizes:
// where doubles guess the sign, the guess is often wrong; the predicates never are.
TEST(Exact, SignsOfNearlyDegenerateDeterminants)
{
    std::mt19937_64 rng(3);
    int flat2 = 0, flat3 = 0;
    for (int round = 0; round < 20000; round++) {
        const int lo = -60 + int(rng() % 60), hi = lo + 1 + int(rng() % 80);
        const float ax = random_float(rng, lo, hi), ay = random_float(rng, lo, hi);
        const float bx = random_float(rng, lo, hi), by = random_float(rng, lo, hi);
        const float t = float(rng() % 1000) / 64 - 4;
        float cx = ax + t * (bx - ax), cy = ay + t * (by - ay);
        float by_line = by;
        if (rng() % 4 == 0) // all three on one line of the grid: exactly flat
            cy = by_line = ay;
        if (!std::isfinite(cx) || !std::isfinite(cy))
            continue;
        const int want = orient2d_reference(ax, ay, bx, by_line, cx, cy);
        ASSERT_EQ(orient2d(ax, ay, bx, by_line, cx, cy), want)
            << std::hexfloat << ax << " " << ay << " " << bx << " " << by_line << " " << cx << " "
            << cy;
        flat2 += want == 0;

        const vector a{ax, ay, random_float(rng, lo, hi)}, b{bx, by, random_float(rng, lo, hi)};
        const vector c{random_float(rng, lo, hi), random_float(rng, lo, hi),
                       random_float(rng, lo, hi)};
        const float s = float(rng() % 64) / 16 - 1, u = float(rng() % 64) / 16 - 1;
        vector d{a.x + s * (b.x - a.x) + u * (c.x - a.x), a.y + s * (b.y - a.y) + u * (c.y - a.y),
                 a.z + s * (b.z - a.z) + u * (c.z - a.z)};
        if (rng() % 4 == 0)
            d = rng() % 2 ? a : vector{a.x + (b.x - a.x), a.y + (b.y - a.y), a.z + (b.z - a.z)};
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
            continue;
        const int want3 = orient3d_reference(a, b, c, d);
        ASSERT_EQ(orient3d(a, b, c, d), want3) << round;
        flat3 += want3 == 0;
    }
    EXPECT_GT(flat2, 1000); // the degenerate cases were met, not only their neighbours
    EXPECT_GT(flat3, 500);
}

// The orientation convention, on the unit triangle and the unit tetrahedron.
TEST(Exact, SignConventions)
{
    EXPECT_EQ(orient2d(0, 0, 1, 0, 0, 1), 1);
    EXPECT_EQ(orient2d(0, 0, 0, 1, 1, 0), -1);
    EXPECT_EQ(orient2d(0, 0, 1, 1, 2, 2), 0);
    const vector O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, down{0, 0, -1};
    EXPECT_EQ(orient3d(O, X, Y, down), 1); // below the plane, the normal X x Y points up
    EXPECT_EQ(orient3d(O, X, Y, Z), -1);
    EXPECT_EQ(orient3d(O, X, Y, {5, 7, 0}), 0);
}

// A sum of products that cancel to nothing but a last bit far below the largest term: the
// sign and the value are those of the exact sum.
TEST(Exact, SumsKeepWhatCancels)
{
    struct sum_case {
        const char* name;
        std::vector<std::array<float, 3>> products;
        double want;
    } cases[] = {
        {"empty", {}, 0},
        {"cancels", {{3, 5, 7}, {-3, 5, 7}}, 0},
        {"largest and smallest",
         {{0x1p127f, 0x1p127f, 0x1p127f},
          {0x1p-149f, 0x1p-149f, 0x1p-149f},
          {-0x1p127f, 0x1p127f, 0x1p127f}},
         0x1p-447},
        {"below the last bit of a double",
         {{0x1.000002p0f, 0x1.000002p0f, 0x1.000002p0f}, {-1, 1, 1}},
         // (1 + 2^-23)^3 - 1 = 3 * 2^-23 + 3 * 2^-46 + 2^-69
         3 * 0x1p-23 + 3 * 0x1p-46 + 0x1p-69},
        {"negative", {{1, 1, 1}, {-0x1.000002p0f, 1, 1}}, -0x1p-23},
    };
    for (const sum_case& c : cases) {
        SCOPED_TRACE(c.name);
        exact_sum s;
        for (const auto& p : c.products)
            s.add_product(p[0], p[1], p[2]);
        EXPECT_EQ(s.sign(), (c.want > 0) - (c.want < 0));
        EXPECT_EQ(s.value(), c.want);
    }
}

// Volumes from a corner: the double term's bound holds, and the exact one agrees.
TEST(Exact, VolumeTermsAreWithinTheirBound)
{
    std::mt19937_64 rng(8);
    for (int round = 0; round < 20000; round++) {
        const int lo = -20 + int(rng() % 40), hi = lo + 1 + int(rng() % 30);
        vector p[4];
        for (vector& v : p)
            v = {random_float(rng, lo, hi), random_float(rng, lo, hi), random_float(rng, lo, hi)};
        if (rng() % 3 == 0)
            p[3] = {p[1].x + (p[2].x - p[1].x), p[1].y, p[0].z}; // often close to flat
        const volume_term t = volume_of(p[0], p[1], p[2], p[3]);
        exact_sum s;
        add_volume(s, p[0], p[1], p[2], p[3]);
        const double exact = s.value();
        ASSERT_LE(std::abs(t.value - exact), t.bound + std::abs(exact) * 0x1p-50) << round;
        ASSERT_EQ(s.sign(), orient3d_reference(p[1], p[2], p[3], p[0])) << round;
    }
}

} // namespace
