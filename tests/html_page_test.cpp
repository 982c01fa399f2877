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
    EXPECT_TRUE(write_html_page(list, report, json, "mesh.txt", string_sink(page)));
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
    // Vertices in order of first use: a, b, b_ulp, then (5,5,5); -0 met +0.
    const std::uint32_t x = no_vertex;
    const std::vector<std::uint32_t> corners = {0, 1, 2, x, x, x, 1, 0, 3, x, x, x};
    EXPECT_EQ(m.corners, corners);
    ASSERT_EQ(m.vertices.size(), 4u);
    for (auto [v, p] : {std::pair{0, a}, {1, b}, {2, b_ulp}, {3, vector{5, 5, 5}}})
        EXPECT_TRUE(same_bits(m.vertices[v], p)) << v;
    EXPECT_EQ(page_weld({}).vertices.size(), 0u);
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
    report.piece_of = {1, 0, 1};
    report.pieces[1].first = 0;
    report.pieces[1].triangles = 2;
    report.flipped = {1, 0, 0};
    std::string page = page_of(list, report);
    EXPECT_NE(page.find("\"pieces_with_flips\":1,\"flipped_pieces\":[[1,0,2,1]]"),
              std::string::npos);
    EXPECT_NE(page.find("\"conflicts\":[{\"piece\":0,\"first\":0,\"at\":1,\"from\":0,"
                        "\"edge\":[[0.1,0.0,0.0],[1.0,0.0,0.0]],\"loop\":[1,0]}]"),
              std::string::npos);
    EXPECT_NE(page.find("\"repeated\":[1]"), std::string::npos);
    EXPECT_NE(page.find("\"not_finite\":[[2,\"+NAN\",0.0,0.0,\"-INF\",0.0,0.0,0.0,1.0,0.0]]"),
              std::string::npos);
    EXPECT_NE(page.find("\"verdict\":\"conflict\""), std::string::npos);
}

// A failing sink ends the page and says so.
TEST(HtmlPage, ReportsAFailingSink)
{
    const std::vector<polygon> list = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    int calls = 0;
    EXPECT_FALSE(write_html_page(list, {}, "{}", "mesh.txt", [&calls](const char*, std::size_t) {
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

// The sample's cells along any one axis spread over the set's table: inserting a row of cells
// looks at about one slot each, whichever axis the row runs along (a slot from the key's low
// bits alone put every cell of a row along x in one run, and a long mesh took minutes).
TEST(HtmlPage, CellSetLooksAtFewSlotsAlongEveryAxis)
{
    const std::uint32_t n = 50000;
    const std::pair<const char*, std::uint64_t (*)(std::uint32_t)> rows[] = {
        {"x", [](std::uint32_t i) { return page_cell(i, 7, 7); }},
        {"y", [](std::uint32_t i) { return page_cell(7, i, 7); }},
        {"z", [](std::uint32_t i) { return page_cell(7, 7, i); }},
        {"xy", [](std::uint32_t i) { return page_cell(i, i, 7); }},
        {"every 16th along x", [](std::uint32_t i) { return page_cell(16 * i, 7, 7); }},
    };
    for (auto [axis, cell] : rows) {
        cell_set cells(n);
        for (std::uint32_t i = 0; i < n; i++)
            ASSERT_TRUE(cells.insert(cell(i))) << axis << " " << i;
        for (std::uint32_t i = 0; i < n; i += 97)
            ASSERT_FALSE(cells.insert(cell(i))) << axis << " " << i;
        EXPECT_EQ(cells.count, n) << axis;
        EXPECT_LT(cells.probes, 3 * (n + n / 97)) << axis;
    }
}

// Thinning does not depend on the axis: a long strip along x keeps the same triangles as the
// same strip along y.
TEST(HtmlPage, ThinsAStripAlikeAlongXAndY)
{
    const std::size_t n = page_whole_limit + 100000;
    std::vector<polygon> along_x(n), along_y(n);
    auto point = [](std::size_t k) {
        return vector{float(k / 2) / 64, float(k % 2), float(k % 7) / 8};
    };
    for (std::size_t t = 0; t < n; t++) {
        along_x[t] = {point(t), point(t + 1), point(t + 2)};
        polygon& p = along_y[t];
        p = along_x[t];
        for (vector* v : {&p.u, &p.v, &p.w})
            std::swap(v->x, v->y);
    }
    std::vector<std::uint32_t> x_kept = page_triangles(along_x, page_weld(along_x), {});
    std::vector<std::uint32_t> y_kept = page_triangles(along_y, page_weld(along_y), {});
    EXPECT_GT(x_kept.size(), page_thinned_size / 2);
    EXPECT_EQ(x_kept, y_kept);
}

// A file's name reaches the page as text: markup as entities, printable UTF-8 as it is, and
// controls, invalid UTF-8 and characters that draw nothing or turn the text as \xNN.
TEST(HtmlPage, ShowsNamesAsText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"bunny.stl", "bunny.stl"},
        {"a<b>&\"c'.ply", "a&lt;b&gt;&amp;&quot;c&#39;.ply"},
        {"</title><script>x()</script>", "&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;"},
        {"mod\xc3\xa8le \xe6\xa8\xa1\xe5\x9e\x8b.obj",
         "mod\xc3\xa8le \xe6\xa8\xa1\xe5\x9e\x8b.obj"},
        {"line\nbreak\t\x1b[31m", "line\\x0abreak\\x09\\x1b[31m"},
        {"\x7f\xc2\x85", "\\x7f\\xc2\\x85"},                   // DEL, NEL
        {"\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},        // bytes of no character
        {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"}, // overlong '/', a surrogate
        {"gpj.\xe2\x80\xae"
         "exe",
         "gpj.\\xe2\\x80\\xaeexe"}, // right-to-left override
        {"a\xe2\x80\x8b"
         "b\xef\xbb\xbf",
         "a\\xe2\\x80\\x8bb\\xef\\xbb\\xbf"},             // zero width
        {"\xf0\x9f\x90\x87.stl", "\xf0\x9f\x90\x87.stl"}, // four bytes
        {"back\\slash", "back\\slash"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(shown_name(in), out) << in;
}

// The title and the heading name the file, escaped.
TEST(HtmlPage, TitleAndHeadingNameTheFile)
{
    const std::vector<polygon> list = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    std::string page;
    ASSERT_TRUE(write_html_page(list, {}, "{}", "<x>.stl", string_sink(page)));
    EXPECT_NE(page.find("<title>&lt;x&gt;.stl — polywind-mesh check</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Mesh check of <span id=\"file-name\">&lt;x&gt;.stl</span></h1>"),
              std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
}
