// Runs of common numbers, 64 bytes at a time, on the widest vectors the processor has.

// The vector instructions of x86-64 are chosen here and only here; a build with
// POLYWIND_NO_SIMD reads every number through read_common, byte by byte, with the same result.
#if defined(__x86_64__) && !defined(POLYWIND_NO_SIMD)
#define POLYWIND_RUN_SIMD 1
#include <cpuid.h>
#include <immintrin.h>
#define RUN_AVX2 "avx2,bmi,bmi2,lzcnt,popcnt"
#define RUN_AVX512 "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt"
#else
#define POLYWIND_RUN_SIMD 0
#endif

#include "core/number_runs.h"

#include "core/decimal.h"
#include "core/number_read.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace polywind {

// A run is the 64 bytes at p. Its masks give each number in it (a run of digits, points and
// signs) and where the reading must stop; the numbers before that are read one after the
// other, without one's end waiting for the one before. The next run starts at the first
// number not read, so that the numbers never cross a run's end.

namespace {

using number_detail::read_plain;
using number_detail::scale;

// Bits of the 64 bytes at p, bit i for p[i]: digits, points, signs, minus signs; bytes that
// are neither number bytes nor white space (a comma is one); and bytes that may stand
// directly behind a number: white space or a comma, but no carriage return without a line
// feed behind it (the number would go on over the carriage return).
struct run_masks {
    std::uint64_t digit, point, sign, minus, other, fine_behind;
};

// The masks a byte at a time: where the vectors are not there, and to check them by.
run_masks classify_bytes(const char* p)
{
    run_masks m{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 64; i++) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        bool digit = unsigned(c - '0') <= 9, point = c == '.', sign = c == '+' || c == '-';
        bool ws = c == ' ' || unsigned(c - '\t') <= '\r' - '\t';
        bool lone_cr = c == '\r' && p[i + 1] != '\n';
        std::uint64_t bit = std::uint64_t(1) << i;
        m.digit |= digit ? bit : 0;
        m.point |= point ? bit : 0;
        m.sign |= sign ? bit : 0;
        m.minus |= c == '-' ? bit : 0;
        m.other |= !digit && !point && !sign && !ws ? bit : 0;
        m.fine_behind |= (ws || c == ',') && !lone_cr ? bit : 0;
    }
    return m;
}

// The value of the digits that fill w up to its top byte, zero bytes below them (up to
// eight digits, the first one lowest): pairs, then fours, then all eight.
std::uint32_t top_digits_value(std::uint64_t w)
{
    w = ((w & 0x0f0f0f0f0f0f0f0f) * 2561) >> 8;
    w = ((w & 0x00ff00ff00ff00ff) * 6553601) >> 16;
    return std::uint32_t(((w & 0x0000ffff0000ffff) * 42949672960001) >> 32);
}

// The number whose digits start at t, with its first point (or the byte behind it) at
// t + k1 and its last byte at t + k1 + k2, signed when t[-1] is its sign: read as read_plain
// reads it from its start, true when that ends behind it. The masks have found it a run of
// digits with one point at most and a sign in front at most.
[[gnu::noinline]] bool read_token(const char* t, int k1, int k2, bool signed_, const char* end,
                                  float& value)
{
    if (k1 >= 1 && k1 <= 8 && k2 >= 1 && k2 <= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, t, 8);
        std::memcpy(&b, t + k1 + 1, 8);
        std::uint64_t d = std::uint64_t(top_digits_value(a << (64 - 8 * k1))) * scale[k2] +
                          top_digits_value(b << (64 - 8 * k2));
        float v = decimal_float(d, -k2);
        value = signed_ && t[-1] == '-' ? -v : v;
        return true;
    }
    const char* stop;
    return read_plain(t - signed_, end, value, stop) && stop == t + k1 + k2 + 1;
}

// What the masks of a run give: each number's last byte and the first of its digits (behind
// its sign), where its digits end (at its point, or behind it), the numbers with a minus
// (their last byte), and which bytes are signs, each bit one byte further on.
struct run_numbers {
    std::uint64_t ends, firsts, landing, negative, sign_behind;
};

