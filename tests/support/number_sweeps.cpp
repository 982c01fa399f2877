#include "support/number_sweeps.h"

#include "core/decimal.h"
#include "core/number_read.h"
#include "core/number_runs.h"
#include "core/number_write.h"
#include "core/text_format.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace polywind {

namespace {

const float inf = INFINITY;

// every rounding mode and use all digits, so they get the text cut to eighteen significant
// digits, and the range rules are decided with round-toward-zero doubles (2^-149, 2^127 and
// 2^128 are doubles, so those comparisons are exact).
float reference(const std::string& digits, long exponent, bool neg)
{
    std::string d = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    exponent += long(d.size()) - long(std::min<std::size_t>(d.size(), 18));
    d.resize(std::min<std::size_t>(d.size(), 18));
    std::string t = "0." + d + "e" + std::to_string(exponent + long(d.size()));
    float r;
    int mode = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    double z = std::strtod(t.c_str(), nullptr);
    if (z >= 0x1p128)
        r = inf;
    else if (z >= 0x1p127)
        r = std::strtof(t.c_str(), nullptr);
    else if (z < 0x1p-149)
        r = 0;
    else {
        std::fesetround(FE_TONEAREST);
        r = std::strtof(t.c_str(), nullptr);
    }
    std::fesetround(mode);
    return neg ? -r : r;
}

// A text for the number 0.digits * 10^(exponent + digits.size()), written one of several ways.
std::string spell(const std::string& digits, long exponent, bool neg, std::mt19937_64& rng)
{
    std::string s = neg ? "-" : (rng() % 4 == 0 ? "+" : "");
    std::size_t n = digits.size();
    int form = int(rng() % 4);
    if (form == 0) { // d.ddd e x
        s += digits.substr(0, 1) + "." + digits.substr(1) + "e" +
             std::to_string(exponent + long(n) - 1);
    } else if (form == 1) { // ddd e x, maybe leading zeros
        s += std::string(rng() % 3, '0') + digits + "E" + std::to_string(exponent);
    } else if (form == 2) { // .ddd e x
        s += "." + digits + "e" + (exponent + long(n) >= 0 ? "+" : "") +
             std::to_string(exponent + long(n));
    } else {                             // plain, when the point falls near the digits
        long point = exponent + long(n); // digits before the point
        if (point <= 0 && point > -40)
            s += "0." + std::string(std::size_t(-point), '0') + digits;
        else if (point > 0 && point <= long(n))
            s += digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
        else
            s += digits + "e" + std::to_string(exponent);
    }
    return s;
}

// Whether digits * 10^exponent, spelled in one of the ways the reader takes, reads as the
// exact conversion gives it, the whole text taken.
bool reads_exactly(const std::string& digits, long exponent, bool neg, std::mt19937_64& rng)
{
    std::string text = spell(digits, exponent, neg, rng);
    value_read r = read_value(text.data(), text.size());
    float want = reference(digits, exponent, neg);
    bool ok = r.status == 1 && r.used == text.size() && same_bits(r.value, want);
    EXPECT_TRUE(ok) << text << " read " << std::hexfloat << r.value << " not " << want;
    return ok;
}

// Decimal texts at float rounding boundaries: the exact midpoint between two neighbouring
// floats (or the edges 2^-149, 2^127, 2^128), cut or nudged at various digits.
long boundary_texts(long count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    long failures = 0;
    for (long k = 0; k < count && failures < 20; k++) {
        std::uint32_t bits = std::uint32_t(rng()) & 0x7fffffff;
        if (bits >= 0x7f800000)
            bits = 0x7f7fffff;
        int pick = int(rng() % 16);
        if (pick == 0)
            bits = std::uint32_t(rng() % 4); // the subnormal edge
        else if (pick == 1)
            bits = 0x7f7fffff - std::uint32_t(rng() % 4); // the top
        else if (pick == 2)
            bits = 0x7f000000 - std::uint32_t(rng() % 4); // 2^127
        double lo = from_bits(bits), hi = bits == 0x7f7fffff ? 0x1p128 : from_bits(bits + 1);
        double mid = lo / 2 + hi / 2; // exact: the midpoint has one bit more than a float
        if (rng() % 8 == 0)
            mid = hi; // a float itself (or 2^128)
        char buf[1100];
        std::snprintf(buf, sizeof buf, "%.1000e", mid); // exact: every digit of the double
        std::string digits;
        const char* p = buf;
        for (; *p != 'e'; p++)
            if (*p != '.')
                digits += *p;
        long exponent = std::strtol(p + 1, nullptr, 10) - long(digits.size()) + 1;
        while (digits.size() > 1 && digits.back() == '0') {
            digits.pop_back();
            exponent++;
        }
        int cut = 6 + int(rng() % 20);
        if (int(digits.size()) > cut) {
            exponent += long(digits.size()) - cut;
            digits.resize(std::size_t(cut));
        }
        int nudge = int(rng() % 3); // 0: as it is, 1: one unit of the last digit up, 2: down
        std::string nd = digits;
        if (nudge == 1) {
            int i = int(nd.size()) - 1;
            while (i >= 0 && nd[std::size_t(i)] == '9')
                nd[std::size_t(i--)] = '0';
            if (i >= 0) {
                nd[std::size_t(i)]++;
            } else { // 999 became 000: it is 1000, one digit fewer here
                nd[0] = '1';
                exponent++;
            }
        } else if (nudge == 2 && nd.find_first_not_of('0') != std::string::npos) {
            int i = int(nd.size()) - 1;
            while (nd[std::size_t(i)] == '0')
                nd[std::size_t(i--)] = '9';
            nd[std::size_t(i)]--;
        }
        if (rng() % 4 == 0) // digits past the eighteenth move only the point
            nd += std::string(1 + rng() % 5, char('0' + rng() % 10));
        bool neg = rng() % 2;
        failures += !reads_exactly(nd, exponent, neg, rng);
    }
    return failures;
}

// The written form made another way: glibc's "%.6f" of the double is exact and rounds half
// even; past eighteen digits its "%.17e" gives the eighteen rounded digits.
std::string reference_text(float v)
{
    if (std::isinf(v))
        return v > 0 ? "+INF" : "-INF";
    if (std::isnan(v))
        return std::signbit(v) ? "-NAN" : "+NAN";
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.6f", double(v));
    std::string s = buf;
    std::size_t point = s.find('.'), sign = std::signbit(v) ? 1 : 0;
    std::size_t whole = point - sign;
    if (whole <= 18)
        return s;
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(double(v)));
    std::string e = buf;
    std::string digits = e.substr(0, 1) + e.substr(2, 17);
    long count = std::strtol(e.c_str() + e.find('e') + 1, nullptr, 10) + 1;
    std::string r = std::string(sign, '-') + digits + std::string(std::size_t(count) - 18, '0');
    return r + "." + std::string(count >= 35 ? std::size_t(40 - count) : 6, '0');
}

} // namespace

