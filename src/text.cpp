// The polygon text format: reading values exactly, writing the tool's number form.
#include "polywind.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/mman.h>

polygon_list polylist;
long polycount = 0;

std::size_t text_block_bytes = std::size_t(4) << 20;
std::size_t text_split_bytes = std::size_t(256) << 10;
long text_chunk_polygons = 8192;

static_assert(sizeof(polygon) == 9 * sizeof(float), "a polygon is its nine floats");
static_assert(std::endian::native == std::endian::little, "digits are packed first byte lowest");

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
[[gnu::noinline]] static float exact_float(std::uint64_t d, long long e)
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

// d * 10^e with d < 10^18. Below 2^53 and within 10^+-22 both factors are exact doubles, so
// one multiply or divide gives the correctly rounded double, and rounding that to float is
// right unless the double landed exactly on a float midpoint. This range lies far inside
// the normal floats, so the range rules never apply to it.
[[gnu::always_inline]] inline static float float_of(std::uint64_t d, long long e)
{
    static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d < (std::uint64_t(1) << 53) && e >= -22 && e <= 22) {
        double x = e >= 0 ? double(d) * pow10[e] : double(d) / pow10[-e];
        std::uint64_t b;
        std::memcpy(&b, &x, 8);
        if ((b & 0x1fffffff) != 0x10000000) // the 29 bits a float drops are not exactly half
            return float(x);
    }
    return d ? exact_float(d, e) : 0;
}

// 10^k for the k digits, up to eight, that one load takes.
static const std::uint32_t scale[] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};

// The count of leading digits in the eight bytes of w, the first byte lowest. A byte from '0'
// to '9' neither carries nor borrows into the next one, so the lowest byte that is no digit
// is always flagged; what the bytes behind it give does not matter.
static int digit_bytes(std::uint64_t w)
{
    std::uint64_t no_digit =
        ((w + 0x4646464646464646) | (w - 0x3030303030303030)) & 0x8080808080808080;
    return no_digit ? __builtin_ctzll(no_digit) / 8 : 8;
}

// The value of the first k digits (1 <= k <= 8) of w, the first byte lowest: moved up to the
// top, they become the last of eight digits behind zeros; then neighbours join, the earlier
// digit in the lower place, until one number fills the lowest 32 bits.
static std::uint32_t digits_value(std::uint64_t w, int k)
{
    w = (w - 0x3030303030303030) << (64 - 8 * k);
    w = (w * 10 + (w >> 8)) & 0x00ff00ff00ff00ff;
    w = (w * 100 + (w >> 16)) & 0x0000ffff0000ffff;
    return std::uint32_t(w * 10000 + (w >> 32));
}