// The numbers of a run the general way, one at a time: read_run's loop for any run.
[[gnu::always_inline]] inline std::size_t read_numbers(const char* p, const char* end,
                                                       run_numbers r, float* out, const char*& stop)
{
    static constexpr double signed_inv10[] = {1e0,  -1e0,  1e-1, -1e-1, 1e-2, -1e-2,
                                              1e-3, -1e-3, 1e-4, -1e-4, 1e-5, -1e-5,
                                              1e-6, -1e-6, 1e-7, -1e-7, 1e-8, -1e-8};
    float* o = out;
    while (r.ends) {
        int s = __builtin_ctzll(r.firsts), pt = __builtin_ctzll(r.landing);
        int e = __builtin_ctzll(r.ends);
        r.firsts &= r.firsts - 1;
        r.landing &= r.landing - 1;
        r.ends &= r.ends - 1;
        int neg = int(r.negative >> e) & 1;
        int k1 = pt - s, k2 = e - pt; // k2 = -1: no point
        int decimals = k2 < 0 ? 0 : k2;
        if (k1 >= 1 && k2 != 0 && k1 + decimals <= 8) [[likely]] {
            // Up to eight digits in one word, the point left out: the whole part moved up
            // behind the decimals' place, the decimals above it.
            std::uint64_t a, b;
            std::memcpy(&a, p + s, 8);
            std::memcpy(&b, p + pt + 1, 8);
            std::uint64_t w =
                ((a << (64 - 8 * k1)) >> (8 * decimals)) | (k2 > 0 ? b << (64 - 8 * k2) : 0);
            double x = double(std::int64_t(top_digits_value(w))) * signed_inv10[2 * decimals + neg];
            std::uint64_t xb;
            std::memcpy(&xb, &x, 8);
            if (!near_midpoint(xb)) [[likely]] {
                *o++ = float(x);
                continue;
            }
        }
        bool signed_ = (r.sign_behind >> s) & 1;
        if (!read_token(p + s, k1, k2, signed_, end, *o)) {
            stop = p + s - signed_; // read_value takes it
            return std::size_t(o - out);
        }
        o++;
    }
    stop = nullptr;
    return std::size_t(o - out);
}

// A run in which every number has six decimals behind its point and one or two digits in
// front of it (the writer's own form): each read from the eight bytes up to its end. (No
// value with six decimals and eight digits comes near a float midpoint, but the check is
// kept.)
[[gnu::always_inline]] inline std::size_t read_sixes(const char* p, std::uint64_t ends,
                                                     std::uint64_t digit, std::uint64_t negative,
                                                     float* out)
{
    const std::uint64_t two = digit << 8; // the byte eight before a number's last is a digit
    static constexpr double signed_down[] = {1e-6, -1e-6};
    float* o = out;
    while (ends) {
        int e = __builtin_ctzll(ends);
        ends &= ends - 1;
        std::uint64_t y, x;
        std::memcpy(&y, p + e - 7, 8); // the last whole digit, the point, the decimals
        std::memcpy(&x, p + e - 8, 8); // the byte in front, a digit or not
        std::uint64_t keep = 0xff00 | (0xff & (0 - ((two >> e) & 1)));
        std::uint64_t d = top_digits_value((y & 0xffffffffffff0000) | (x & keep));
        int neg = int(negative >> e) & 1;
        double v = double(std::int64_t(d)) * signed_down[neg];
        std::uint64_t vb;
        std::memcpy(&vb, &v, 8);
        if (near_midpoint(vb)) [[unlikely]] {
            float f = decimal_float(d, -6);
            *o++ = neg ? -f : f;
        } else {
            *o++ = float(v);
        }
    }
    return std::size_t(o - out);
}

