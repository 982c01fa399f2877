// Float to the tool's number form, digits straight to their places.
#include "number_write.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The eight decimal digits of v < 10^8 as byte values 0 to 9, the first digit lowest: halves
// of four digits, then pairs, then single digits. Each split takes the quotient q of every
// lane by a multiply and a shift, and a second multiply by 1 - d * 2^width moves the remainder
// up a lane and leaves q in its place: lane - d * q shifted up, plus q.
static std::uint64_t decimal_bytes(std::uint32_t v)
{
    const std::uint64_t one = 1;
    std::uint64_t x = std::uint64_t(v) << 32;
    x += (v / 10000) * (one - (std::uint64_t(10000) << 32));
    std::uint64_t hundreds = (x * 5243 >> 19) & 0x0000007f0000007f; // x / 100 below 43699
    x = (x << 16) + hundreds * (one - (100 << 16));
    std::uint64_t tens = (x * 103 >> 10) & 0x000f000f000f000f; // x / 10 below 179
    return (x << 8) + tens * (one - (10 << 8));
}

// Below 100 in size, NaN not, the magnitude a: the digits from the first integer digit on,
// the point and six decimals, then after; returns where after went. A leading zero of one
// integer digit is written, then overwritten.
static inline char* put_small(char* p, float a, char after)
{
    // a * 10^6 is exact in a double (24 bits times 10^6 = 2^6 * 15625, 14 bits), and adding
    // 2^52 rounds it to an integer half even, as every sum does in the default rounding,
    // leaving that integer in the low bits: below 10^8 here.
    double t = double(a) * 1e6 + 0x1p52;
    std::uint32_t r = std::uint32_t(std::bit_cast<std::uint64_t>(t));
    std::uint64_t w = decimal_bytes(r);
    int one = r < 10000000; // one integer digit
    std::uint16_t whole = std::uint16_t((w | 0x3030) >> (8 * one));
    std::memcpy(p, &whole, 2);
    p += 2 - one;
    w = (w >> 16 << 8 | 0x0030303030303000 | std::uint64_t(std::uint8_t(after)) << 56) + '.';
    std::memcpy(p, &w, 8);
    return p + 7;
}

// Below 100 in size: bit patterns from 0x42c80000 on are 100 or more, infinite or NaN.
static bool small(std::uint32_t b)
{
    return (b & 0x7fffffff) < 0x42c80000;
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
    if (!small(b))
        return put_large(p, b);
    *p = '-'; // kept only when negative: a branch here would miss on every other number
    p += b >> 31;
    return put_small(p, std::fabs(v), 0);
}

char* put_line(char* p, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        std::uint32_t b;
        std::memcpy(&b, &v[i], 4);
        const char after = i < 2 ? ',' : '\n';
        if (small(b)) {
            *p = '-';
            p += b >> 31;
            p = put_small(p, std::fabs(v[i]), after) + 1;
        } else {
            p = put_large(p, b);
            *p++ = after;
        }
        if (i < 2)
            *p++ = ' ';
    }
    return p;
}

std::string text_of(float v)
{
    char buf[48];
    return std::string(buf, put_number(buf, v));
}
