#include "base/fd_io.h"
#include "page/html_page.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

using namespace polywind;

namespace {

const float nan_value = std::nanf("");

// The words of the page's binary record, decoded from its base64.
std::vector<std::uint32_t> record_of(const std::string& page)
{
    const std::string open = "id=\"pw-mesh\">";
    std::size_t at = page.find(open) + open.size();
    std::string text = page.substr(at, page.find("</script>", at) - at);
    std::vector<unsigned char> bytes;
    std::uint32_t acc = 0;
    int held = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = std::strchr(digits, c);
        if (c == '=' || !p)
            break;
        acc = acc << 6 | static_cast<std::uint32_t>(p - digits);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<unsigned char>(acc >> held));
        }
    }
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::string page_of(const std::vector<polygon>& list, const mesh_report& report,
                    const std::string& json = "{}")
{
    std::string page;
    EXPECT_TRUE(write_html_page(list, report, json, string_sink(page)));
    return page;
}

} // namespace

// RFC 4648's own examples: every length modulo 3, and the padding each needs.
TEST(HtmlPage, Base64MatchesTheStandardsExamples)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(base64(reinterpret_cast<const unsigned char*>(in), std::strlen(in)), out) << in;
}

// Points weld when the tool calls them equal: 0 and -0 are one point; a triangle with a NaN or
// an infinity welds nothing, not even its finite points; an ulp apart is another point.
TEST(HtmlPage, WeldJoinsExactlyThePointsTheToolCallsEqual)
{
    const vector a{0, 1, 2}, a_negzero{-0.0f, 1, 2}, b{1, 1, 2}, b_ulp{0x1.000002p0f, 1, 2};
    const std::vector<polygon> list = {
        {a, b, b_ulp},
        {a_negzero, b, {nan_value, 0, 0}},
        {b, a_negzero, {5, 5, 5}},
        {{INFINITY, 0, 0}, a, b},
    };
    welded_mesh m = page_weld(list);
    ASSERT_EQ(m.corners.size(), 12u);
    EXPECT_EQ(m.vertices.size(), 4u);      // a, b, b_ulp, (5,5,5)
    EXPECT_EQ(m.corners[7], m.corners[0]); // -0 met +0
    EXPECT_EQ(m.corners[6], m.corners[1]);
    EXPECT_NE(m.corners[2], m.corners[1]);
    for (std::size_t c : {3, 4, 5, 9, 10, 11})
        EXPECT_EQ(m.corners[c], no_vertex) << c;
    EXPECT_EQ(bits_of(m.vertices[m.corners[0]].x), 0u); // stored as +0
}

// Many points in many buckets: every corner finds its own point again.
TEST(HtmlPage, WeldEveryCornerKeepsItsPointAcrossBuckets)
{
    std::vector<polygon> list;
    for (int i = 0; i < 20000; i++) {
        float x = float(i % 97), y = float(i / 97);
        list.push_back({{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}});
    }
    welded_mesh m = page_weld(list);
    for (std::size_t t = 0; t < list.size(); t++)
        for (int k = 0; k < 3; k++)
            ASSERT_TRUE(same_bits(m.vertices[m.corners[3 * t + k]], (&list[t].u)[k])) << t;
    std::set<std::tuple<float, float, float>> distinct;
    for (const polygon& p : list)
        for (const vector& c : {p.u, p.v, p.w})
            distinct.insert({c.x, c.y, c.z});
    EXPECT_EQ(m.vertices.size(), distinct.size());
}

// Packed values read back at every width and across word borders.
TEST(HtmlPage, CornerIndicesReadBackAtTheirWidth)
{
    // 3 triangles, 7 distinct points: 3 bits per corner, so the record's index words are known.
    const std::vector<polygon> list = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
    };
    mesh_report report;
    report.flipped = {0, 1, 0};
    report.boundary = {{0, 0}, {2, 1}};
    std::vector<std::uint32_t> w = record_of(page_of(list, report));
    ASSERT_GE(w.size(), 8u);
    EXPECT_EQ(w[0], 0x314d5750u);
    EXPECT_EQ(w[2], 3u);
    const std::uint32_t v = w[3], d = w[4], bits = w[5];
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(d, 3u);
    EXPECT_EQ(bits, 3u);
    EXPECT_EQ(w[6], 0u); // one piece: no piece numbers
    EXPECT_EQ(w[7], 0u); // whole
    std::span<const std::uint32_t> all(w);
    std::span<const float> points(reinterpret_cast<const float*>(w.data() + 8), 3 * v);
    std::span<const std::uint32_t> packed = all.subspan(8 + 3 * v);
    for (std::size_t t = 0; t < 3; t++)
        for (int k = 0; k < 3; k++) {
            std::uint32_t i = unpack_bits(packed, bits, 3 * t + k);
            ASSERT_LT(i, v);
            vector p{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
            EXPECT_TRUE(same_bits(p, (&list[t].u)[k])) << t << " " << k;
        }
    // Then the flipped set (one member: a list) and the boundary corners (two of nine: a
    // bitmap word is shorter than two list words).
    std::span<const std::uint32_t> sets = packed.subspan(1); // 27 bits: one word
    EXPECT_EQ(sets[0], 0u);
    EXPECT_EQ(sets[1], 1u);
    EXPECT_EQ(sets[2], 1u);
    EXPECT_EQ(sets[3], 1u);
    EXPECT_EQ(sets[4], 2u);
    EXPECT_EQ(sets[5], 1u << 0 | 1u << (3 * 2 + 1));
}

