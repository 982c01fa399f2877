#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#ifndef POLYWIND_LONG_TESTS
#define POLYWIND_LONG_TESTS 0
#endif

namespace {

const float inf = INFINITY;

std::string show(const std::string& s)
{
    std::string r;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            r += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        }
    }
    return r;
}

value_read read(const std::string& s)
{
    return read_value(s.data(), s.size());
}

// ---- reading one value -----------------------------------------------------------------

struct read_case {
    const char* text;
    int status;
    float value; // compared by bits when status is 1
    std::size_t used;
};

// The grammar of one value read: white space, sign, words, mantissa, exponent, the comma
// behind the number, carriage returns and Ctrl-Z; and how far each read goes.
const read_case grammar_cases[] = {
    {"1", 1, 1.0f, 1},
    {"  \t\n\v\f\r42", 1, 42.0f, 9},
    {"1.5,", 1, 1.5f, 4},     // the comma directly behind is taken
    {"1.5, 2", 1, 1.5f, 4},   // white space after the comma stays
    {"1.0 ,2.0", 1, 1.0f, 3}, // no white space skipped before the comma test
    {" ,2.0", 0, 0, 1},       // and then the comma is not a number
    {",,", 0, 0, 0},
    {"1,,", 1, 1.0f, 2}, // one comma only
    {"+5", 1, 5.0f, 2},
    {"-.5", 1, -0.5f, 3},
    {".5", 1, 0.5f, 2},
    {"5.", 1, 5.0f, 2},
    {"5.,", 1, 5.0f, 3},
    {".", 0, 0, 1}, // a point alone is taken and is no number
    {"-", 0, 0, 1},
    {"- 5", 0, 0, 1}, // the sign is taken, the blank ends it
    {"-.e5", 0, 0, 2},
    {"1.2.3", 1, 1.2f, 3}, // a second point ends the mantissa
    {".3", 1, 0.3f, 2},
    {"1e,2", 1, 1.0f, 3}, // the letter is taken without digits, then the comma
    {"1e+", 1, 1.0f, 3},
    {"1E-x", 1, 1.0f, 3},
    {"2e3", 1, 2000.0f, 3},
    {"2E+3", 1, 2000.0f, 4},
    {"25e-1", 1, 2.5f, 5},
    {"0x1A", 1, 0.0f, 1}, // hexadecimal is not read: 0, then x ends the list
    {"x", 0, 0, 0},
    {"1\r2", 1, 12.0f, 3}, // carriage returns vanish, even inside a number
    {"-\r.\r5\re\r1\r,", 1, -5.0f, 11},
    {"1\r,", 1, 1.0f, 3}, // the comma still stands directly behind
    {"1\r\n", 1, 1.0f, 2},
    {"\r\n\r", -1, 0, 3},
    {"", -1, 0, 0},
    {" \t\n ", -1, 0, 4},
    {"\x1a"
     "5",
     -1, 0, 0}, // Ctrl-Z ends the text
    {" \x1a 5", -1, 0, 1},
    {"12\x1a"
     "5",
     1, 12.0f, 2},
    {"12\x1a,", 1, 12.0f, 2}, // the comma behind the Ctrl-Z is past the end
    {"+\x1a", 0, 0, 1},
    {"1e\x1a"
     "5",
     1, 1.0f, 2},
    {"\x80"
     "1",
     0, 0, 0}, // bytes from 0x80 up are not white space
    {"+INF", 1, inf, 4},
    {"-INF,", 1, -inf, 5},
    {"+\rI\rN\rF\r,", 1, inf, 9},
    {"+INFINITY", 1, inf, 4}, // the word ends behind its third letter
    {"INF", 0, 0, 0},         // no sign, no word
    {"NAN", 0, 0, 0},
    {"+inf", 0, 0, 1},
    {"-nan", 0, 0, 1},
    {"+IN", 0, 0, 3}, // broken off: no number, the letters stay taken
    {"+INX", 0, 0, 3},
    {"-NA ", 0, 0, 3},
    {"+NIF", 0, 0, 2},
    {"-0", 1, -0.0f, 2},
    {"-0.0e5", 1, -0.0f, 6},
    {"+000", 1, 0.0f, 4},
    {"-0e999999999999999999999999999999", 1, -0.0f, 33},
    // The common number read from sixteen bytes, eight digits at a time, and where it hands
    // over: eight integer digits, eight decimals or more, the text's end inside the number.
    {"-5.747521, 11.645435", 1, -5.747521f, 10},
    {"12345678.5       ", 1, 12345678.5f, 10},
    {"1.123456789     x", 1, 1.123456789f, 11},
    {"1234567.12345678", 1, 1234567.12345678f, 16},
    {"1234567.1234567,", 1, 1234567.1234567f, 16},
    {"12345678.1234567", 1, 12345678.1234567f, 16},
    {"1.2345678901234567      ", 1, 1.2345678901234567f, 18},       // 18 digits
    {"1.23456789012345678     ", 1, 1.23456789012345678f, 19},      // 19: the general path
    {"0.0000000000000000012345", 1, 0.0000000000000000012345f, 24}, // zeros count as digits
    {"1.5\r5            ", 1, 1.55f, 5},
    {"1.5e1           ", 1, 15.0f, 5},
    {"1.5.5           ", 1, 1.5f, 3},
    {"-0.000000,      ", 1, -0.0f, 10},
    {"7.25", 1, 7.25f, 4},
    {"-12345678.123456789", 1, -12345678.123456789f, 19}, // ends at the end of the text
};