// The numbers of one run at p, as read_runs reads them; next where the reading goes on.
template <class Isa>
inline std::size_t read_run(const typename Isa::consts& c, const char* p, const char* end,
                            float* out, const char*& next)
{
    const run_masks m = Isa::classify(c, p);
    const std::uint64_t top = std::uint64_t(1) << 63;
    const std::uint64_t num = m.digit | m.point | m.sign;
    // Each number's first byte, and its last where a byte of the run stands behind it.
    const std::uint64_t starts = num & ~(num << 1);
    std::uint64_t ends = num & ~(num >> 1) & ~top;
    const std::uint64_t behind = ends << 1;
    // The digits of each number (behind its sign) from the first up to its first point, or
    // the byte behind it: where the carry of the sum lands.
    const std::uint64_t body = m.digit | m.point;
    const std::uint64_t firsts = body & ~(body << 1);
    const std::uint64_t landing = (m.digit + firsts) & ~m.digit;
    // The reading stops at the first byte that is no white space, but for a comma directly
    // behind a number; at a byte behind one that ends it otherwise; at a sign inside a number
    // or alone, and at a second point (where read_plain stops or fails).
    const std::uint64_t bad = (m.other & ~behind) | (behind & ~m.fine_behind) |
                              (m.sign & (~starts | ends)) | (m.point & ~landing);
    const std::uint64_t first_bad = bad & (0 - bad);
    ends &= (first_bad - 1) >> 1; // the numbers with their byte behind before it
    // Going on at the first number not read, or the first bad byte, or behind the run. With
    // nothing bad that is where the number at the top starts: found without the rest.
    const std::uint64_t done = ends ? (std::uint64_t(2) << (63 - __builtin_clzll(ends))) - 1 : 0;
    if (first_bad == 0) [[likely]]
        next = p + (~num ? 64 - __builtin_clzll(~num) : 0);
    else {
        const std::uint64_t on = (starts & ~done) | first_bad;
        next = p + __builtin_ctzll(on);
    }
    if (ends == 0)
        return 0;
    // The sign's carry runs through its number and lands behind it.
    const std::uint64_t negative = ((num + (m.minus & starts)) & ~num) >> 1;
    // (A number with no point lands behind it: one byte past done.)
    run_numbers r{ends, firsts & done, landing & ((done << 1) | 1), negative, m.sign << 1};
    if constexpr (Isa::batches) {
        // One count K of decimals for all (K = 0: no point at all), K <= 8.
        const std::uint64_t points = m.point & done;
        const int k = points ? __builtin_ctzll(ends) - __builtin_ctzll(points) : 0;
        if (points == 0 || (k >= 1 && k <= 8 && points == ends >> k)) {
            const char* stop;
            std::size_t n = Isa::read_batches(p, end, r, k, out, stop);
            if (stop)
                next = stop;
            return n;
        }
    } else {
        if ((m.point & done) == (ends >> 6) && (ends & 0x7f) == 0 &&
            ((ends >> 7) & ~m.digit) == 0 && (((m.digit & (m.digit << 1)) << 8) & ends) == 0)
            return read_sixes(p, ends, m.digit, negative, out);
    }
    const char* stop;
    std::size_t n = read_numbers(p, end, r, out, stop);
    if (stop)
        next = stop;
    return n;
}

template <class Isa> inline std::size_t runs(const char*& p, const char* end, float* out)
{
    const typename Isa::consts c = Isa::make();
    const char* q = p;
    std::size_t k = 0;
    while (std::size_t(end - q) >= run_reach) {
        const char* next;
        k += read_run<Isa>(c, q, end, out + k, next);
        if (next == q)
            break;
        q = next;
    }
    p = q;
    return k;
}

struct isa_bytes {
    static constexpr bool batches = false;
    struct consts {};
    static consts make() { return {}; }
    static run_masks classify(const consts&, const char* p) { return classify_bytes(p); }
};

[[gnu::flatten]] std::size_t runs_bytes(const char*& p, const char* end, float* out)
{
    return runs<isa_bytes>(p, end, out);
}

} // namespace

#if POLYWIND_RUN_SIMD
// GCC 12 takes the undefined vectors that the AVX-512 intrinsics start from for values that
// may be used uninitialized (its bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The masks sixteen bytes at a time. Bytes from lo to lo + n - 1 are those that, moved to the
// bottom of the signed range, lie below -128 + n.
run_masks classify_sse2(const char* p)
{
    run_masks m{0, 0, 0, 0, 0, 0};
#if defined(__clang__)
#pragma clang loop unroll(disable)
#else
#pragma GCC unroll 1
#endif
    for (int j = 0; j < 4; j++) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j + 1));
        auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        auto in = [&](char lo, int n) {
            return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - lo))),
                                  _mm_set1_epi8(char(-128 + n)));
        };
        __m128i digit = in('0', 10), point = eq('.'), minus = eq('-');
        __m128i sign = _mm_or_si128(eq('+'), minus);
        __m128i ws = _mm_or_si128(eq(' '), in('\t', 5));
        __m128i known = _mm_or_si128(_mm_or_si128(digit, point), _mm_or_si128(sign, ws));
        __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('\n')), eq('\r'));
        __m128i fine = _mm_andnot_si128(lone_cr, _mm_or_si128(ws, eq(',')));
        auto bits = [&](__m128i x) {
            return std::uint64_t(std::uint32_t(_mm_movemask_epi8(x))) << (16 * j);
        };
        m.digit |= bits(digit);
        m.point |= bits(point);
        m.sign |= bits(sign);
        m.minus |= bits(minus);
        m.other |= bits(known);
        m.fine_behind |= bits(fine);
    }
    m.other = ~m.other;
    return m;
}