// unpack_bits against values written by hand, at widths where values straddle two words.
TEST(HtmlPage, UnpackBitsReadsAcrossWords)
{
    const std::uint32_t words[] = {0xfffffffeu, 0x00000001u, 0x80000000u};
    EXPECT_EQ(unpack_bits(words, 1, 0), 0u);
    EXPECT_EQ(unpack_bits(words, 1, 1), 1u);
    EXPECT_EQ(unpack_bits(words, 31, 1), 0x3u); // bits 31..61: 1, 1, then zeros
    EXPECT_EQ(unpack_bits(words, 32, 2), 0x80000000u);
    EXPECT_EQ(unpack_bits(words, 20, 1), 0x01fffu); // bits 20..39
}

// The template is filled in: each part once, no marker left, and no text in the report can end
// its script element early.
TEST(HtmlPage, EmbedsEveryPartAndKeepsTheReportInsideItsElement)
{
    const std::vector<polygon> list = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    mesh_report report;
    std::string page = page_of(list, report, "{\"note\":\"</script><!--\"}");
    EXPECT_EQ(page.find("<!--polywind:"), std::string::npos);
    EXPECT_EQ(page.find("</script><!--"), std::string::npos);
    EXPECT_NE(page.find("{\"note\":\"\\u003c/script>\\u003c!--\"}"), std::string::npos);
    EXPECT_NE(page.find("window.polywindView"), std::string::npos);
    EXPECT_NE(page.find("#panel"), std::string::npos);
    EXPECT_EQ(page.rfind("</html>"), page.size() - 8);
}

// The findings carry the report: triangles from 0, coordinates shortest, non-finite as words.
TEST(HtmlPage, FindingsCarryTheReport)
{
    const std::vector<polygon> list = {
        {{0.1f, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}},
        {{nan_value, 0, 0}, {-INFINITY, 0, 0}, {0, 1, 0}},
    };
    mesh_report report;
    report.pieces.resize(2);
    report.pieces[0].conflict = conflict_report{1, 0, {{0.1f, 0, 0}, {1, 0, 0}}, {1, 0}};
    report.repeated_points = {1};
    report.not_finite = {2};
    report.result = verdict::conflict;
    std::string page = page_of(list, report);
    EXPECT_NE(page.find("\"conflicts\":[{\"piece\":0,\"first\":0,\"at\":1,\"from\":0,"
                        "\"edge\":[[0.1,0,0],[1,0,0]],\"loop\":[1,0]}]"),
              std::string::npos);
    EXPECT_NE(page.find("\"repeated\":[1]"), std::string::npos);
    EXPECT_NE(page.find("\"not_finite\":[[2,\"+NAN\",0,0,\"-INF\",0,0,0,1,0]]"), std::string::npos);
    EXPECT_NE(page.find("\"verdict\":\"conflict\""), std::string::npos);
}

// A failing sink ends the page and says so.
TEST(HtmlPage, ReportsAFailingSink)
{
    const std::vector<polygon> list = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    int calls = 0;
    EXPECT_FALSE(write_html_page(list, {}, "{}", [&calls](const char*, std::size_t) {
        calls++;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

// Past the limit the page keeps every finding whole with the triangles around it, and an
// even share of the rest; below it, every triangle.
TEST(HtmlPage, ThinsOnlyPastTheLimitAndKeepsFindings)
{
    std::vector<polygon> list;
    const int side = 1100; // 2 * 1100 * 1100 = 2,420,000 triangles of a flat grid
    list.reserve(2 * side * side);
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++) {
            float x = float(i), y = float(j);
            list.push_back({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}});
            list.push_back({{x, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
        }
    mesh_report report;
    report.repeated_points = {1234567};
    welded_mesh mesh = page_weld(list);
    std::vector<std::uint32_t> kept = page_triangles(list, mesh, report);
    EXPECT_GT(kept.size(), page_thinned_size * 8 / 10);
    EXPECT_LE(kept.size(), page_thinned_size);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), 1234567u));
    // The neighbours across its edges share points with it, so they are kept too.
    EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), 1234566u));
    // Even: each tenth of the grid's rows holds about a tenth of what was kept.
    std::vector<std::size_t> per_band(10, 0);
    for (std::uint32_t t : kept)
        per_band[t / 2 / side * 10 / side]++;
    for (std::size_t n : per_band)
        EXPECT_NEAR(double(n), kept.size() / 10.0, kept.size() / 40.0);

    std::vector<polygon> small(list.begin(), list.begin() + 1000);
    EXPECT_EQ(page_triangles(small, page_weld(small), {}).size(), 1000u);
}