TEST(ReadValue, FollowsTheGrammar)
{
    for (const read_case& c : grammar_cases) {
        value_read r = read(c.text);
        EXPECT_EQ(r.status, c.status) << show(c.text);
        EXPECT_EQ(r.used, c.used) << show(c.text);
        if (c.status == 1 && r.status == 1) {
            EXPECT_TRUE(same_bits(r.value, c.value)) << show(c.text) << " read " << r.value;
        }
    }
}

// NUL is an ordinary non-number character, not an end; NaNs keep their sign and are quiet.
TEST(ReadValue, NulIsNoNumberAndNanKeepsItsSign)
{
    std::string nul("\0"
                    "1",
                    2);
    value_read r = read_value(nul.data(), nul.size());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.used, 0u);

    value_read p = read("+NAN,"), m = read("-NAN");
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.used, 5u);
    EXPECT_EQ(bits_of(p.value), 0x7fc00000u);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(bits_of(m.value), 0xffc00000u);
}

struct value_case {
    const char* text;
    float value;
};

// The value of a number: nearest float, ties to even, eighteen significant digits, the
// range rules at 2^-149, 2^127 and 2^128, signed zeros.
const value_case value_cases[] = {
    {"123.456", 0x1.edd2f2p+6f},
    {"0.1", 0x1.99999ap-4f},
    {"16777217", 16777216.0f}, // a tie between two floats: the even one
    {"16777219", 16777220.0f},
    {"16777217.000000000000001", 16777216.0f}, // past eighteen digits: still the tie
    {"16777217.0000000001", 16777218.0f},      // the 18th digit lifts it off the tie
    {"16777217.00000000001", 16777216.0f},     // a 19th digit does not
    {"1.00000005960464477539", 1.0f},          // 1 + 2^-24 exactly is the tie; cut at 18
    {"1.00000005960464478", 0x1.000002p+0f},   // just above the tie
    {"1.40129846432481708e-45", 0x1p-149f},    // just above 2^-149
    {"1.40129846432481706e-45", 0.0f},         // just below: zero, not rounded up
    {"0.000000000000000000000000000000000000000000001401298464324817070923729583289916131",
     0.0f}, // 2^-149 in full, but cut at 18 digits: below
    {"-1.4e-45", -0.0f},
    {"7.006492321624085e-46", 0.0f},       // 2^-150
    {"2.1019476964872257e-45", 0x1p-148f}, // above 1.5 * 2^-149, the tie of two subnormals
    {"2.1019476964872256e-45", 0x1p-149f}, // below it
    {"1.1754942106924411e-38", 0x1.fffffcp-127f},
    {"1.17549435082228750797e-38", 0x1p-126f}, // the least normal
    {"1e-50", 0.0f},
    {"-1e-50", -0.0f},
    {"3.4028234663852886e38", FLT_MAX},
    {"1.7014118346046923e38", 0x1p127f},    // 2^127 exactly
    {"1.70141198672276434e38", 0x1p127f},   // 2^127 + 0.75 ulp: cut, not rounded up
    {"3.4028235e38", FLT_MAX},              // above FLT_MAX: cut to it
    {"3.4028236692093846e38", FLT_MAX},     // just below 2^128
    {"3.40282366920938463463e38", FLT_MAX}, // 2^128 in full, cut at 18 digits: below
    {"3.4028236692093847e38", inf},         // just above 2^128
    {"1e39", inf},
    {"-1e39", -inf},
    {"1e999999999999", inf},
    {"1e-999999999999", 0.0f},
    {"-1e-99999999999999999999999999999999", -0.0f},
    {"0.0000000000000000000000000000000000000000000000000000000001e57", 0.1f},
    {"100000000000000000000000000000000000000000000000000e-50", 1.0f},
    {"9999999999999999999999999", 1e25f},
    {"1.17549421e-38", 0x1.fffffcp-127f},
    {"0.00000099999997", 0x1.0c6f7ap-20f},
};

