// The streaming JSON writer against a JSON library: the same text for the same document, every
// number read back bit for bit, every string valid JSON whatever bytes it was given.
#include "base/fd_io.h"
#include "base/json_writer.h"
#include "support/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <random>

using namespace polywind;

namespace {

using ordered = nlohmann::ordered_json;
// Numbers in single precision, so that the library writes a float's own shortest digits.
using float_json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                        std::int64_t, std::uint64_t, float>;

std::string library_text(const ordered& j)
{
    return j.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

template <class F> std::string written(const F& write)
{
    std::string text;
    sink out = string_sink(text);
    json_writer w(out);
    write(w);
    EXPECT_TRUE(w.finish());
    return text;
}

// Commas, colons and nesting as the library writes them, for every kind of value.
TEST(JsonWriter, WritesTheLibrarysTextForTheSameDocument)
{
    std::string ours = written([](json_writer& w) {
        w.begin_object();
        w.key("triangles");
        w.integer(std::uint64_t{18446744073709551615u});
        w.key("least");
        w.integer(std::int64_t{-9223372036854775807 - 1});
        w.key("pieces");
        w.begin_array();
        w.begin_object();
        w.key("closed");
        w.boolean(true);
        w.key("conflict");
        w.null();
        w.key("empty");
        w.begin_object();
        w.end_object();
        w.end_object();
        w.begin_array();
        w.end_array();
        w.integer(3);
        w.boolean(false);
        w.end_array();
        w.key("volume");
        w.number(-2.5);
        w.key("word");
        w.string("out");
        w.end_object();
    });
    ordered j = {
        {"triangles", std::uint64_t{18446744073709551615u}},
        {"least", std::int64_t{-9223372036854775807 - 1}},
        {"pieces",
         ordered::array({{{"closed", true}, {"conflict", nullptr}, {"empty", ordered::object()}},
                         ordered::array(),
                         3,
                         false})},
        {"volume", -2.5},
        {"word", "out"}};
    EXPECT_EQ(ours, library_text(j));
}

// Bytes that need escaping, and bytes that are no UTF-8, each replaced as the library replaces
// them: one U+FFFD for each maximal run that begins a sequence and breaks.
TEST(JsonWriter, EscapesStringsAsTheLibraryDoes)
{
    const char* cases[] = {
        "",
        "plain",
        "quote \" and backslash \\",
        "\b\f\n\r\t",
        "\x01\x1f\x7f",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", // two, three and four bytes
        "\x80",                                      // a stray continuation byte
        "\xc0\xaf",                                  // an overlong '/'
        "\xe0\x80\x80",                              // an overlong three-byte form
        "\xed\xa0\x80",                              // a surrogate
        "\xf4\x90\x80\x80",                          // beyond U+10FFFF
        "\xf5\xff\xfe",                              // never in UTF-8
        "cut \xe2\x82",                              // a sequence cut short at the end
        "cut \xf0\x9f\x98 then",                     // and in the middle
        "</script><!--",                             // left to the page to make safe
    };
    for (const char* c : cases) {
        SCOPED_TRACE(show(c));
        std::string ours = written([&](json_writer& w) { w.string(c); });
        EXPECT_EQ(ours, library_text(ordered(c)));
        EXPECT_TRUE(ordered::accept(ours));
    }
    std::string nul(5, '\0');
    EXPECT_EQ(written([&](json_writer& w) {
                  w.key(nul);
                  w.integer(1);
              }),
              R"("\u0000\u0000\u0000\u0000\u0000":1)");
}

// Random bytes, mostly high ones: the text is valid JSON and the same as the library's.
TEST(JsonWriter, AnyBytesMakeValidJson)
{
    std::mt19937_64 rng(11);
    for (int round = 0; round < 20000; round++) {
        std::string s(rng() % 12, '\0');
        for (char& c : s)
            c = static_cast<char>(rng() % 3 == 0 ? rng() % 128 : 0x80 + rng() % 128);
        std::string ours = written([&](json_writer& w) { w.string(s); });
        ASSERT_EQ(ours, library_text(ordered(s))) << show(s);
    }
}

// Floats by their bits: the shortest digits, laid out as the library lays them out.
struct float_case {
    std::uint32_t bits;
    const char* text;
};
const float_case float_cases[] = {
    {0x3dcccccd, "0.1"},           {0x80000000, "-0.0"},    {0x00000000, "0.0"},
    {0x3f800000, "1.0"},           {0x358637bd, "1e-06"},   {0x38d1b717, "0.0001"},
    {0x47c35000, "100000.0"},      {0x49742400, "1e+06"},   {0x00000001, "1e-45"},
    {0x7f7fffff, "3.4028235e+38"}, {0x42f6e979, "123.456"}, {0xc2f6e979, "-123.456"},
    {0x7f800000, "null"},          {0x7fc00000, "null"},    {0x3eaaaaab, "0.33333334"},
    {0x4b7fffff, "1.6777215e+07"},
};
TEST(JsonWriter, FloatsAreTheirShortestDigits)
{
    for (const float_case& c : float_cases) {
        float v = from_bits(c.bits);
        SCOPED_TRACE(testing::Message() << std::hexfloat << v);
        EXPECT_EQ(written([&](json_writer& w) { w.number(v); }), c.text);
    }
}

// Every number reads back as the same value; where the library's digits are the shortest too,
// the texts agree, and where they differ, ours are no longer (of two shortest, the nearer).
TEST(JsonWriter, NumbersReadBackBitForBit)
{
    std::mt19937_64 rng(5);
    int differ = 0;
    for (int round = 0; round < 200000; round++) {
        float f = from_bits(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(f))
            continue;
        std::string ours = written([&](json_writer& w) { w.number(f); });
        float back = float_json::parse(ours).get<float>();
        ASSERT_TRUE(same_bits(back, f)) << ours;
        std::string theirs = float_json(f).dump();
        if (ours != theirs) {
            ASSERT_LE(ours.size(), theirs.size()) << ours << " " << theirs;
            differ++;
        }
        double d;
        std::uint64_t b = rng();
        std::memcpy(&d, &b, 8);
        if (!std::isfinite(d))
            continue;
        ours = written([&](json_writer& w) { w.number(d); });
        double dback = ordered::parse(ours).get<double>();
        ASSERT_EQ(std::memcmp(&dback, &d, 8), 0) << ours;
        theirs = ordered(d).dump();
        if (ours != theirs) {
            ASSERT_LE(ours.size(), theirs.size()) << ours << " " << theirs;
        }
    }
    EXPECT_LT(differ, 2000); // the library's digits are rarely other than the shortest
}

// A text far longer than the buffer reaches the sink whole and in order; a sink that fails
// makes finish say so.
TEST(JsonWriter, LongTextReachesTheSinkWhole)
{
    ordered j = ordered::array();
    for (int i = 0; i < 100000; i++)
        j.push_back({{"n", i}, {"half", i / 2.0}});
    std::size_t calls = 0;
    std::string text;
    sink counted = [&](const char* data, std::size_t n) {
        calls++;
        text.append(data, n);
        return true;
    };
    json_writer w(counted);
    w.begin_array();
    for (int i = 0; i < 100000; i++) {
        w.begin_object();
        w.key("n");
        w.integer(i);
        w.key("half");
        w.number(i / 2.0);
        w.end_object();
    }
    w.end_array();
    EXPECT_TRUE(w.finish());
    EXPECT_EQ(text, library_text(j));
    EXPECT_GT(calls, 20u);

    sink broken = [](const char*, std::size_t) { return false; };
    json_writer f(broken);
    f.begin_array();
    for (int i = 0; i < 100000; i++)
        f.integer(i);
    f.end_array();
    EXPECT_FALSE(f.finish());
}

} // namespace
