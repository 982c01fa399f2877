#include "number_sweeps.h"

#include "number_read.h"
#include "number_write.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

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
