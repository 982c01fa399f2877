// Decimal text to float, exactly: the value read and the text of -s.
#include "number_read.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using number_detail::decimal_float;

// ---- decimal to float ------------------------------------------------------------------

// A fixed-size unsigned integer, little-endian 64-bit limbs. 384 bits hold every product the
// exact conversion forms: at most 10^57 for the integer side, 10^63 * 2^26 for the divisor.
struct big {
    std::uint64_t w[6];
};

static big big_of(std::uint64_t v)
{
    return {{v, 0, 0, 0, 0, 0}};
}

static void mul_small(big& a, std::uint32_t m)
{
    std::uint64_t carry = 0;
    for (std::uint64_t& w : a.w) {
        unsigned __int128 t = (unsigned __int128)w * m + carry;
        w = std::uint64_t(t);
        carry = std::uint64_t(t >> 64);
    }
}

static void mul_pow10(big& a, int e)
{
    for (; e >= 9; e -= 9)
        mul_small(a, 1000000000);
    static const std::uint32_t small[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};
    mul_small(a, small[e]);
}

static big shifted(const big& a, int s)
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

static int bit_length(const big& a)
{
    for (int i = 5; i >= 0; i--)
        if (a.w[i])
            return 64 * i + 64 - __builtin_clzll(a.w[i]);
    return 0;
}

static bool at_least(const big& a, const big& b)
{
    for (int i = 5; i >= 0; i--)
        if (a.w[i] != b.w[i])
            return a.w[i] > b.w[i];
    return true;
}

static void subtract(big& a, const big& b)
{
    std::uint64_t borrow = 0;
    for (int i = 0; i < 6; i++) {
        std::uint64_t t = a.w[i] - b.w[i] - borrow;
        borrow = (a.w[i] < b.w[i]) || (a.w[i] - b.w[i] < borrow);
        a.w[i] = t;
    }
}

// The magnitude d * 10^e (d > 0) as a float by the reader's rules, by exact integer arithmetic:
// nearest, ties to even; from 2^127 up cut toward zero, from 2^128 infinity; below 2^-149 zero.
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

value_read read_value(const char* text, std::size_t n)
{
    std::size_t i = 0;
    // The next character with carriage returns passed over, or -1 at the end or a Ctrl-Z.
    auto peek = [&]() -> int {
        while (i < n && text[i] == '\r')
            i++;
        return i < n && text[i] != 0x1A ? (unsigned char)text[i] : -1;
    };
    while (i < n && (text[i] == ' ' || unsigned(text[i] - '\t') <= '\r' - '\t'))
        i++;
    int c = peek();
    if (c < 0)
        return {-1, 0, i};
    float value;
    const char* stop;
    if (read_common(text + i, text + n, value, stop)) {
        i = std::size_t(stop - text);
        i += i < n && text[i] == ',';
        return {1, value, i};
    }

    bool neg = false, sign = false;
    if (c == '+' || c == '-') {
        neg = c == '-';
        sign = true;
        i++;
        c = peek();
    }
    if (sign && (c == 'I' || c == 'N')) {
        const char* word = c == 'I' ? "INF" : "NAN";
        for (int k = 0; k < 3; k++) {
            if (peek() != word[k])
                return {0, 0, i}; // the letters that matched stay taken
            i++;
        }
        std::uint32_t bits = (c == 'I' ? 0x7f800000u : 0x7fc00000u) | (neg ? 0x80000000u : 0);
        std::memcpy(&value, &bits, 4);
        if (peek() == ',')
            i++;
        return {1, value, i};
    }

    // The first eighteen significant digits make d; later ones only move the point. A
    // carriage return inside a number is passed over like anywhere else in the text; it is
    // looked for only where a digit was not found, off the hot path.
    std::uint64_t d = 0;
    int significant = 0;
    long long shift = 0;
    bool digit = false;
    auto take_digits = [&](int fraction) {
        for (; i < n; i++) {
            unsigned g = unsigned(text[i] - '0');
            if (g > 9) {
                if (text[i] == '\r')
                    continue;
                break;
            }
            digit = true;
            if (significant < 18) {
                significant += d != 0 || g != 0;
                d = d * 10 + g;
                shift -= fraction;
            } else {
                shift += 1 - fraction;
            }
        }
    };
    take_digits(0);
    c = peek();
    if (c == '.') {
        i++;
        take_digits(1);
        c = peek();
    }
    if (!digit)
        return {0, 0, i};

    if (c == 'e' || c == 'E') {
        i++;
        c = peek();
        bool eneg = c == '-';
        if (c == '+' || c == '-') {
            i++;
            c = peek();
        }
        long long ex = 0;
        for (; c >= '0' && c <= '9'; i++, c = peek())
            if (ex < 1000000000000LL) // far past every float, so it may stop growing here
                ex = ex * 10 + (c - '0');
        shift += eneg ? -ex : ex;
    }
    value = decimal_float(d, shift);
    if (neg)
        value = -value;
    if (c == ',')
        i++;
    return {1, value, i};
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The span that the grammar finds is all that strtof sees, so its own extras (hexadecimal,
// lower-case words) never apply; in the C locale it rounds correctly for any length.
float grid_of(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        p++;
    const char* start = p;
    if (*p == '+' || *p == '-') {
        p++;
        if (std::strncmp(p, "INF", 3) == 0 || std::strncmp(p, "NAN", 3) == 0)
            return NAN;
    }
    int digits = 0, points = 0;
    for (; is_digit(*p) || (*p == '.' && points == 0); p++)
        *p == '.' ? points++ : digits++;
    if (digits == 0)
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (is_digit(*q)) {
            while (is_digit(*q))
                q++;
            p = q;
        }
    }
    float value = std::strtof(std::string(start, p).c_str(), nullptr);
    if (!std::isfinite(value))
        return NAN;
    return std::fabs(value);
}