long check_boundary_texts(long count, std::uint64_t seed)
{
    return boundary_texts(count, seed);
}

long check_random_texts(long count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    long failures = 0;
    for (long k = 0; k < count && failures < 20; k++) {
        std::string digits(1 + rng() % 24, '0');
        for (char& c : digits)
            c = char('0' + rng() % 10);
        if (digits[0] == '0')
            digits[0] = '1';
        long exponent = long(rng() % 100) - 70 - long(digits.size());
        bool neg = rng() % 2;
        failures += !reads_exactly(digits, exponent, neg, rng);
    }
    return failures;
}

long check_patterns(std::uint64_t first, std::uint64_t last, std::uint64_t step)
{
    long failures = 0;
    for (std::uint64_t b = first; b <= last && failures < 20; b += step) {
        float v = from_bits(std::uint32_t(b));
        std::string got = text_of(v), want = reference_text(v);
        EXPECT_EQ(got, want) << std::hex << b;
        failures += got != want;
    }
    return failures;
}

long check_read_back(long count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    long failures = 0;
    for (long k = 0; k < count && failures < 20; k++) {
        std::uint32_t b = std::uint32_t(rng());
        float v = from_bits(b);
        float a = std::fabs(v);
        if (!(a >= 16 && a < 0x1p127f) && !std::isinf(v) && !std::isnan(v))
            continue;
        std::string t = text_of(v);
        value_read r = read_value(t.data(), t.size());
        bool ok = r.status == 1 && r.used == t.size() &&
                  (std::isnan(v) ? std::isnan(r.value) && std::signbit(r.value) == std::signbit(v)
                                 : same_bits(r.value, v));
        EXPECT_TRUE(ok) << std::hexfloat << v << " " << t;
        failures += !ok;
    }
    return failures;
}

