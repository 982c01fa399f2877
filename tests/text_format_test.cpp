// The text format: the whole list read and written, whatever the threads and the blocks.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace polywind;

namespace {

const float inf = INFINITY;

// ---- the whole list --------------------------------------------------------------------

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

// The same text read at offsets, at most step bytes a read; a read that reaches fail_at fails,
// and a read that starts at gap gives nothing, as at the end of a file that shrank there and
// grew again.
positional_source stepping_file(const std::string& text, std::size_t step, long fail_at = -1,
                                long gap = -1)
{
    return [&text, step, fail_at, gap](char* buf, std::size_t cap, std::uint64_t at) -> long {
        if (at >= text.size() || long(at) == gap)
            return 0;
        std::size_t k = std::min({cap, step, text.size() - at});
        if (gap >= 0 && long(at) < gap)
            k = std::min(k, std::size_t(gap) - at);
        if (fail_at >= 0 && long(at + k) > fail_at)
            return -1;
        std::memcpy(buf, text.data() + at, k);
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

TEST(TextFormat, KeepsWholePolygonsBeforeTheFirstNonNumber)
{
    polygon_list list;
    for (const list_case& c : list_cases) {
        fault f = input_file(memory_source(c.text.data(), c.text.size()), list);
        EXPECT_EQ(f, c.result) << show(c.text);
        EXPECT_EQ(long(list.size()), c.polygons) << show(c.text);
    }
    std::string t = "1 2 3 4 5 6 7 8 9";
    ASSERT_EQ(input_file(memory_source(t.data(), t.size()), list), fault::none);
    EXPECT_TRUE(same_bits(list[0], polygon{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
}

// A read error is never taken for the end of the input, wherever it comes before the list
// has ended.
TEST(TextFormat, ReadErrorIsNoInput)
{
    polygon_list list;
    text_options tiny;
    tiny.block_bytes = 16;
    std::string t = nine + " " + nine + " word " + std::string(100, 'x');
    for (long fail_at : {0L, 5L, 17L, 20L, 30L, 34L}) {
        EXPECT_EQ(input_file(stepping_source(t, 7, fail_at), list), fault::no_input) << fail_at;
        EXPECT_EQ(input_file(stepping_source(t, 3, fail_at), list, tiny), fault::no_input)
            << fail_at;
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(input_file(stepping_file(t, 7, fail_at), list, tiny), fault::no_input) << fail_at;
        EXPECT_TRUE(list.empty());
    }
}

// Text with no white space to split at: a number longer than a block grows the buffer, and
// values joined by commas alone are read as the blocks come, whatever their size.
TEST(TextFormat, ReadsTokensLongerThanABlock)
{
    std::string huge = "0." + std::string(100000, '0') + "25e100001";
    std::string commas;
    for (int i = 0; i < 2000; i++)
        commas += std::to_string(i % 10) + ",";
    struct token_case {
        std::string text;
        long polygons;
        float last; // the list's last coordinate
    };
    const token_case cases[] = {
        {"1 2 3 4 5 6 7 8 " + huge, 1, 2.5f},
        {huge + ",1,2,3,4,5,6,7," + huge + ",", 1, 2.5f},
        {commas, 222, 7.0f},                // 2000 values: 222 polygons, two values left over
        {commas + "x" + commas, 222, 7.0f}, // the list ends at the x
        {"1 2 3 4 5 6 7 8 9 " + std::string(100000, 'x'), 1, 9.0f},
    };
    polygon_list list;
    for (std::size_t block : {std::size_t(16), std::size_t(1000), std::size_t(4) << 20}) {
        text_options how;
        how.block_bytes = block;
        for (const token_case& c : cases) {
            fault f = input_file(stepping_source(c.text, 1 + block / 3), list, how);
            EXPECT_EQ(f, fault::none) << block;
            EXPECT_EQ(long(list.size()), c.polygons) << block;
            if (f == fault::none) {
                EXPECT_TRUE(same_bits(list.back().w.z, c.last)) << block;
            }
        }
    }
}

// Nine coordinates a polygon, three lines of "%f, %f, %f" and nothing else.
TEST(TextFormat, WritesThreeLinesPerPolygon)
{
    const std::vector<polygon> list{
        {{1, -0.0f, 0.5f}, {inf, -inf, from_bits(0xffc00000)}, {123.456f, 1e19f, 1e-7f}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    std::string text;
    EXPECT_EQ(output_file(list, string_sink(text)), fault::none);
    EXPECT_EQ(text, "1.000000, -0.000000, 0.500000\n"
                    "+INF, -INF, -NAN\n"
                    "123.456001, 9999999980506447870.000000, 0.000000\n"
                    "0.000000, 0.000000, 0.000000\n"
                    "0.000000, 0.000000, 0.000000\n"
                    "0.000000, 0.000000, 0.000000\n");

    long calls = 0;
    sink failing = [&calls](const char*, std::size_t) { return ++calls < 0; };
    EXPECT_EQ(output_file(list, failing), fault::write);
    EXPECT_EQ(calls, 1);
}

// A failed write ends the writing at once, also when rounds of chunks are formatted on
// several threads: nothing more is handed to the sink.
TEST(TextFormat, WriteStopsAtTheFirstFailedWrite)
{
    const std::vector<polygon> list(5000, polygon{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    text_options how;
    how.threads = 4;
    how.chunk_polygons = 10;
    for (long fail_at : {1L, 2L, 3L, 4L, 7L, 100L, 499L, 500L}) {
        long calls = 0;
        sink failing = [&](const char*, std::size_t) { return ++calls < fail_at; };
        EXPECT_EQ(output_file(list, failing, how), fault::write) << fail_at;
        EXPECT_EQ(calls, fail_at);
    }
    std::string text;
    EXPECT_EQ(output_file(list, string_sink(text), how), fault::none);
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
    if (end == 1 || end == 2) {
        std::size_t at = rng() % s.size();
        s = s.substr(0, at) + (end == 1 ? "\x1a" : " word ") + s.substr(at);
    }
    return s;
}

// Read and written again, every text gives the same bytes whatever the threads, the block
// size and the pieces the source hands out.
TEST(TextFormat, ReadDoesNotDependOnThreadsOrBlocks)
{
    std::mt19937_64 rng(4);
    polygon_list list;
    for (int k = 0; k < 40; k++) {
        std::string text = random_text(rng, 20 + long(rng() % 1000));
        text_options one;
        one.threads = 1;
        fault first = input_file(memory_source(text.data(), text.size()), list, one);
        std::string want;
        if (first == fault::none)
            output_file(list, string_sink(want), one);
        for (int round = 0; round < 3; round++) {
            text_options how;
            how.threads = 1 + unsigned(rng() % 8);
            how.block_bytes = 1 + rng() % 200;
            how.split_bytes = 1 + rng() % 64;
            how.chunk_polygons = 1 + rng() % 20;
            for (int at_offsets = 0; at_offsets < 2; at_offsets++) {
                const std::size_t step = 1 + rng() % 300;
                fault f = at_offsets ? input_file(stepping_file(text, step), list, how)
                                     : input_file(stepping_source(text, step), list, how);
                EXPECT_EQ(f, first) << k;
                std::string got;
                if (f == fault::none)
                    output_file(list, string_sink(got), how);
                EXPECT_EQ(got, want) << k << " " << at_offsets << " " << show(text.substr(0, 200));
            }
        }
    }
}

// A file read in parts at once ends where a read from the end of what was taken gives
// nothing, even when reads further on would give more: parts behind a short one are dropped.
TEST(TextFormat, FileEndsWhereAReadGivesNothing)
{
    std::mt19937_64 rng(6);
    std::string text;
    for (int i = 0; i < 2500000; i++)
        text += std::to_string(i % 1000) + (i % 3 == 2 ? "\n" : ", ");
    // Blocks of two megabytes, which four threads read in three parts each; from the seventh
    // block on the buffers are used again, so a part taken behind a gap would read on in the
    // text they held before.
    for (long gap :
         {0L, 5L, 1000001L, 3000000L, 7500000L, 8200000L, 9000000L, long(text.size()) - 1}) {
        std::string head = text.substr(0, std::size_t(gap));
        polygon_list want, got;
        fault first = input_file(memory_source(head.data(), head.size()), want);
        for (unsigned threads : {1u, 4u}) {
            text_options how;
            how.threads = threads;
            how.block_bytes = std::size_t(2) << 20;
            ASSERT_EQ(input_file(stepping_file(text, 1 + rng() % (1 << 22), -1, gap), got, how),
                      first)
                << gap;
            ASSERT_EQ(got.size(), want.size()) << gap;
            EXPECT_TRUE(
                std::equal(got.begin(), got.end(), want.begin(),
                           [](const polygon& a, const polygon& b) { return same_bits(a, b); }))
                << gap;
        }
    }
}

// Long lists go through every chunk of the store and the threads of both directions.
TEST(TextFormat, ReadsAndWritesLongLists)
{
    std::mt19937_64 rng(5);
    long count = 300000; // 2.7 million values: the list grows many times, over several blocks
    std::vector<polygon> list(static_cast<std::size_t>(count));
    for (polygon& p : list) {
        float* f = &p.u.x;
        for (int i = 0; i < 9; i++)
            f[i] = float(int(rng() % 2000000) - 1000000) / 64;
    }
    std::string text;
    text_options four;
    four.threads = 4;
    ASSERT_EQ(output_file(list, string_sink(text), four), fault::none);
    polygon_list read;
    ASSERT_EQ(input_file(memory_source(text.data(), text.size()), read, four), fault::none);
    ASSERT_EQ(long(read.size()), count);
    long wrong = 0;
    for (long i = 0; i < count; i++)
        wrong += !same_bits(read[std::size_t(i)], list[std::size_t(i)]);
    EXPECT_EQ(wrong, 0);
}

} // namespace
