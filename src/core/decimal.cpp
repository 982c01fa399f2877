// d * 10^e as a float, exactly: the big-integer way for what the double arithmetic cannot
// decide.
#include "core/decimal.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace polywind {

namespace {

// A fixed-size unsigned integer, little-endian 64-bit limbs. 384 bits hold every product the
// exact conversion forms: at most 10^57 for the integer side, 10^63 * 2^26 for the divisor.
struct big {
    std::uint64_t w[6];
};

big big_of(std::uint64_t v)
{
    return {{v, 0, 0, 0, 0, 0}};
}

void mul_small(big& a, std::uint32_t m)
{
    std::uint64_t carry = 0;
    for (std::uint64_t& w : a.w) {
        unsigned __int128 t = (unsigned __int128)w * m + carry;
        w = std::uint64_t(t);
        carry = std::uint64_t(t >> 64);
    }
}

void mul_pow10(big& a, int e)
{
    for (; e >= 9; e -= 9)
        mul_small(a, 1000000000);
    const std::uint32_t small[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    mul_small(a, small[e]);
}

big shifted(const big& a, int s)
{
    big r = big_of(0);
    int limbs = s / 64, bits = s % 64;
    for (int i = 5; i >= limbs; i--) {
        std::uint64_t w = a.w[i - limbs] << bits;
        if (bits && i - limbs > 0)
            w |= a.w[i - limbs - 1] >> (64 - bits);
        r.w[i] = w;
    }
    return r;
}

int bit_length(const big& a)
{
    for (int i = 5; i >= 0; i--)
        if (a.w[i])
            return 64 * i + 64 - __builtin_clzll(a.w[i]);
    return 0;
}

bool at_least(const big& a, const big& b)
{
    for (int i = 5; i >= 0; i--)
        if (a.w[i] != b.w[i])
            return a.w[i] > b.w[i];
    return true;
}

void subtract(big& a, const big& b)
{
    std::uint64_t borrow = 0;
    for (int i = 0; i < 6; i++) {
        std::uint64_t t = a.w[i] - b.w[i] - borrow;
        borrow = (a.w[i] < b.w[i]) || (a.w[i] - b.w[i] < borrow);
        a.w[i] = t;
    }
}

} // namespace

float exact_decimal(std::uint64_t d, long long e)
{
    const float inf = std::numeric_limits<float>::infinity();
    if (e > 39) // d >= 1, so at least 10^40
        return inf;
    if (e < -63) // d < 10^18, so below 10^-45, which is below 2^-149
        return 0;
    big num = big_of(d), den = big_of(1);
    if (e >= 0)
        mul_pow10(num, int(e));
    else
        mul_pow10(den, int(-e));
    // The value lies in [2^(p + 25), 2^(p + 27)), so q = value / 2^p has 26 or 27 bits; below
    // the subnormals p stays at -151, two bits under the last one a float can hold.
    int p = bit_length(num) - bit_length(den) - 26;
    if (p < -151)
        p = -151;
    if (p < 0)
        num = shifted(num, -p);
    else
        den = shifted(den, p);
    std::uint32_t q = 0;
    for (int i = 26; i >= 0; i--) {
        big t = shifted(den, i);
        if (at_least(num, t)) {
            subtract(num, t);
            q |= 1u << i;
        }
    }
    bool sticky = bit_length(num) != 0;
    // Down to 24 bits and one rounding bit, the rounding bit no lower than 2^-150.
    while (q >= (1u << 25) || p < -150) {
        sticky |= q & 1;
        q >>= 1;
        p++;
    }
    if (q == 0)
        return 0;
    int top = 31 - __builtin_clz(q) + p; // the value lies in [2^top, 2^(top + 1))
    std::uint32_t m = q >> 1;
    if (top >= 128)
        return inf;
    if (top >= 127)
        return std::ldexp(float(m), p + 1);
    if (p == -150 && q < 2) // below 2^-149
        return 0;
    if ((q & 1) && (sticky || (m & 1)))
        m++;
    return std::ldexp(float(m), p + 1);
}

} // namespace polywind
