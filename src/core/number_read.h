// Reading decimal numbers exactly: the value read of the text format, and the text of -s.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace polywind {

// One value read, as the scan "%f," does at text[0..n): status 1 with the value when a number
// was read (its comma taken if one stands directly behind it), 0 when the text there is not a
// number, -1 when only white space (or nothing) is left. used counts the bytes consumed,
// carriage returns included; a Ctrl-Z (0x1A) ends the text like its end. The value is the
// nearest float to the first eighteen significant digits, ties to even; from 2^127 up it is
// cut toward zero, from 2^128 it is infinite, below 2^-149 zero; "+INF" "-INF" "+NAN" "-NAN".
struct value_read {
    int status;
    float value;
    std::size_t used;
};
value_read read_value(const char* text, std::size_t n);

// The common number at p (p < end), read inline: a sign, digits with at most one point, at
// most eighteen digits, no exponent and no carriage return. Gives the value and sets stop
// behind it, comma not taken; false for anything else, which read_value then takes from p.
inline bool read_common(const char* p, const char* end, float& value, const char*& stop);

// The values at p, as many as read_value reads one after the other from p on (status 1 each
// time), while each is a common number (read_common's) with white space or a comma directly
// behind it (a carriage return only before a line feed), inside the runs of 64 bytes that
// read_runs looks at: the first at p, each next one at the first number the one before did
// not hold whole, every one at least run_reach bytes before end. Puts them at out, gives
// their count and moves p to where the reading goes on: behind a value read and its comma,
// or on over white space, never past the start of a value not read. Reads p[-1] up to
// p[run_reach - 1] of each run. Uses the widest vectors the processor has, with the same
// result for each (see run_isa); where there are none it reads nothing and leaves p.
inline constexpr std::size_t run_reach = 128;
std::size_t read_runs(const char*& p, const char* end, float* out);

// The ways read_runs can take: a byte at a time (for the tests: slower than read_common), and
// the vector instructions of x86-64.
enum class run_isa { bytes, sse2, avx2, avx512 };
// Whether this build and this processor have isa.
bool run_isa_present(run_isa isa);
// read_runs by isa, which must be present.
std::size_t read_runs_with(run_isa isa, const char*& p, const char* end, float* out);

// The grid size that the text of -s gives: leading white space, sign, digits with at most one
// point, exponent; the rest ignored, no number 0. Rounded to nearest float, ties even,
// subnormals kept; the magnitude (so -0 gives +0). NaN when the float is infinite or NaN.
float grid_of(const char* text);

// d * 10^e (d > 0) by the reader's rules, by exact integer arithmetic.
float exact_decimal(std::uint64_t d, long long e);

// ---- the inline reader ------------------------------------------------------------------

