// Reading numbers: the value read of the text format and the text of -s.
#include "core/number_read.h"
#include "support/number_sweeps.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace polywind;

namespace {

const float inf = INFINITY;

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

TEST(NumberRead, ReadValueFollowsTheGrammar)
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
TEST(NumberRead, NulIsNoNumberAndNanKeepsItsSign)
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

TEST(NumberRead, RoundsByTheRangeRules)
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
TEST(NumberRead, ReadsLongDigitRunsAndHugeExponents)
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

TEST(NumberRead, AgreesWithExactConversionAtRoundingBoundaries)
{
    EXPECT_EQ(check_boundary_texts(50000, 1), 0);
}

// Random digit strings of every length and exponents all over the float range.
TEST(NumberRead, AgreesWithExactConversionOnRandomTexts)
{
    EXPECT_EQ(check_random_texts(100000, 2), 0);
}

// ---- runs of common numbers -------------------------------------------------------------

// Texts for the runs: each is read moved by every count of bytes up to a run's length (behind
// one value, which the text format reads the ordinary way), and cut at every byte near where
// the runs stop before the end of a piece; it must read as read_value alone reads it.
std::string times(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}
const std::string line = "6.350312, -2.422409, -1.410173\n";
const std::string run_cases[] = {
    times(line, 12), // the common form: six decimals, one or two digits
    times("6.350312, -2.422409, -1.410173\r\n", 12), // a carriage return before a line feed
    times("16.350312 -12.422409 +0.410173\t", 10),
    times("123.456789, -23.456789, 3.456789\n", 10),          // three digits: one number, two words
    times("1.5, 22.25, -333.125, 4444.0625\n", 10),           // decimals of every count in one run
    times("1 22 333 4444 55555 666666 7777777 88888888 ", 8), // no points
    times("16777217 16777219 -33554435 1 ", 10),              // integers on a midpoint, from 2^24
    times("8388608.5 8388609.5 -4194304.25 1.5 ", 8),         // decimals on one
    times("1 2 3 4 5 6 7 8 9 0 ", 20),                        // 32 numbers in a run
    times("123456789.5 1.5 2.5 3.5 ", 10),      // a uniform run with nine digits in one
    times("1.5 1234567890123456789.5 2.5 ", 6), // nineteen digits: read_value's
    times("0.000000, -0.000000, +0.000000\n", 10),
    times("000000001.5 00.5 -00000000000000000000001 ", 6), // zeros count as digits
    times(".5 -.5 +.5 5. -5. 0.5 ", 10),
    times("1.5\r2.5 3.5\r\r\n4.5 ", 10), // a lone carriage return joins two numbers
    times("1.5,\r2.5 ,3.5 ", 6),         // a comma after white space ends the list
    times("1.5,2.5,,3.5 ", 6),
    times("1.5 2.5 -3.5 +-4.5 5.5 ", 6), // a second sign ends the list
    times("1.5 2.5 - 3.5 ", 6),
    times("1.5 2.5 3-4.5 6.5 ", 6), // a sign inside splits a number
    times("1.5 2.5 1.2.3 4.5 ", 6), // a second point too
    times("1.5 2.5 . 4.5 ", 6),
    times("1.5 2.5 3e5 4.5E-1 5.5e 6.5 ", 6),
    times("1.5 2.5 +INF -NAN 3.5 ", 6),
    times("1.5 2.5 3.5\x1a 4.5 ", 6), // Ctrl-Z ends the text
    times("1.5 2.5 3.5x 4.5 ", 6),
    times("1.5 2.5 3.5;4.5 ", 6),
    times("1.5\t2.5\v3.5\f4.5\r5.5 ", 8),
    times("1.5 2.5 \xe2\x80\x83 3.5 ", 6),
    times("1.5 2.5 ", 10) + std::string(1, '\0') + " 3.5 4.5",
    times("1.5 ", 20) + std::string(70, '1') + ".5 2.5 3.5 " + times("1.5 ", 20), // past a run
    times("1.5 ", 20) + std::string(200, ' ') + times("2.5 ", 20),
    times("1,2,3,4,5,6,7,8,9,", 12),
};

TEST(NumberRead, RunsReadAsReadValueDoes)
{
    for (const std::string& c : run_cases)
        for (std::size_t shift = 0; shift <= 72; shift++) {
            // One value first (a run starts behind it), then the text moved by shift bytes.
            std::string t = "0 " + std::string(shift, ' ') + c;
            if (!runs_agree(t))
                break;
            // The end of the piece at every byte near a run's reach.
            if (shift == 0)
                for (std::size_t cut = 60; cut < 200 && cut < t.size(); cut++)
                    if (!runs_agree(t.substr(0, cut)))
                        break;
        }
}

// Random texts of numbers with separators of all kinds, and what ends the list.
TEST(NumberRead, RunsReadRandomTextsAsReadValueDoes)
{
    EXPECT_EQ(check_run_texts(2000, 7), 0);
}

// The multiply by 10^-k is taken where it rounds as the division did (the long test covers
// every d below 10^8: all that the runs read with one word).
TEST(NumberRead, MultipliesAsItDividedBefore)
{
    EXPECT_EQ(check_scaled_down(0, 200000), 0);
    EXPECT_EQ(check_scaled_down(16777000, 16778000), 0);
    EXPECT_EQ(check_scaled_down(99900000, 100000000), 0);
}

// The text of -s: its own grammar, every digit significant, rounded to nearest float with ties to
// even, subnormals kept, the magnitude used; NaN (a command-line error) for an infinite float.
struct grid_case {
    std::string text;
    float grid;
};
const grid_case grid_cases[] = {
    {"2.5mm", 2.5f},
    {"1.5.2", 1.5f},
    {".5", 0.5f},
    {"5.", 5.0f},
    {"1e-1", 0x1.99999ap-4f},
    {"1e", 1.0f},
    {"1e+", 1.0f},
    {"1E2x", 100.0f},
    {" \t\n\v\f\r7", 7.0f},
    {"-2", 2.0f},
    {"-0", 0.0f},
    {"", 0.0f},
    {"abc", 0.0f},
    {".", 0.0f},
    {"-.e5", 0.0f},
    {"e5", 0.0f},
    {"INF", 0.0f},  // the words count only behind a sign
    {"+inf", 0.0f}, // and only in upper case
    {"+IN", 0.0f},
    {"0x10", 0.0f}, // no hexadecimal: the number ends at the x
    {"1e-50", 0.0f},
    {"1e-99999999999999999999999999999", 0.0f},
    {"1.4e-45", 0x1p-149f},                             // the smallest subnormal
    {"7.1e-46", 0x1p-149f},                             // above half of it
    {"7e-46", 0.0f},                                    // below half of it
    {"1.1754942e-38", 0x1.fffffcp-127f},                // the largest subnormal
    {"16777217", 0x1p24f},                              // a tie goes to the even neighbour
    {"16777219", 0x1.000004p24f},                       // up to the even one here
    {"16777217.000000000000000000001", 0x1.000002p24f}, // a far digit breaks the tie
    {"0." + std::string(400, '0') + "1e400", 0x1.99999ap-4f},
    {"340282356779733661637539395458142568447", 0x1.fffffep127f}, // just below 2^128 - 2^103
    {"340282356779733661637539395458142568448", NAN}, // 2^128 - 2^103 rounds to infinity
    {"1e39", NAN},
    {"-1e39", NAN},
    {"+INF", NAN},
    {"-INFINITY", NAN}, // the rest behind INF is ignored
    {" -NAN", NAN},
    {"+NAN(1)", NAN},
    {"1e99999999999999999999999999999", NAN},
};
TEST(NumberRead, GridReadsDecimalAndRoundsToNearestFloat)
{
    for (const grid_case& c : grid_cases) {
        float g = grid_of(c.text.c_str());
        if (std::isnan(c.grid))
            EXPECT_TRUE(std::isnan(g)) << c.text.substr(0, 50);
        else
            EXPECT_TRUE(same_bits(g, c.grid))
                << c.text.substr(0, 50) << ": " << std::hexfloat << g << " for " << c.grid;
    }
}

} // namespace