// Adds the digits at p to d, eight at a time where eight bytes lie before end, and gives the
// end of the run. d wraps past nineteen digits; the caller counts them.
[[gnu::always_inline]] inline static const char* take_digits(const char* p, const char* end,
                                                             std::uint64_t& d)
{
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        int k = digit_bytes(w);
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
[[gnu::always_inline]] inline static bool read_plain(const char* p, const char* end, float& value,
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
    value = float_of(d, -decimals);
    if (neg)
        value = -value;
    stop = p;
    return true;
}

// The common number, read from the sixteen bytes at p with no load that waits on another: a
// sign, one to seven integer digits, a point, decimals, and the byte behind them inside the
// sixteen. The same as read_plain where it gives true; false leaves the number to it.
[[gnu::always_inline]] inline static bool read_short(const char* p, float& value, const char*& stop)
{
    unsigned __int128 w;
    std::memcpy(&w, p, 16);
    int s = p[0] == '-' || p[0] == '+';
    std::uint64_t a = std::uint64_t(w >> (8 * s));
    int k1 = digit_bytes(a);
    if (k1 == 0 || k1 == 8 || char(a >> (8 * k1)) != '.')
        return false;
    int at = s + k1 + 1;
    std::uint64_t b = std::uint64_t(w >> (8 * at)); // zeros come in at the top: no digits
    int k2 = digit_bytes(b), behind = at + k2;
    if (k2 == 0 || k2 == 8 || behind >= 16) // eight may go on past b
        return false;
    char t = char(w >> (8 * behind));
    if (t == 'e' || t == 'E' || t == '\r' || t == '.')
        return false;
    std::uint64_t d = std::uint64_t(digits_value(a, k1)) * scale[k2] + digits_value(b, k2);
    value = float_of(d, -k2);
    if (p[0] == '-')
        value = -value;
    stop = p + behind;
    return true;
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
    if ((n - i >= 16 && read_short(text + i, value, stop)) ||
        read_plain(text + i, text + n, value, stop)) {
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
    // carriage return is passed over only where a digit was not found, off the hot path.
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
    value = float_of(d, shift);
    if (neg)
        value = -value;
    if (c == ',')
        i++;
    return {1, value, i};
}

// ---- float to text ---------------------------------------------------------------------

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
// of four digits, then pairs, then single digits, each split by a multiply and a shift.
static std::uint64_t digit_bytes_of(std::uint32_t v)
{
    std::uint64_t x = v / 10000 | std::uint64_t(v % 10000) << 32;
    std::uint64_t hundreds = (x * 5243 >> 19) & 0x0000007f0000007f; // x / 100 below 43699
    x = hundreds | (x - 100 * hundreds) << 16;
    std::uint64_t tens = (x * 103 >> 10) & 0x000f000f000f000f; // x / 10 below 179
    return tens | (x - 10 * tens) << 8;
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

// Writes the number form of v at p and returns the end. It writes at most 42 bytes, the end
// included: a short number may leave a byte of no meaning just behind the end.
static char* put_number(char* p, float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    bool neg = b >> 31;
    int biased = int(b >> 23) & 0xff;
    std::uint32_t m = b & 0x7fffff;
    if (biased == 255) {
        std::memcpy(p, m ? (neg ? "-NAN" : "+NAN") : (neg ? "-INF" : "+INF"), 4);
        return p + 4;
    }
    *p = '-'; // kept only when negative: a branch here would miss on every other number
    p += neg;
    int e = -149; // v = m * 2^e
    if (biased) {
        m |= 1u << 23;
        e = biased - 150;
    }
    if (e >= 0)
        return put_whole(p, (unsigned __int128)m << e);
    // Below 2^23: v * 10^6 = m * 10^6 / 2^-e, and m * 10^6 < 2^44. From 2^-64 on it is below
    // a half and rounds to 0.
    std::uint64_t r = 0;
    int s = -e;
    if (s < 64) {
        std::uint64_t x = std::uint64_t(m) * 1000000, half = std::uint64_t(1) << (s - 1);
        std::uint64_t rem = x & ((half << 1) - 1);
        r = x >> s;
        r += rem > half || (rem == half && (r & 1));
    }
    if (r < 100000000) { // below 100: both integer digits and the decimals in two stores
        std::uint64_t w = digit_bytes_of(std::uint32_t(r));
        int one = r < 10000000; // one integer digit: its leading zero is not written
        std::uint16_t whole = std::uint16_t((w | 0x3030) >> (8 * one));
        std::memcpy(p, &whole, 2);
        p += 2 - one;
        // The point and six decimals, and one byte more that the next store overwrites.
        w = (w >> 16 << 8 | 0x0030303030303000) + '.';
        std::memcpy(p, &w, 8);
        return p + 7;
    }
    p = put_uint(p, std::uint32_t(r / 1000000));
    *p++ = '.';
    std::uint32_t f = std::uint32_t(r % 1000000);
    std::memcpy(p, digit_pairs + 2 * (f / 10000), 2);
    std::memcpy(p + 2, digit_pairs + 2 * (f / 100 % 100), 2);
    std::memcpy(p + 4, digit_pairs + 2 * (f % 100), 2);
    return p + 6;
}

std::string text_of(float v)
{
    char buf[48];
    return std::string(buf, put_number(buf, v));
}

// ---- the list --------------------------------------------------------------------------

// Page faults are a large part of filling tens of megabytes, and a large page takes one where
// small pages take 512.
void want_large_pages(void* p, std::size_t bytes)
{
    std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + 0x1fffff) & ~std::uintptr_t(0x1fffff);
    std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~std::uintptr_t(0x1fffff);
    if (e > a)
        madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE); // only a hint
}

void polygon_list::resize(std::size_t n)
{
    if (n == 0) {
        clear();
        return;
    }
    if (n < count) // the dropped ones read as zero when the list grows again
        std::memset(static_cast<void*>(first + n), 0, (count - n) * sizeof(polygon));
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(polygon))
        throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(polygon);
    if (bytes > mapped) {
        // Grown by half at least, in whole pages; from 2 MiB on in whole large pages, which
        // the kernel then places on their boundaries.
        const std::size_t page = 4096, large = std::size_t(2) << 20;
        std::size_t want = std::max(bytes, mapped + mapped / 2);
        const std::size_t unit = want >= large ? large : page;
        want = (want + unit - 1) / unit * unit;
        void* p = first ? ::mremap(first, mapped, want, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                 -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc(); // the list is still what it was
        first = static_cast<polygon*>(p);
        mapped = want;
        if (want >= large)
            want_large_pages(p, want);
    }
    count = n;
}

void polygon_list::clear()
{
    if (first)
        ::munmap(first, mapped);
    first = nullptr;
    count = mapped = 0;
}

polygon_list& polygon_list::operator=(const std::vector<polygon>& list)
{
    clear();
    resize(list.size());
    if (!list.empty())
        std::memcpy(static_cast<void*>(first), list.data(), list.size() * sizeof(polygon));
    return *this;
}

// The values go straight into polylist, nine to a polygon, as they are read; the last polygon
// is zero where its values have not come yet.
struct value_store {
    std::size_t count = 0;

    // Room for n more values, behind the ones there; they are put in later, at their place.
    // Never called while values are being put.
    void grow(std::size_t n)
    {
        count += n;
        polylist.resize((count + 8) / 9);
    }
    void put(std::size_t at, const float* v, std::size_t n)
    {
        if (n > 0)
            std::memcpy(reinterpret_cast<float*>(polylist.data()) + at, v, n * sizeof(float));
    }
    void append(const float* v, std::size_t n)
    {
        std::size_t at = count;
        grow(n);
        put(at, v, n);
    }
};

// A block of the input text, left uninitialized.
struct text_buffer {
    block<char> bytes;
    std::size_t room = 0;

    char* data() const { return bytes.get(); }
    std::size_t size() const { return room; }
    // At least n bytes, the first keep of them as they were.
    void grow(std::size_t n, std::size_t keep)
    {
        if (n <= room)
            return;
        block<char> p = uninitialized<char>(n);
        if (keep > 0)
            std::memcpy(p.get(), bytes.get(), keep);
        bytes = std::move(p);
        room = n;
    }
};

// The most values len bytes can hold: a one-digit value needs a byte between it and the next
// one-digit value, every other value takes two bytes.
static std::size_t most_values(std::size_t len)
{
    return (2 * len + 1) / 3 + 1;
}

static bool splits(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\f');
}

// Reads values from text[0..n) into out; true when the list ended inside (a non-number or a
// Ctrl-Z), false when the text simply ran out. The common number is read here, inline; the
// general reader takes everything else.
static bool read_piece(const char* text, std::size_t n, float* out, std::size_t& count)
{
    const char *p = text, *end = text + n, *stop;
    std::size_t k = 0; // stays local: count shares a cache line with other pieces'
    for (;;) {
        while (p < end && (*p == ' ' || unsigned(*p - '\t') <= '\r' - '\t'))
            p++;
        if ((end - p >= 16 && read_short(p, out[k], stop)) ||
            (p < end && read_plain(p, end, out[k], stop))) {
            k++;
            p = stop + (stop < end && *stop == ',');
            continue;
        }
        value_read r = read_value(p, std::size_t(end - p));
        p += r.used;
        if (r.status != 1) {
            count = k;
            return r.status == 0 || p < end;
        }
        out[k++] = r.value;
    }
}

// The values of one block, piece by piece, until they are stored.
struct block_values {
    // Room for every value the block could hold, most of it never reached; left uninitialized,
    // so that only the pages the values reach are ever touched.
    block<float> values;
    std::size_t room_held = 0;
    std::vector<std::size_t> room, count, at;
    std::size_t pieces = 0;
    bool ended = false;

    // Takes the room in store for every piece; then each can be copied on its own.
    void place(value_store& store)
    {
        at.assign(pieces, 0);
        for (std::size_t j = 0; j < pieces; j++) {
            at[j] = store.count;
            store.grow(count[j]);
        }
    }
    void copy(std::size_t j, value_store& store) const
    {
        store.put(at[j], values.get() + room[j], count[j]);
    }
    void store_in(value_store& store)
    {
        place(store);
        for (std::size_t j = 0; j < pieces; j++)
            copy(j, store);
        pieces = 0;
    }
};

// Reads text[0..n), which ends at white space or at the end of the input, into out, while
// the values of the block before go into store and io runs. A long block is split at white
// space (no number spans it) into pieces, several per worker, that the workers take in turn.
template <class F>
static void read_block(const char* text, std::size_t n, block_values& out, block_values& before,
                       value_store& store, const F& io)
{
    unsigned lanes = workers > 1 ? workers - 1 : 1;
    std::size_t pieces = n / std::max<std::size_t>(1, text_split_bytes);
    pieces = workers > 1 ? std::max<std::size_t>(1, std::min<std::size_t>(pieces, 4 * lanes)) : 1;
    std::vector<std::size_t> start(pieces + 1);
    start[pieces] = n;
    for (std::size_t j = 1; j < pieces; j++) {
        std::size_t at = std::max(start[j - 1], n / pieces * j);
        while (at < n && !splits(text[at]))
            at++;
        start[j] = at;
    }
    out.pieces = pieces;
    out.room.assign(pieces + 1, 0);
    out.count.assign(pieces, 0);
    for (std::size_t j = 0; j < pieces; j++)
        out.room[j + 1] = out.room[j] + most_values(start[j + 1] - start[j]);
    if (out.room_held < out.room[pieces]) { // what it held is stored: nothing to keep
        out.values.reset();
        out.room_held = 0;
        // Small pages here: each piece reaches only the start of its room.
        out.values.reset(static_cast<float*>(std::malloc(out.room[pieces] * sizeof(float))));
        if (!out.values)
            throw std::bad_alloc();
        out.room_held = out.room[pieces];
    }
    std::vector<char> ended(pieces);
    auto piece = [&](std::size_t j) {
        ended[j] = read_piece(text + start[j], start[j + 1] - start[j],
                              out.values.get() + out.room[j], out.count[j]);
    };
    if (pieces == 1) {
        piece(0);
        before.store_in(store);
        io();
    } else { // task 0 reads on, then come the pieces, then the copies of the block before
        before.place(store);
        std::size_t copies = before.pieces;
        run_parallel(1 + pieces + copies, std::min<std::size_t>(lanes, pieces) + 1,
                     [&](std::size_t j) {
                         if (j == 0)
                             io();
                         else if (j <= pieces)
                             piece(j - 1);
                         else
                             before.copy(j - 1 - pieces, store);
                     });
        before.pieces = 0;
    }
    out.ended = false;
    for (std::size_t j = 0; j < pieces && !out.ended; j++)
        if (ended[j]) {
            out.ended = true;
            out.pieces = j + 1;
        }
}

// Reads text[0..n), which holds no white space to split at, one value at a time while each
// read is decided inside it. Returns the bytes taken; sets ended when the list ended.
static std::size_t read_decided(const char* text, std::size_t n, value_store& store, bool& ended)
{
    std::size_t at = 0;
    while (at < n) {
        value_read r = read_value(text + at, n - at);
        if (r.used >= n - at) // it looked at the last byte: more text could change it
            break;
        at += r.used;
        if (r.status != 1) {
            ended = true;
            break;
        }
        store.append(&r.value, 1);
    }
    return at;
}

static const std::size_t first_block = std::size_t(64) << 10;

fault input_file(const source& in)
{
    polylist.clear();
    polycount = 0;
    value_store store;
    bool at_end = false, failed = false;
    {
        // The first block is small, so that a short input costs little; each block after it
        // doubles, up to the full size.
        text_buffer buf, next;
        buf.grow(std::max<std::size_t>(16, std::min(text_block_bytes, first_block)), 0);
        std::size_t have = 0;
        auto fill = [&](text_buffer& b, std::size_t& h) {
            while (h < b.size() && !at_end && !failed) {
                long got = in(b.data() + h, b.size() - h);
                failed = got < 0;
                at_end = got == 0;
                h += got > 0 ? std::size_t(got) : 0;
            }
        };
        fill(buf, have);
        // While the workers read one block and store the values of the one before, one task
        // reads in the next.
        block_values now, before;
        bool ended = false;
        while (!failed && !ended) {
            // Up to the last white space, which starts the next block; all of it at the end.
            std::size_t cut = have;
            if (!at_end)
                for (cut = have - 1; cut > 0 && !splits(buf.data()[cut]);)
                    cut--;
            if (cut > 0 || at_end) {
                bool last = at_end;
                std::size_t next_have = have - cut;
                next.grow(std::max(buf.size(), std::min(buf.size() * 2, text_block_bytes)), 0);
                std::memcpy(next.data(), buf.data() + cut, next_have);
                read_block(buf.data(), cut, now, before, store, [&] { fill(next, next_have); });
                std::swap(now, before);
                std::swap(buf, next);
                have = next_have;
                ended = before.ended || last;
            } else {
                before.store_in(store);
                cut = read_decided(buf.data(), have, store, ended);
                if (cut == 0 && !ended) // one token fills the buffer: make room for more
                    buf.grow(buf.size() * 2, have);
                std::memmove(buf.data(), buf.data() + cut, have - cut);
                have -= cut;
                fill(buf, have);
            }
        }
        before.store_in(store);
        // Once the list has ended nothing more is read: what follows is ignored, and an input
        // that never ends (a pipe, a terminal) need not end.
    }
    if (failed || store.count < 9) {
        polylist.clear();
        return failed ? fault::no_input : fault::format;
    }
    polycount = long(store.count / 9);
    polylist.resize(std::size_t(polycount)); // a last polygon cut short is dropped
    return fault::none;
}

// Writes polygon a at p (at most most_polygon_bytes characters) and returns the end.
static const std::size_t most_polygon_bytes = 9 * 42 + 15;
static char* put_polygon(char* p, const polygon& a)
{
    const vector* v[3] = {&a.u, &a.v, &a.w};
    for (const vector* x : v) {
        p = put_number(p, x->x);
        *p++ = ',';
        *p++ = ' ';
        p = put_number(p, x->y);
        *p++ = ',';
        *p++ = ' ';
        p = put_number(p, x->z);
        *p++ = '\n';
    }
    return p;
}

// The text of polylist[a .. b) into buf, which grows as needed; gives its length.
static std::size_t format_polygons(long a, long b, std::vector<char>& buf)
{
    std::size_t len = 0;
    for (long i = a; i < b; i++) {
        if (buf.size() - len < most_polygon_bytes)
            buf.resize(std::max(2 * buf.size(), len + most_polygon_bytes));
        len = std::size_t(put_polygon(buf.data() + len, polylist[std::size_t(i)]) - buf.data());
    }
    return len;
}

fault output_file(const sink& out)
{
    const long per_chunk = std::max(1L, text_chunk_polygons);
    long chunks = (polycount + per_chunk - 1) / per_chunk;
    std::vector<char> one;
    if (chunks < 2 || workers < 2) { // on this thread alone
        for (long c = 0; c < chunks; c++) {
            std::size_t len =
                format_polygons(c * per_chunk, std::min(polycount, (c + 1) * per_chunk), one);
            if (!out(one.data(), len))
                return fault::write;
        }
        return fault::none;
    }
    // Rounds of chunks formatted on the other workers, while this thread hands the round
    // before to out, in order.
    unsigned lanes = unsigned(std::min<long>(chunks, workers - 1));
    std::vector<std::vector<char>> bufs[2] = {std::vector<std::vector<char>>(lanes),
                                              std::vector<std::vector<char>>(lanes)};
    std::vector<std::size_t> lens[2] = {std::vector<std::size_t>(lanes),
                                        std::vector<std::size_t>(lanes)};
    unsigned before = 0; // chunks formatted in the round before
    bool written = true;
    auto write_before = [&](int set) {
        for (unsigned j = 0; j < before && written; j++)
            written = out(bufs[set][j].data(), lens[set][j]);
    };
    for (long first = 0, round = 0; first < chunks; first += lanes, round++) {
        int set = int(round % 2);
        unsigned k = unsigned(std::min<long>(lanes, chunks - first));
        run_parallel(k + 1, k + 1, [&](std::size_t j) {
            if (j == 0) {
                write_before(1 - set);
                return;
            }
            long a = (first + j - 1) * per_chunk;
            lens[set][j - 1] =
                format_polygons(a, std::min(polycount, a + per_chunk), bufs[set][j - 1]);
        });
        if (!written)
            return fault::write;
        before = k;
        if (first + lanes >= chunks)
            write_before(set);
    }
    return written ? fault::none : fault::write;
}