namespace number_detail {

static_assert(std::endian::native == std::endian::little, "digits are packed first byte lowest");

// 10^-k for k = 0 .. 22, each the double nearest to it.
inline constexpr double inv10[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                   1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                   1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// Whether the double with bits b lies within 16 units in its last place of a float midpoint
// (where the 29 bits that a float drops are 2^28), or on one.
//
// The product x = d * inv10[k] of an integer d below 2^63 and the double nearest to 10^-k
// comes from three roundings to nearest, each within 2^-53 of its value: d to a double (none
// below 2^53), 10^-k, and the product; so x lies within 3 * 2^-53 * v (and a little) of the
// exact v = d * 10^-k. For x in [2^n, 2^(n+1)), v is below 2^(n+1) * (1 + 2^-51), and that
// is less than 3.01 units of x's last place, 2^(n-52). A float midpoint has 25 significant
// bits, so the midpoints nearest x lie inside x's binade, at a distance those units count.
// When x is more than 16 of them from every midpoint, v lies on the same side of each and on
// none: the float nearest to x is the float nearest to v, ties never arising. (Within the
// normal floats, which every d * 10^-k with d < 2^63, k <= 22 and d > 0 is.)
inline bool near_midpoint(std::uint64_t b)
{
    return std::uint32_t((b & 0x1fffffff) - (0x10000000 - 16)) <= 32;
}

// d * 10^e with d < 10^18. Below 2^53 and within 10^+-22 both factors are exact doubles, so
// one multiply or divide gives the correctly rounded double, and rounding that to float is
// right unless the double landed exactly on a float midpoint. This range lies far inside
// the normal floats, so the range rules never apply to it. A negative e multiplies by 10^e's
// nearest double first, which near_midpoint shows right away from the midpoints; only near
// one does it divide.
[[gnu::always_inline]] inline float decimal_float(std::uint64_t d, long long e)
{
    static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d < (std::uint64_t(1) << 53) && e >= -22 && e <= 22) {
        std::uint64_t b;
        double x;
        if (e < 0) {
            x = double(d) * inv10[-e];
            std::memcpy(&b, &x, 8);
            if (!near_midpoint(b)) [[likely]]
                return float(x);
            x = double(d) / pow10[-e];
        } else {
            x = double(d) * pow10[e];
        }
        std::memcpy(&b, &x, 8);
        if ((b & 0x1fffffff) != 0x10000000) // the 29 bits a float drops are not exactly half
            return float(x);
    }
    return d ? exact_decimal(d, e) : 0;
}

// 10^k for the k digits, up to eight, that one load takes.
inline constexpr std::uint32_t scale[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};

// The count of leading digits in the eight bytes of w, the first byte lowest. A byte from '0'
// to '9' neither carries nor borrows into the next one, so the lowest byte that is no digit
// is always flagged; what the bytes behind it give does not matter.
inline int leading_digits(std::uint64_t w)
{
    std::uint64_t no_digit =
        ((w + 0x4646464646464646) | (w - 0x3030303030303030)) & 0x8080808080808080;
    return no_digit ? __builtin_ctzll(no_digit) / 8 : 8;
}

// The value of the first k digits (1 <= k <= 8) of w, the first byte lowest: moved up to the
// top, they become the last of eight digits behind zeros; then neighbours join, the earlier
// digit in the lower place, until one number fills the lowest 32 bits.
inline std::uint32_t digits_value(std::uint64_t w, int k)
{
    w = (w - 0x3030303030303030) << (64 - 8 * k);
    w = (w * 10 + (w >> 8)) & 0x00ff00ff00ff00ff;
    w = (w * 100 + (w >> 16)) & 0x0000ffff0000ffff;
    return std::uint32_t(w * 10000 + (w >> 32));
}

// Adds the digits at p to d, eight at a time where eight bytes lie before end, and gives the
// end of the run. d wraps past nineteen digits; the caller counts them.
[[gnu::always_inline]] inline const char* take_digits(const char* p, const char* end,
                                                      std::uint64_t& d)
{
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        int k = leading_digits(w);
        if (k == 0)
            return p;
        d = d * scale[k] + digits_value(w, k);
        p += k;
        if (k < 8)
            return p;
    }
    for (; p < end && unsigned(*p - '0') <= 9; p++)
        d = d * 10 + unsigned(*p - '0');
    return p;
}

// The common number: a sign, digits with at most one point, at most eighteen digits in all,
// no exponent and no carriage return. Reads it straight through and sets stop behind it, or
// gives false for anything else, which the general reader then takes from the start.
[[gnu::always_inline]] inline bool read_plain(const char* p, const char* end, float& value,
                                              const char*& stop)
{
    bool neg = *p == '-';
    p += *p == '-' || *p == '+';
    const char* first = p;
    std::uint64_t d = 0;
    p = take_digits(p, end, d);
    long long digits = p - first, decimals = 0;
    if (p < end && *p == '.') {
        const char* point = p++;
        p = take_digits(p, end, d);
        decimals = p - point - 1;
        digits += decimals;
    }
    if (digits == 0 || digits > 18)
        return false;
    if (p < end && (*p == 'e' || *p == 'E' || *p == '\r' || *p == '.'))
        return false;
    value = decimal_float(d, -decimals);
    if (neg)
        value = -value;
    stop = p;
    return true;
}

// The common number, read from the sixteen bytes at p with no load that waits on another: a
// sign, one to seven integer digits, a point, decimals, and the byte behind them inside the
// sixteen. The same as read_plain where it gives true; false leaves the number to it.
[[gnu::always_inline]] inline bool read_short(const char* p, float& value, const char*& stop)
{
    unsigned __int128 w;
    std::memcpy(&w, p, 16);
    int s = p[0] == '-' || p[0] == '+';
    std::uint64_t a = std::uint64_t(w >> (8 * s));
    int k1 = leading_digits(a);
    if (k1 == 0 || k1 == 8 || char(a >> (8 * k1)) != '.')
        return false;
    int at = s + k1 + 1;
    std::uint64_t b = std::uint64_t(w >> (8 * at)); // zeros come in at the top: no digits
    int k2 = leading_digits(b), behind = at + k2;
    if (k2 == 0 || k2 == 8 || behind >= 16) // eight may go on past b
        return false;
    char t = char(w >> (8 * behind));
    if (t == 'e' || t == 'E' || t == '\r' || t == '.')
        return false;
    std::uint64_t d = std::uint64_t(digits_value(a, k1)) * scale[k2] + digits_value(b, k2);
    value = decimal_float(d, -k2);
    if (p[0] == '-')
        value = -value;
    stop = p + behind;
    return true;
}

} // namespace number_detail

inline bool read_common(const char* p, const char* end, float& value, const char*& stop)
{
    return (end - p >= 16 && number_detail::read_short(p, value, stop)) ||
           number_detail::read_plain(p, end, value, stop);
}

} // namespace polywind