// ---- runs of common numbers --------------------------------------------------------------

namespace {

struct piece_read {
    std::vector<float> values;
    bool ended;
};

// What a piece must give: read_value alone, one value after another.
piece_read read_alone(const char* text, std::size_t n)
{
    piece_read r{{}, false};
    const char *p = text, *end = text + n;
    for (;;) {
        value_read v = read_value(p, std::size_t(end - p));
        p += v.used;
        if (v.status != 1) {
            r.ended = v.status == 0 || p < end;
            return r;
        }
        r.values.push_back(v.value);
    }
}

// The text format's read_piece, with the runs read by isa, or as the program reads them.
piece_read read_as_piece(const char* text, std::size_t n, const run_isa* isa)
{
    piece_read r{std::vector<float>(n + 1), false};
    std::size_t count = 0;
    r.ended = isa ? read_piece_with(*isa, text, n, r.values.data(), count)
                  : read_piece(text, n, r.values.data(), count);
    r.values.resize(count);
    return r;
}

// The text in pages of its own, its first byte behind an unreadable page or its last byte in
// front of one.
struct fenced {
    char* map = nullptr;
    std::size_t size = 0;
    char* text = nullptr;
    fenced(const std::string& t, bool at_start)
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        size = (t.size() + page - 1) / page * page + 2 * page;
        void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw std::bad_alloc();
        map = static_cast<char*>(m);
        mprotect(map, page, PROT_NONE);
        mprotect(map + size - page, page, PROT_NONE);
        text = at_start ? map + page : map + size - page - t.size();
        if (!t.empty())
            std::memcpy(text, t.data(), t.size());
    }
    ~fenced() { munmap(map, size); }
};

} // namespace

bool runs_agree(const std::string& text)
{
    bool ok = true;
    for (bool at_start : {false, true}) {
        fenced f(text, at_start);
        piece_read want = read_alone(f.text, text.size());
        const run_isa isas[] = {run_isa::bytes, run_isa::sse2, run_isa::avx2, run_isa::avx512};
        for (int i = -1; i < 4; i++) { // -1: the runs the program takes
            const run_isa* isa = i < 0 ? nullptr : &isas[i];
            if (isa && !run_isa_present(*isa))
                continue;
            piece_read got = read_as_piece(f.text, text.size(), isa);
            std::size_t same = 0;
            while (same < got.values.size() && same < want.values.size() &&
                   same_bits(got.values[same], want.values[same]))
                same++;
            bool agree = got.ended == want.ended && got.values.size() == want.values.size() &&
                         same == want.values.size();
            EXPECT_TRUE(agree) << "isa " << i << ": " << got.values.size() << " values, "
                               << want.values.size() << " wanted, the same up to " << same
                               << ", ended " << got.ended << " " << want.ended << " in "
                               << show(text.substr(0, 300));
            ok &= agree;
        }
    }
    return ok;
}