TEST(ReadValue, RoundsByTheRangeRules)
{
    for (const value_case& c : value_cases) {
        value_read r = read(c.text);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.used, std::strlen(c.text)) << c.text;
        EXPECT_TRUE(same_bits(r.value, c.value))
            << c.text << " read " << std::hexfloat << r.value << " not " << c.value;
    }
}

// Long runs of digits and exponents of any length, read in one go without overflow.
TEST(ReadValue, ReadsLongDigitRunsAndHugeExponents)
{
    std::string ones(1000000, '1');
    value_read r = read(ones);
    EXPECT_EQ(r.used, ones.size());
    EXPECT_TRUE(same_bits(r.value, inf));

    std::string tiny = "0." + std::string(1000000, '0') + "5e1000010";
    r = read(tiny);
    EXPECT_EQ(r.used, tiny.size());
    EXPECT_TRUE(same_bits(r.value, 5e9f));

    std::string frac = "1." + std::string(1000000, '9') + ",";
    r = read(frac);
    EXPECT_EQ(r.used, frac.size());
    EXPECT_TRUE(same_bits(r.value, 2.0f));

    std::string ex = "1e-" + std::string(1000000, '9');
    r = read(ex);
    EXPECT_EQ(r.used, ex.size());
    EXPECT_TRUE(same_bits(r.value, 0.0f));

    std::string cr = "3";
    for (int i = 0; i < 100000; i++)
        cr += "\r0";
    cr += "e-100000";
    r = read(cr);
    EXPECT_EQ(r.used, cr.size());
    EXPECT_TRUE(same_bits(r.value, 3.0f));
}

// The reader's value computed another way: glibc's conversions are correctly rounded in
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
    value_read r = read(text);
    float want = reference(digits, exponent, neg);
    bool ok = r.status == 1 && r.used == text.size() && same_bits(r.value, want);
    EXPECT_TRUE(ok) << text << " read " << std::hexfloat << r.value << " not " << want;
    return ok;
}