// The byte values the masks of a run compare with, made once.
struct avx2_consts {
    __m256i digit_shift, digit_top, point, minus, plus, space, ws_shift, ws_top, comma, cr, lf;
};

[[gnu::target(RUN_AVX2)]] avx2_consts make_avx2_consts()
{
    avx2_consts c{_mm256_set1_epi8(char(0x80 - '0')),
                  _mm256_set1_epi8(char(-128 + 10)),
                  _mm256_set1_epi8('.'),
                  _mm256_set1_epi8('-'),
                  _mm256_set1_epi8('+'),
                  _mm256_set1_epi8(' '),
                  _mm256_set1_epi8(char(0x80 - '\t')),
                  _mm256_set1_epi8(char(-128 + 5)),
                  _mm256_set1_epi8(','),
                  _mm256_set1_epi8('\r'),
                  _mm256_set1_epi8('\n')};
    for (__m256i* x : {&c.digit_shift, &c.digit_top, &c.point, &c.minus, &c.plus, &c.space,
                       &c.ws_shift, &c.ws_top, &c.comma, &c.cr, &c.lf})
        asm("" : "+v"(*x));
    return c;
}

// Bytes from lo to lo + n - 1 are those that, moved to the bottom of the signed range, lie
// below -128 + n.
[[gnu::target(RUN_AVX2)]] run_masks classify_avx2(const avx2_consts& c, const char* p)
{
    run_masks m{0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 2; j++) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
        __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j + 1));
        __m256i digit = _mm256_cmpgt_epi8(c.digit_top, _mm256_add_epi8(v, c.digit_shift));
        __m256i point = _mm256_cmpeq_epi8(v, c.point), minus = _mm256_cmpeq_epi8(v, c.minus);
        __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(v, c.plus), minus);
        __m256i ws = _mm256_or_si256(_mm256_cmpeq_epi8(v, c.space),
                                     _mm256_cmpgt_epi8(c.ws_top, _mm256_add_epi8(v, c.ws_shift)));
        __m256i known = _mm256_or_si256(_mm256_or_si256(digit, point), _mm256_or_si256(sign, ws));
        __m256i lone_cr =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(v1, c.lf), _mm256_cmpeq_epi8(v, c.cr));
        __m256i fine =
            _mm256_andnot_si256(lone_cr, _mm256_or_si256(ws, _mm256_cmpeq_epi8(v, c.comma)));
        const int at = 32 * j;
        m.digit |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(digit))) << at;
        m.point |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(point))) << at;
        m.sign |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(sign))) << at;
        m.minus |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(minus))) << at;
        m.other |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(known))) << at;
        m.fine_behind |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(fine))) << at;
    }
    m.other = ~m.other;
    return m;
}

// The byte values the masks of a run compare with, made once.
struct avx512_consts {
    __m512i zero, ten, point, minus, plus, space, tab, five, comma, cr, lf;
};

[[gnu::target(RUN_AVX512)]] avx512_consts make_avx512_consts()
{
    avx512_consts c{_mm512_set1_epi8('0'),  _mm512_set1_epi8(10),  _mm512_set1_epi8('.'),
                    _mm512_set1_epi8('-'),  _mm512_set1_epi8('+'), _mm512_set1_epi8(' '),
                    _mm512_set1_epi8('\t'), _mm512_set1_epi8(5),   _mm512_set1_epi8(','),
                    _mm512_set1_epi8('\r'), _mm512_set1_epi8('\n')};
    // Opaque to the compiler, which would otherwise make each again in every run.
    for (__m512i* x : {&c.zero, &c.ten, &c.point, &c.minus, &c.plus, &c.space, &c.tab, &c.five,
                       &c.comma, &c.cr, &c.lf})
        asm("" : "+v"(*x));
    return c;
}