namespace {

// A number in one of the forms the runs read and the forms they hand over.
std::string run_token(std::mt19937_64& rng, bool six)
{
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += char('0' + rng() % 10);
        return s;
    };
    std::string s = rng() % 3 == 0 ? "-" : rng() % 8 == 0 ? "+" : "";
    int kind = int(rng() % 100);
    if (six && kind < 90)
        return s + digits(1 + int(rng() % 3)) + "." + digits(6);
    char buf[80];
    if (kind < 40)
        s += digits(1 + int(rng() % 9)) + "." + digits(1 + int(rng() % 9));
    else if (kind < 52)
        s += digits(1 + int(rng() % 10)); // no point; from 2^24 up odd ones are midpoints
    else if (kind < 56)
        s += "." + digits(1 + int(rng() % 9));
    else if (kind < 59)
        s += digits(1 + int(rng() % 5)) + ".";
    else if (kind < 62)
        s += digits(1 + int(rng() % 20)) + "." + digits(int(rng() % 20)); // long ones
    else if (kind < 64)
        s += digits(2) + "." + digits(2) + "." + digits(2); // a second point
    else if (kind < 66)
        s += digits(2) + (rng() % 2 ? "-" : "+") + digits(2); // a sign inside
    else if (kind < 68)
        s += digits(2) + (rng() % 2 ? "e" : "E") + digits(2);
    else if (kind < 69)
        s += rng() % 2 ? "INF" : "NAN";
    else if (kind < 70)
        ; // a sign alone, or nothing
    else if (kind < 71)
        s += ".";
    else if (kind < 73)
        s += digits(2) + "\r" + digits(2);
    else if (kind < 75)
        s += "0.000000";
    else if (kind < 80) { // eight digits near a midpoint of two floats
        float f = std::uniform_real_distribution<float>(-100, 100)(rng);
        double mid = double(f) + (double(std::nextafter(f, 1e9f)) - double(f)) / 2;
        std::snprintf(buf, sizeof buf, "%.*f", int(rng() % 9), mid);
        s = buf;
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", int(rng() % 9),
                      double(std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng)));
        s = buf;
    }
    return s;
}

std::string run_separator(std::mt19937_64& rng, bool six)
{
    static const char* const common[] = {", ", ",",    " ",    "\n",    "\r\n", "\t", ",\r\n",
                                         "  ", ", \n", "\n\n", " \r\n", "\v",   "\f"};
    static const char* const odd[] = {"\r",  ",,",  " ,", "\r\r\n", "x",    "\x1a", ";",
                                      ",\r", "\r,", "e",  "E",      "\xff", "\x80", "-"};
    if (rng() % (six ? 400 : 40) == 0) {
        std::size_t i = rng() % 15;
        return i == 14 ? std::string(1, '\0') : std::string(odd[i]);
    }
    if (six)
        return rng() % 3 == 2 ? "\n" : ", ";
    return common[rng() % 13];
}

} // namespace

long check_run_texts(long count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    long failures = 0;
    for (long k = 0; k < count && failures < 20; k++) {
        bool six = rng() % 2;
        std::string t(rng() % 4 == 0 ? rng() % 70 : 0, ' ');
        long values = 5 + long(rng() % (k % 16 == 0 ? 2000 : 100));
        for (long i = 0; i < values; i++)
            t += run_token(rng, six) + run_separator(rng, six);
        if (rng() % 2)
            t.resize(rng() % (t.size() + 1));
        failures += !runs_agree(t);
    }
    return failures;
}

long check_scaled_down(std::uint64_t first, std::uint64_t last)
{
    static const double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    long failures = 0;
    for (int k = 0; k <= 8; k++)
        for (std::uint64_t d = first; d < last && failures < 20; d++) {
            double x = double(d) / pow10[k]; // correctly rounded, then checked for a midpoint
            std::uint64_t b;
            std::memcpy(&b, &x, 8);
            float want = (b & 0x1fffffff) != 0x10000000 ? float(x) : d ? exact_decimal(d, -k) : 0;
            float got = decimal_float(d, -k);
            if (!same_bits(got, want)) {
                ADD_FAILURE() << d << "e-" << k << " read " << std::hexfloat << got << " not "
                              << want;
                failures++;
            }
        }
    return failures;
}

} // namespace polywind