// Decimal texts at float rounding boundaries: the exact midpoint between two neighbouring
// floats (or the edges 2^-149, 2^127, 2^128), cut or nudged at various digits.
void check_boundary_texts(long count, std::uint64_t seed)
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
        double lo = float_of(bits), hi = bits == 0x7f7fffff ? 0x1p128 : float_of(bits + 1);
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
                nd = "1" + nd.substr(1);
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
}

TEST(ReadValue, AgreesWithExactConversionAtRoundingBoundaries)
{
    check_boundary_texts(POLYWIND_LONG_TESTS ? 20000000 : 50000, 1);
}

// Random digit strings of every length and exponents all over the float range.
TEST(ReadValue, AgreesWithExactConversionOnRandomTexts)
{
    std::mt19937_64 rng(2);
    long count = POLYWIND_LONG_TESTS ? 20000000 : 100000, failures = 0;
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
}

// ---- writing one value -----------------------------------------------------------------

struct format_case {
    float in;
    const char* out;
};

// Six decimals rounded half even from the stored value, eighteen significant digits, forty
// digits in all, the words, and the minus of every negative value.
const format_case format_cases[] = {
    {0.0f, "0.000000"},
    {-0.0f, "-0.000000"},
    {1.0f, "1.000000"},
    {0.0078125f, "0.007812"}, // an exact half goes to the even digit
    {0.0234375f, "0.023438"},
    {0x1.0c6f7ap-20f, "0.000001"}, // 0.00000099999997
    {1e-7f, "0.000000"},
    {-0.0000004f, "-0.000000"},    // all digits zero, the minus stays
    {0x1.0c6f7ap-21f, "0.000000"}, // typed as 0.0000005, stored just below it
    {0x1.0c6f7cp-21f, "0.000001"}, // the next float, just above
    {0x1p-149f, "0.000000"},
    {-0x1p-149f, "-0.000000"},
    {0x1.fffff2p-1f, "1.000000"}, // carries through every digit
    {123.456f, "123.456001"},
    {-123.456f, "-123.456001"},
    {0.5f, "0.500000"},
    {0x1.3ffffep+3f, "9.999999"}, // one integer digit or two, and the step to three
    {-0x1.4p+3f, "-10.000000"},
    {-0x1.400002p+3f, "-10.000001"},
    {0x1.8ffffep+6f, "99.999992"},
    {0x1.9p+6f, "100.000000"},
    {8388607.5f, "8388607.500000"},
    {8388608.0f, "8388608.000000"},
    {16777216.0f, "16777216.000000"},
    {1e18f, "999999984306749440.000000"},
    {1e19f, "9999999980506447870.000000"}, // eighteen significant digits, then zeros
    {0x1.fffffep+127f, "340282346638528860000000000000000000000.0"}, // forty digits in all
    {-0x1.fffffep+127f, "-340282346638528860000000000000000000000.0"},
    {0x1p127f, "170141183460469232000000000000000000000.0"},
    {1e33f, "999999994495727286000000000000000.000000"},
    {1e34f, "9999999790214767950000000000000000.000000"},    // stored below 10^34: 34 digits
    {0x1p113f, "10384593717069655300000000000000000.00000"}, // 35 digits, 5 decimals
    {1e35f, "100000004091847876000000000000000000.0000"},
    {inf, "+INF"},
    {-inf, "-INF"},
    {float_of(0x7fc00000), "+NAN"},
    {float_of(0xffc00000), "-NAN"},
    {float_of(0x7f800001), "+NAN"}, // signalling payloads too
    {float_of(0xff812345), "-NAN"},
};

