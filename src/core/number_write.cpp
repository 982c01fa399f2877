// Float to the tool's number form, digits straight to their places.
#include "core/number_write.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace polywind {

static_assert(std::endian::native == std::endian::little, "digits are stored first byte lowest");

// "00" "01" .. "99": two digits a step.
static const char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930"
                                  "31323334353637383940414243444546474849505152535455565758596061"
                                  "62636465666768697071727374757677787980818283848586878889909192"
                                  "939495969798999";

// The digits go straight to their places, counted first: a copy of a varying length would
// call memcpy for every number.
static char* put_uint(char* p, std::uint32_t v)
{
    int k = 1;
    for (std::uint32_t t = v; t >= 10; t /= 10)
        k++;
    char* q = p + k;
    for (; v >= 100; v /= 100)
        std::memcpy(q -= 2, digit_pairs + 2 * (v % 100), 2);
    if (v >= 10)
        std::memcpy(q - 2, digit_pairs + 2 * v, 2);
    else
        q[-1] = char('0' + v);
    return p + k;
}

// "0000" .. "9999", each four digits the first byte lowest: the digits of a number below 100
// in two loads, where splitting them out by multiplies was a long chain for every number.
struct four_digits {
    std::uint32_t of[10000];
};
static constexpr four_digits make_four_digits()
{
    four_digits t{};
    for (std::uint32_t i = 0; i < 10000; i++)
        t.of[i] = (0x30 + i / 1000) | (0x30 + i / 100 % 10) << 8 | (0x30 + i / 10 % 10) << 16 |
                  (0x30 + i % 10) << 24;
    return t;
}
alignas(64) static constexpr four_digits digit_quads = make_four_digits();

// Below 100 in size: bit patterns from 0x42c80000 on are 100 or more, infinite or NaN.
static bool small(std::uint32_t b)
{
    return (b & 0x7fffffff) < 0x42c80000;
}

// Writes v, small, at p and returns its end.
static inline char* put_small(char* p, float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    *p = '-'; // kept only when negative: a branch here would miss on every other number
    p += b >> 31;
    // |v| * 10^6 is exact in a double (24 bits times 10^6 = 2^6 * 15625, 14 bits), and adding
    // 2^52 rounds it to an integer half even, as every sum does in the default rounding,
    // leaving that integer in the low bits: below 10^8 here.
    double t = double(std::fabs(v)) * 1e6 + 0x1p52;
    std::uint32_t r = std::uint32_t(std::bit_cast<std::uint64_t>(t));
    std::uint32_t high = digit_quads.of[r / 10000];
    std::uint64_t low = digit_quads.of[r % 10000];
    *p = char(high); // the tens, kept only when there are two integer digits
    p += r >= 10000000;
    std::uint64_t w = (high >> 8 & 0xff) | '.' << 8 | (high & 0xffff0000) | low << 32;
    std::memcpy(p, &w, 8);
    return p + 8;
}

// The integer part of a float from 2^23 up, which has no fraction: eighteen significant digits
// rounded half even, zeros after them, then as many zero decimals as forty digits leave.
static char* put_whole(char* p, unsigned __int128 v)
{
    char digits[41];
    int k = 0;
    do {
        digits[k++] = char('0' + unsigned(v % 10));
        v /= 10;
    } while (v);
    char* first = p;
    while (k)
        *p++ = digits[--k];
    int count = int(p - first);
    if (count > 18) {
        bool up = first[18] > '5';
        if (first[18] == '5') {
            bool rest = false;
            for (int i = 19; i < count; i++)
                rest |= first[i] != '0';
            up = rest || (first[17] - '0') % 2 == 1;
        }
        for (int i = 18; i < count; i++)
            first[i] = '0';
        int i = 17;
        for (; up && i >= 0; i--) {
            up = first[i] == '9';
            first[i] = up ? '0' : char(first[i] + 1);
        }
        if (up) { // carried out of the first digit: one digit more
            std::memmove(first + 1, first, std::size_t(count));
            first[0] = '1';
            p++;
            count++;
        }
    }
    int decimals = count >= 35 ? 40 - count : 6;
    *p++ = '.';
    for (int i = 0; i < decimals; i++)
        *p++ = '0';
    return p;
}

// From 100 up in size, the infinities and NaN.
static char* put_large(char* p, std::uint32_t b)
{
    bool neg = b >> 31;
    int biased = int(b >> 23) & 0xff;
    std::uint32_t m = (b & 0x7fffff) | 1u << 23;
    if (biased == 255) {
        std::memcpy(p, b & 0x7fffff ? (neg ? "-NAN" : "+NAN") : (neg ? "-INF" : "+INF"), 4);
        return p + 4;
    }
    *p = '-';
    p += neg;
    int e = biased - 150; // v = m * 2^e
    if (e >= 0)
        return put_whole(p, (unsigned __int128)m << e);
    // Below 2^23, at least 100: v * 10^6 = m * 10^6 / 2^-e, at least 10^8 and below 2^44.
    int s = -e;
    std::uint64_t x = std::uint64_t(m) * 1000000, half = std::uint64_t(1) << (s - 1);
    std::uint64_t rem = x & ((half << 1) - 1);
    std::uint64_t r = x >> s;
    r += rem > half || (rem == half && (r & 1));
    p = put_uint(p, std::uint32_t(r / 1000000));
    *p++ = '.';
    std::uint32_t f = std::uint32_t(r % 1000000);
    std::memcpy(p, digit_pairs + 2 * (f / 10000), 2);
    std::memcpy(p + 2, digit_pairs + 2 * (f / 100 % 100), 2);
    std::memcpy(p + 4, digit_pairs + 2 * (f % 100), 2);
    return p + 6;
}

char* put_number(char* p, float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return small(b) ? put_small(p, v) : put_large(p, b);
}

char* put_lines(char* p, const float* values, std::size_t lines)
{
    for (const float* end = values + 3 * lines; values < end; values += 3) {
        std::uint32_t b[3];
        std::memcpy(b, values, 12);
        // The common line, three small numbers, takes no call; & and not &&, one branch.
        if (int(small(b[0])) & int(small(b[1])) & int(small(b[2]))) {
            p = put_small(p, values[0]);
            std::memcpy(p, ", ", 2);
            p = put_small(p + 2, values[1]);
            std::memcpy(p, ", ", 2);
            p = put_small(p + 2, values[2]);
            *p++ = '\n';
            continue;
        }
        for (int i = 0; i < 3; i++) {
            p = put_number(p, values[i]);
            if (i < 2) {
                std::memcpy(p, ", ", 2);
                p += 2;
            }
        }
        *p++ = '\n';
    }
    return p;
}

std::string text_of(float v)
{
    char buf[48];
    return std::string(buf, put_number(buf, v));
}

} // namespace polywind
