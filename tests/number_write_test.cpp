// Writing numbers: the tool's number form.
#include "core/number_read.h"
#include "core/number_write.h"
#include "support/number_sweeps.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace polywind;

namespace {

const float inf = INFINITY;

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
    {from_bits(0x7fc00000), "+NAN"},
    {from_bits(0xffc00000), "-NAN"},
    {from_bits(0x7f800001), "+NAN"}, // signalling payloads too
    {from_bits(0xff812345), "-NAN"},
};

TEST(NumberWrite, RoundsStoredValueAndCarries)
{
    for (const format_case& c : format_cases)
        EXPECT_EQ(text_of(c.in), c.out) << std::hexfloat << c.in;
}

// A line is its three number forms and the separators, whichever of them are below 100 (the
// common line) and whichever not, and nothing is written behind it.
struct line_case {
    float x, y, z;
    const char* out;
};
const line_case line_cases[] = {
    {1.5f, -0x1.3ffffep+3f, 0x1.8ffffep+6f, "1.500000, -9.999999, 99.999992\n"},
    {0x1.fffff2p-1f, -0.0f, 0x1p-149f, "1.000000, -0.000000, 0.000000\n"}, // a carry
    {0x1.9p+6f, -12.25f, 0.0078125f, "100.000000, -12.250000, 0.007812\n"},
    {0.5f, -inf, 0.25f, "0.500000, -INF, 0.250000\n"},
    {-7.0f, 2.0f, from_bits(0x7fc00000), "-7.000000, 2.000000, +NAN\n"},
    {1e19f, 1e-7f, -123.456f, "9999999980506447870.000000, 0.000000, -123.456001\n"},
};
TEST(NumberWrite, WritesLinesOfThree)
{
    std::string want;
    std::vector<float> values;
    for (const line_case& c : line_cases) {
        values.insert(values.end(), {c.x, c.y, c.z});
        want += c.out;
    }
    std::string buf(want.size() + 3 * most_number_bytes, '#');
    char* end = put_lines(buf.data(), values.data(), std::size(line_cases));
    EXPECT_EQ(std::string(buf.data(), end), want);
    EXPECT_EQ(buf.find_first_not_of('#', want.size()), std::string::npos);
}

// The written form made another way: glibc's "%.6f" of the double is exact and rounds half
// Chosen ranges of bit patterns (every one of them in the long sweep): the subnormals and tiny
// values, around the six-decimal rounding, the integers from 2^23, past 10^18, the top.
TEST(NumberWrite, AgreesWithExactPrintingOverBitPatterns)
{
    EXPECT_EQ(check_patterns(0, 0xffffffff, 8191), 0); // a spread over everything
    EXPECT_EQ(check_patterns(0x35040000, 0x350c0000, 1),
              0); // around 5e-7: the last decimal's halves
    EXPECT_EQ(check_patterns(0x3c000000, 0x3c020000, 1), 0); // around 0.0078
    EXPECT_EQ(check_patterns(0x3f7f0000, 0x3f810000, 1), 0); // around 1
    EXPECT_EQ(check_patterns(0x4afff000, 0x4b001000, 1), 0); // 2^23: halves, then integers
    EXPECT_EQ(check_patterns(0x5d5e0000, 0x5d5f0000, 1), 0); // around 10^18
    EXPECT_EQ(check_patterns(0x7f7e0000, 0x7f800001, 1), 0); // the top, infinity, a NaN
    EXPECT_EQ(check_patterns(0xbf7f0000, 0xbf810000, 1), 0); // negative, around -1
}

// Writing and reading back gives the same float wherever six decimals can tell neighbours
// apart (from 16 up) and below 2^127 (above it the reader cuts instead of rounding).
TEST(NumberWrite, ReadsBackAsTheSameValue)
{
    EXPECT_EQ(check_read_back(200000, 3), 0);
}

} // namespace