TEST(Format, RoundsStoredValueAndCarries)
{
    for (const format_case& c : format_cases)
        EXPECT_EQ(text_of(c.in), c.out) << std::hexfloat << c.in;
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

void check_patterns(std::uint64_t first, std::uint64_t last, std::uint64_t step)
{
    long failures = 0;
    for (std::uint64_t b = first; b <= last && failures < 20; b += step) {
        float v = float_of(std::uint32_t(b));
        std::string got = text_of(v), want = reference_text(v);
        EXPECT_EQ(got, want) << std::hex << b;
        failures += got != want;
    }
}

// Every bit pattern of chosen ranges (all of them in the long run): the subnormals and tiny
// values, around the six-decimal rounding, the integers from 2^23, past 10^18, the top.
TEST(Format, AgreesWithExactPrintingOverBitPatterns)
{
    if (POLYWIND_LONG_TESTS) {
        check_patterns(0, 0xffffffff, 1);
        return;
    }
    check_patterns(0, 0xffffffff, 8191);       // a spread over everything
    check_patterns(0x35040000, 0x350c0000, 1); // around 5e-7: the last decimal's halves
    check_patterns(0x3c000000, 0x3c020000, 1); // around 0.0078
    check_patterns(0x3f7f0000, 0x3f810000, 1); // around 1
    check_patterns(0x4afff000, 0x4b001000, 1); // 2^23: halves, then integers
    check_patterns(0x5d5e0000, 0x5d5f0000, 1); // around 10^18
    check_patterns(0x7f7e0000, 0x7f800001, 1); // the top, infinity, a NaN
    check_patterns(0xbf7f0000, 0xbf810000, 1); // negative, around -1
}

// Writing and reading back gives the same float wherever six decimals can tell neighbours
// apart (from 16 up) and below 2^127 (above it the reader cuts instead of rounding).
TEST(Format, ReadsBackAsTheSameValue)
{
    std::mt19937_64 rng(3);
    long failures = 0, count = POLYWIND_LONG_TESTS ? 50000000 : 200000;
    for (long k = 0; k < count && failures < 20; k++) {
        std::uint32_t b = std::uint32_t(rng());
        float v = float_of(b);
        float a = std::fabs(v);
        if (!(a >= 16 && a < 0x1p127f) && !std::isinf(v) && !std::isnan(v))
            continue;
        std::string t = text_of(v);
        value_read r = read(t);
        bool ok = r.status == 1 && r.used == t.size() &&
                  (std::isnan(v) ? std::isnan(r.value) && std::signbit(r.value) == std::signbit(v)
                                 : same_bits(r.value, v));
        EXPECT_TRUE(ok) << std::hexfloat << v << " " << t;
        failures += !ok;
    }
}

// ---- the whole list --------------------------------------------------------------------

// Keeps the threads and block sizes a test sets from leaking into the next test.
struct tuning_kept {
    unsigned w = workers;
    std::size_t block = text_block_bytes, split = text_split_bytes;
    long chunk = text_chunk_polygons;
    ~tuning_kept()
    {
        workers = w;
        text_block_bytes = block;
        text_split_bytes = split;
        text_chunk_polygons = chunk;
    }
};

// A source that gives its text in pieces of at most step bytes, then fails after fail_at
// bytes when fail_at is set.
source stepping_source(const std::string& text, std::size_t step, long fail_at = -1)
{
    std::size_t at = 0;
    return [&text, step, fail_at, at](char* buf, std::size_t cap) mutable -> long {
        if (fail_at >= 0 && at >= std::size_t(fail_at))
            return -1;
        std::size_t k = std::min({cap, step, text.size() - at});
        if (fail_at >= 0)
            k = std::min(k, std::size_t(fail_at) - at);
        std::memcpy(buf, text.data() + at, k);
        at += k;
        return long(k);
    };
}

std::string nine = "1 2 3 4 5 6 7 8 9";

struct list_case {
    std::string text;
    fault result;
    long polygons;
};

// What makes a list: values up to the first non-number, the count cut to whole polygons.
const list_case list_cases[] = {
    {nine, fault::none, 1},
    {nine + "\n", fault::none, 1},
    {nine + " 1 2 3 4 5 6 7 8", fault::none, 1}, // seventeen: the eight are dropped
    {"1 2 3 4 5 6 7 8", fault::format, 0},
    {"", fault::format, 0},
    {" \n\r\n\t ", fault::format, 0},
    {nine + " word 1 2 3 4 5 6 7 8 9", fault::none, 1},
    {nine + ";1 2 3 4 5 6 7 8 9", fault::none, 1},
    {"1,2,3,4,5,6,7,8,9,,1,2,3,4,5,6,7,8,9", fault::none, 1}, // a second comma
    {nine + "\x1a 1 2 3 4 5 6 7 8 9", fault::none, 1},
    {"1,2,3,4,5,6,7,8,9,1,2,3,4,5,6,7,8,9,", fault::none, 2},
    {"1 2 3 4 5 6 7 8 ,9", fault::format, 0}, // a blank before the comma
    {",1 2 3 4 5 6 7 8 9", fault::format, 0},
    {"1 2 3 4 - 5 6 7 8 9", fault::format, 0},
    {"1.2.3.4.5.6.7.8.9.1", fault::none, 1}, // nine values with no separator at all
    {"1.2.3.4.5.6.7.8.9", fault::format, 0}, // only eight
    {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n", fault::none, 1},
    {"-5.747521, 11.645435, 0.000000\n1.5, 2.5, 3.5\n-1.000001, 2.000002, -3.000003", fault::none,
     1}, // the last number ends the text
};

TEST(InputFile, KeepsWholePolygonsBeforeTheFirstNonNumber)
{
    for (const list_case& c : list_cases) {
        polycount = 0;
        fault f = input_file(memory_source(c.text.data(), c.text.size()));
        EXPECT_EQ(f, c.result) << show(c.text);
        if (f == fault::none) {
            EXPECT_EQ(polycount, c.polygons) << show(c.text);
            EXPECT_EQ(long(polylist.size()), polycount);
        }
    }
    std::string t = "1 2 3 4 5 6 7 8 9";
    ASSERT_EQ(input_file(memory_source(t.data(), t.size())), fault::none);
    EXPECT_TRUE(same_bits(polylist[0], polygon{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
}

// The list grows without losing what it holds, and whatever it grows by is zero, also where
// it held polygons before it shrank.
TEST(PolygonList, KeepsWhatItHoldsAndGrowsByZeros)
{
    const polygon zero{}, a{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, b{{-1, inf, 0.5f}, {}, {2, 2, 2}};
    polylist = std::vector<polygon>{a, b, a};
    ASSERT_EQ(polylist.size(), 3u);
    polylist.resize(200000); // from a page to many large pages: the mapping moves
    ASSERT_EQ(polylist.size(), 200000u);
    EXPECT_TRUE(same_bits(polylist[0], a) && same_bits(polylist[1], b) &&
                same_bits(polylist[2], a));
    long nonzero = 0;
    for (std::size_t i = 3; i < polylist.size(); i++)
        nonzero += !same_bits(polylist[i], zero);
    EXPECT_EQ(nonzero, 0);
    polylist[199999] = b;
    polylist.resize(1);
    polylist.resize(200000);
    EXPECT_TRUE(same_bits(polylist[0], a));
    EXPECT_TRUE(same_bits(polylist[1], zero) && same_bits(polylist[199999], zero));
    polylist.clear();
    EXPECT_TRUE(polylist.empty());
    polylist.resize(2);
    EXPECT_TRUE(same_bits(polylist[0], zero) && same_bits(polylist.back(), zero));
}

// A read error is never taken for the end of the input, wherever it comes before the list
// has ended.
TEST(InputFile, ReadErrorIsNoInput)
{
    tuning_kept kept;
    std::string t = nine + " " + nine + " word " + std::string(100, 'x');
    for (long fail_at : {0L, 5L, 17L, 20L, 30L, 34L}) {
        EXPECT_EQ(input_file(stepping_source(t, 7, fail_at)), fault::no_input) << fail_at;
        text_block_bytes = 16;
        EXPECT_EQ(input_file(stepping_source(t, 3, fail_at)), fault::no_input) << fail_at;
        text_block_bytes = kept.block;
    }
}

// Text with no white space to split at: a number longer than a block grows the buffer, and
// values joined by commas alone are read as the blocks come, whatever their size.
TEST(InputFile, ReadsTokensLongerThanABlock)
{
    std::string huge = "0." + std::string(100000, '0') + "25e100001";
    std::string commas;
    for (int i = 0; i < 2000; i++)
        commas += std::to_string(i % 10) + ",";
    struct token_case {
        std::string text;
        long polygons;
        float last; // polylist's last coordinate
    };
    const token_case cases[] = {
        {"1 2 3 4 5 6 7 8 " + huge, 1, 2.5f},
        {huge + ",1,2,3,4,5,6,7," + huge + ",", 1, 2.5f},
        {commas, 222, 7.0f},                // 2000 values: 222 polygons, two values left over
        {commas + "x" + commas, 222, 7.0f}, // the list ends at the x
        {"1 2 3 4 5 6 7 8 9 " + std::string(100000, 'x'), 1, 9.0f},
    };
    tuning_kept kept;
    for (std::size_t block : {std::size_t(16), std::size_t(1000), std::size_t(4) << 20}) {
        text_block_bytes = block;
        for (const token_case& c : cases) {
            fault f = input_file(stepping_source(c.text, 1 + block / 3));
            EXPECT_EQ(f, fault::none) << block;
            EXPECT_EQ(polycount, c.polygons) << block;
            if (f == fault::none) {
                EXPECT_TRUE(same_bits(polylist.back().w.z, c.last)) << block;
            }
        }
    }
}

// An exception thrown by a task on another thread comes back to the caller once every
// thread has stopped, instead of ending the process; without one every task runs once.
TEST(RunParallel, CarriesTheFirstExceptionBack)
{
    std::atomic<int> done{0};
    auto job = [&](std::size_t i) {
        if (i == 5)
            throw std::bad_alloc();
        done++;
    };
    EXPECT_THROW(run_parallel(1000, 8, job), std::bad_alloc);
    done = 0;
    run_parallel(1000, 8, [&](std::size_t) { done++; });
    EXPECT_EQ(done.load(), 1000);
}

// Nine coordinates a polygon, three lines of "%f, %f, %f" and nothing else.
TEST(OutputFile, WritesThreeLinesPerPolygon)
{
    use({{{1, -0.0f, 0.5f}, {inf, -inf, float_of(0xffc00000)}, {123.456f, 1e19f, 1e-7f}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
    std::string text;
    EXPECT_EQ(output_file(string_sink(text)), fault::none);
    EXPECT_EQ(text, "1.000000, -0.000000, 0.500000\n"
                    "+INF, -INF, -NAN\n"
                    "123.456001, 9999999980506447870.000000, 0.000000\n"
                    "0.000000, 0.000000, 0.000000\n"
                    "0.000000, 0.000000, 0.000000\n"
                    "0.000000, 0.000000, 0.000000\n");

    long calls = 0;
    sink failing = [&calls](const char*, std::size_t) { return ++calls < 0; };
    EXPECT_EQ(output_file(failing), fault::write);
    EXPECT_EQ(calls, 1);
}

// A failed write ends the writing at once, also when rounds of chunks are formatted on
// several threads: nothing more is handed to the sink.
TEST(OutputFile, StopsAtTheFirstFailedWrite)
{
    use(std::vector<polygon>(5000, polygon{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    tuning_kept kept;
    workers = 4;
    text_chunk_polygons = 10;
    for (long fail_at : {1L, 2L, 3L, 4L, 7L, 100L, 499L, 500L}) {
        long calls = 0;
        sink failing = [&](const char*, std::size_t) { return ++calls < fail_at; };
        EXPECT_EQ(output_file(failing), fault::write) << fail_at;
        EXPECT_EQ(calls, fail_at);
    }
    std::string text;
    EXPECT_EQ(output_file(string_sink(text)), fault::none);
    EXPECT_EQ(text.size(), 5000 * std::string("1.000000, 2.000000, 3.000000\n").size() * 3);
}

// A random text of numbers in many spellings, separators, carriage returns, sometimes a
// Ctrl-Z or a word, so blocks and pieces split it everywhere.
std::string random_text(std::mt19937_64& rng, long values)
{
    static const char* seps[] = {" ", ",", ", ", "\n", "\r\n", "\t", ",\r\n", "  \r "};
    std::string s;
    for (long i = 0; i < values; i++) {
        int kind = int(rng() % 20);
        char buf[64];
        if (kind == 0)
            s += (rng() % 2 ? "+INF" : "-NAN");
        else if (kind == 1)
            s += "1\r2\r.5e\r-1";
        else if (kind == 2)
            s += std::string(1 + rng() % 40, '7') + "e-" + std::to_string(rng() % 60);
        else {
            std::snprintf(buf, sizeof buf, "%.*f", int(rng() % 8),
                          double(std::uniform_real_distribution<float>(-1000, 1000)(rng)));
            s += buf;
        }
        s += seps[rng() % 8];
    }
    int end = int(rng() % 4);
    if (end == 1)
        s.insert(rng() % s.size(), "\x1a");
    else if (end == 2)
        s.insert(rng() % s.size(), " word ");
    return s;
}

// Read and written again, every text gives the same bytes whatever the threads, the block
// size and the pieces the source hands out.
TEST(InputFile, ResultDoesNotDependOnThreadsOrBlocks)
{
    std::mt19937_64 rng(4);
    tuning_kept kept;
    for (int k = 0; k < 40; k++) {
        std::string text = random_text(rng, 20 + long(rng() % 1000));
        workers = 1;
        text_block_bytes = kept.block;
        text_split_bytes = kept.split;
        text_chunk_polygons = kept.chunk;
        fault first = input_file(memory_source(text.data(), text.size()));
        std::string want;
        if (first == fault::none)
            output_file(string_sink(want));
        for (int round = 0; round < 3; round++) {
            workers = 1 + unsigned(rng() % 8);
            text_block_bytes = 1 + rng() % 200;
            text_split_bytes = 1 + rng() % 64;
            text_chunk_polygons = 1 + long(rng() % 20);
            fault f = input_file(stepping_source(text, 1 + rng() % 300));
            EXPECT_EQ(f, first) << k;
            std::string got;
            if (f == fault::none)
                output_file(string_sink(got));
            EXPECT_EQ(got, want) << k << " " << show(text.substr(0, 200));
        }
    }
}

// Long lists go through every chunk of the store and the threads of both directions.
TEST(InputFile, ReadsAndWritesLongLists)
{
    std::mt19937_64 rng(5);
    long count = 300000; // 2.7 million values: the list grows many times, over several blocks
    std::vector<polygon> list(static_cast<std::size_t>(count));
    for (polygon& p : list) {
        float* f = &p.u.x;
        for (int i = 0; i < 9; i++)
            f[i] = float(int(rng() % 2000000) - 1000000) / 64;
    }
    use(list);
    std::string text;
    ASSERT_EQ(output_file(string_sink(text)), fault::none);
    tuning_kept kept;
    workers = 4;
    polycount = 0;
    polylist.clear();
    ASSERT_EQ(input_file(memory_source(text.data(), text.size())), fault::none);
    ASSERT_EQ(polycount, count);
    long wrong = 0;
    for (long i = 0; i < count; i++)
        wrong += !same_bits(polylist[std::size_t(i)], list[std::size_t(i)]);
    EXPECT_EQ(wrong, 0);
}

} // namespace