[[gnu::target(RUN_AVX512)]] run_masks classify_avx512(const avx512_consts& c, const char* p)
{
    const __m512i v = _mm512_loadu_si512(p), v1 = _mm512_loadu_si512(p + 1);
    std::uint64_t digit = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, c.zero), c.ten);
    std::uint64_t point = _mm512_cmpeq_epi8_mask(v, c.point);
    std::uint64_t minus = _mm512_cmpeq_epi8_mask(v, c.minus);
    std::uint64_t sign = _mm512_cmpeq_epi8_mask(v, c.plus) | minus;
    std::uint64_t ws = _mm512_cmpeq_epi8_mask(v, c.space) |
                       _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, c.tab), c.five);
    std::uint64_t lone_cr = _mm512_cmpeq_epi8_mask(v, c.cr) & ~_mm512_cmpeq_epi8_mask(v1, c.lf);
    return run_masks{digit,
                     point,
                     sign,
                     minus,
                     ~(digit | point | sign | ws),
                     (ws | _mm512_cmpeq_epi8_mask(v, c.comma)) & ~lone_cr};
}

// Byte i of a lane for a number with k decimals comes from its last byte's place + off:
// i - 7, one further down in front of the point.
constexpr std::uint64_t lane_offsets(int k)
{
    std::uint64_t off = 0;
    for (int i = 0; i < 8; i++)
        off |= std::uint64_t(std::uint8_t(i - 7 - (k > 0 && i < 8 - k ? 1 : 0))) << (8 * i);
    return off;
}
constexpr std::uint64_t lane_offset[9] = {lane_offsets(0), lane_offsets(1), lane_offsets(2),
                                          lane_offsets(3), lane_offsets(4), lane_offsets(5),
                                          lane_offsets(6), lane_offsets(7), lane_offsets(8)};

// The numbers of a run that all have k decimals (k = 0: no point), eight at a time: the
// digits of each gathered into a lane of eight bytes, the point left out and zeros in front,
// their values made together. A number with more than eight digits, or near a midpoint, is
// read again on its own.
[[gnu::target(RUN_AVX512)]] std::size_t batches_avx512(const char* p, const char* end,
                                                       const run_numbers& r, int k, float* out,
                                                       const char*& stop)
{
    const __m512i iota = _mm512_set_epi64(
        0x3f3e3d3c3b3a3938, 0x3736353433323130, 0x2f2e2d2c2b2a2928, 0x2726252423222120,
        0x1f1e1d1c1b1a1918, 0x1716151413121110, 0x0f0e0d0c0b0a0908, 0x0706050403020100);
    const __m512i spread = _mm512_set_epi64(
        0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
        0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0);
    const __m512i last = _mm512_maskz_compress_epi8(r.ends, iota);
    const __m512i first = _mm512_maskz_compress_epi8(r.firsts, iota);
    // From the first digit to the last more than eight (seven with no point) apart.
    const std::uint64_t too_long =
        _mm512_cmpgt_epu8_mask(_mm512_sub_epi8(last, first), _mm512_set1_epi8(char(k ? 8 : 7)));
    const std::uint64_t negs = _pext_u64(r.negative, r.ends);
    const int count = int(_mm_popcnt_u64(r.ends));
    const __m512i offs = _mm512_set1_epi64(std::int64_t(lane_offset[k]));
    const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 64);
    const __m512d down = _mm512_set1_pd(inv10[k]);
    for (int b = 0; b < count; b += 8) {
        const __m512i sel = _mm512_add_epi8(spread, _mm512_set1_epi8(char(b)));
        const __m512i at = _mm512_add_epi8(_mm512_permutexvar_epi8(sel, last), offs);
        const __mmask64 digits = _mm512_cmpge_epi8_mask(at, _mm512_permutexvar_epi8(sel, first));
        __m512i w = _mm512_maskz_permutex2var_epi8(digits, lo, at, hi);
        w = _mm512_and_si512(w, _mm512_set1_epi8(0x0f));
        const __m512i pairs = _mm512_maddubs_epi16(w, _mm512_set1_epi16(0x010a));
        const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
        const __m512i d = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                           _mm512_srli_epi64(fours, 32));
        __m512i x = _mm512_castpd_si512(_mm512_mul_pd(_mm512_cvtepu64_pd(d), down));
        x = _mm512_mask_xor_epi64(x, __mmask8(negs >> b), x,
                                  _mm512_set1_epi64(std::int64_t(0x8000000000000000)));
        const __m512i low = _mm512_and_si512(x, _mm512_set1_epi64(0x1fffffff));
        const __mmask8 near = _mm512_cmple_epu64_mask(
            _mm512_sub_epi64(low, _mm512_set1_epi64(0x10000000 - 16)), _mm512_set1_epi64(32));
        const __mmask8 lanes = count - b >= 8 ? 0xff : __mmask8((1u << (count - b)) - 1);
        _mm256_mask_storeu_ps(out + b, lanes, _mm512_cvtpd_ps(_mm512_castsi512_pd(x)));
        __mmask8 again = (near | __mmask8(too_long >> b)) & lanes;
        while (again)
            [[unlikely]]
            {
                const int j = __builtin_ctz(again);
                again &= again - 1;
                const std::uint64_t nth = std::uint64_t(1) << (b + j);
                const int e = int(_tzcnt_u64(_pdep_u64(nth, r.ends)));
                const int s = int(_tzcnt_u64(_pdep_u64(nth, r.firsts)));
                const int pt = int(_tzcnt_u64(_pdep_u64(nth, r.landing)));
                const bool signed_ = (r.sign_behind >> s) & 1;
                if (!read_token(p + s, pt - s, e - pt, signed_, end, out[b + j])) {
                    stop = p + s - signed_;
                    return std::size_t(b + j);
                }
            }
    }
    stop = nullptr;
    return std::size_t(count);
}

