// The grammar of the numbers: the value read of the text format, the common number read
// inline, and the text of -s.
#pragma once

#include "core/decimal.h"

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

// The grid size that the text of -s gives: leading white space, sign, digits with at most one
// point, exponent; the rest ignored, no number 0. Rounded to nearest float, ties even,
// subnormals kept; the magnitude (so -0 gives +0). NaN when the float is infinite or NaN.
float grid_of(const char* text);

// ---- the inline reader ------------------------------------------------------------------

namespace number_detail {

static_assert(std::endian::native == std::endian::little, "digits are packed first byte lowest");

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
