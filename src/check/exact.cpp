#include "check/exact.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace polywind {

namespace {

// Bit 0 of limb 0 stands for 2^-460: below every product of three floats (2^-447 at least).
constexpr int low_exponent = -460;

// The error bounds of the double forms, as derived for them: the determinant computed from
// rounded differences is within bound * permanent of the exact one.
constexpr double orient2d_bound = (3.0 + 16.0 * half_ulp) * half_ulp;
constexpr double orient3d_bound = (7.0 + 56.0 * half_ulp) * half_ulp;

// [p, q, r] = p . (q x r), term by term, with sign s.
void add_triple(exact_sum& sum, vector p, vector q, vector r, float s)
{
    sum.add_product(s * p.x, q.y, r.z);
    sum.add_product(-s * p.x, q.z, r.y);
    sum.add_product(s * p.y, q.z, r.x);
    sum.add_product(-s * p.y, q.x, r.z);
    sum.add_product(s * p.z, q.x, r.y);
    sum.add_product(-s * p.z, q.y, r.x);
}

} // namespace

void exact_sum::add(double term)
{
    if (term == 0)
        return;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(term);
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    assert(biased > 0 && biased < 0x7ff); // no subnormal, infinity or NaN comes here
    std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    int position = biased - 1075 - low_exponent; // of the mantissa's lowest bit
    if (position < 0) {                          // a small term: its bits below 2^-460 are zeros
        assert(-position < 53 && (mantissa & ((std::uint64_t{1} << -position) - 1)) == 0);
        mantissa >>= -position;
        position = 0;
    }
    assert(position / 32 + 2 < limbs);
    const int at = position / 32;
    const unsigned __int128 wide = static_cast<unsigned __int128>(mantissa) << (position % 32);
    const std::int64_t part[3] = {static_cast<std::int64_t>(wide & 0xffffffffu),
                                  static_cast<std::int64_t>((wide >> 32) & 0xffffffffu),
                                  static_cast<std::int64_t>(wide >> 64)};
    for (int i = 0; i < 3; i++)
        limb[at + i] += negative ? -part[i] : part[i];
    // Each limb takes under 2^32 a term: 2^30 terms keep it well inside 63 bits.
    if (++pending == (1u << 30))
        normalize();
}

void exact_sum::add_product(float a, float b, float c)
{
    const double ab = double(a) * b; // 48 bits at most: exact
    const double hi = ab * c;
    add(hi);
    add(std::fma(ab, double(c), -hi));
}

void exact_sum::add_product(float a, float b)
{
    add(double(a) * b);
}

void exact_sum::add(const exact_sum& other)
{
    exact_sum o = other;
    o.normalize();
    normalize();
    for (int i = 0; i < limbs; i++)
        limb[i] += o.limb[i];
    pending = 1;
}

// Every limb but the last into [0, 2^32), its carry passed up; the last keeps the sign.
void exact_sum::normalize()
{
    for (int i = 0; i + 1 < limbs; i++) {
        const std::int64_t carry = limb[i] >> 32; // arithmetic: rounds toward minus infinity
        limb[i] -= carry * (std::int64_t{1} << 32);
        limb[i + 1] += carry;
    }
    pending = 0;
}

int exact_sum::sign()
{
    normalize();
    if (limb[limbs - 1] != 0)
        return limb[limbs - 1] < 0 ? -1 : 1;
    for (int i = limbs - 1; i-- > 0;)
        if (limb[i] != 0)
            return 1;
    return 0;
}

double exact_sum::value()
{
    const int s = sign();
    if (s == 0)
        return 0;
    // The magnitude, as limbs in [0, 2^32) with a non-negative top.
    std::int64_t m[limbs];
    std::memcpy(m, limb, sizeof m);
    if (s < 0) {
        for (std::int64_t& x : m)
            x = -x;
        for (int i = 0; i + 1 < limbs; i++) {
            const std::int64_t carry = m[i] >> 32;
            m[i] -= carry * (std::int64_t{1} << 32);
            m[i + 1] += carry;
        }
    }
    int top = limbs - 1;
    while (m[top] == 0)
        top--;
    // Three limbs hold 64 bits or more below the top bit; the rest moves the result by less
    // than its last bit.
    double v = 0;
    for (int i = top; i >= 0 && i > top - 3; i--)
        v += std::ldexp(static_cast<double>(m[i]), 32 * i + low_exponent);
    return s < 0 ? -v : v;
}

int orient2d(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (bx - ax) * (cy - ay), right = (by - ay) * (cx - ax);
    const double det = left - right;
    const double bound = orient2d_bound * (std::abs(left) + std::abs(right));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    // bx cy - bx ay - ax cy - by cx + by ax + ay cx: each product of two floats is exact.
    exact_sum s;
    s.add(bx * cy);
    s.add(-(bx * ay));
    s.add(-(ax * cy));
    s.add(-(by * cx));
    s.add(by * ax);
    s.add(ay * cx);
    return s.sign();
}

volume_term volume_of(vector o, vector u, vector v, vector w)
{
    const double adx = double(u.x) - o.x, ady = double(u.y) - o.y, adz = double(u.z) - o.z;
    const double bdx = double(v.x) - o.x, bdy = double(v.y) - o.y, bdz = double(v.z) - o.z;
    const double cdx = double(w.x) - o.x, cdy = double(w.y) - o.y, cdz = double(w.z) - o.z;
    const double bc = bdx * cdy, cb = cdx * bdy;
    const double ca = cdx * ady, ac = adx * cdy;
    const double ab = adx * bdy, ba = bdx * ady;
    const double det = adz * (bc - cb) + bdz * (ca - ac) + cdz * (ab - ba);
    const double permanent = (std::abs(bc) + std::abs(cb)) * std::abs(adz) +
                             (std::abs(ca) + std::abs(ac)) * std::abs(bdz) +
                             (std::abs(ab) + std::abs(ba)) * std::abs(cdz);
    return {det, orient3d_bound * permanent};
}

void add_volume(exact_sum& sum, vector o, vector u, vector v, vector w)
{
    // det[u - o, v - o, w - o] = [u, v, w] - [v, w, o] + [u, w, o] - [u, v, o].
    add_triple(sum, u, v, w, 1);
    add_triple(sum, v, w, o, -1);
    add_triple(sum, u, w, o, 1);
    add_triple(sum, u, v, o, -1);
}

int orient3d(vector a, vector b, vector c, vector d)
{
    const volume_term t = volume_of(d, a, b, c);
    if (t.value > t.bound)
        return 1;
    if (-t.value > t.bound)
        return -1;
    exact_sum s;
    add_volume(s, d, a, b, c);
    return s.sign();
}

} // namespace polywind