struct isa_sse2 {
    static constexpr bool batches = false;
    struct consts {};
    static consts make() { return {}; }
    static run_masks classify(const consts&, const char* p) { return classify_sse2(p); }
};
struct isa_avx2 {
    static constexpr bool batches = false;
    using consts = avx2_consts;
    [[gnu::target(RUN_AVX2)]] static consts make() { return make_avx2_consts(); }
    [[gnu::target(RUN_AVX2)]] static run_masks classify(const consts& c, const char* p)
    {
        return classify_avx2(c, p);
    }
};
struct isa_avx512 {
    static constexpr bool batches = true;
    using consts = avx512_consts;
    [[gnu::target(RUN_AVX512)]] static consts make() { return make_avx512_consts(); }
    [[gnu::target(RUN_AVX512)]] static run_masks classify(const consts& c, const char* p)
    {
        return classify_avx512(c, p);
    }
    [[gnu::target(RUN_AVX512)]] static std::size_t read_batches(const char* p, const char* end,
                                                                const run_numbers& r, int k,
                                                                float* out, const char*& stop)
    {
        return batches_avx512(p, end, r, k, out, stop);
    }
};

[[gnu::flatten]] std::size_t runs_sse2(const char*& p, const char* end, float* out)
{
    return runs<isa_sse2>(p, end, out);
}

[[gnu::target(RUN_AVX2), gnu::flatten]] std::size_t runs_avx2(const char*& p, const char* end,
                                                              float* out)
{
    return runs<isa_avx2>(p, end, out);
}

[[gnu::target(RUN_AVX512), gnu::flatten]] std::size_t runs_avx512(const char*& p, const char* end,
                                                                  float* out)
{
    return runs<isa_avx512>(p, end, out);
}

} // namespace
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

bool run_isa_present(run_isa isa)
{
#if POLYWIND_RUN_SIMD
    switch (isa) {
    case run_isa::bytes:
    case run_isa::sse2:
        return true;
    case run_isa::avx2: {
        // LZCNT (ABM): bit 5 of ECX in CPUID leaf 0x80000001, which not every compiler's
        // __builtin_cpu_supports knows.
        unsigned a, b, c, d;
        bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5));
        return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }
    case run_isa::avx512:
        return run_isa_present(run_isa::avx2) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2");
    }
    return false;
#else
    return isa == run_isa::bytes;
#endif
}

std::size_t read_runs_with(run_isa isa, const char*& p, const char* end, float* out)
{
#if POLYWIND_RUN_SIMD
    switch (isa) {
    case run_isa::bytes:
        break;
    case run_isa::sse2:
        return runs_sse2(p, end, out);
    case run_isa::avx2:
        return runs_avx2(p, end, out);
    case run_isa::avx512:
        return runs_avx512(p, end, out);
    }
#else
    (void)isa;
#endif
    return runs_bytes(p, end, out);
}

std::size_t read_runs(const char*& p, const char* end, float* out)
{
#if POLYWIND_RUN_SIMD
    static const run_isa best = run_isa_present(run_isa::avx512) ? run_isa::avx512
                                : run_isa_present(run_isa::avx2) ? run_isa::avx2
                                                                 : run_isa::sse2;
    return read_runs_with(best, p, end, out);
#else
    // A byte at a time the runs are slower than read_common: they are left to it.
    (void)p, (void)end, (void)out;
    return 0;
#endif
}

} // namespace polywind
