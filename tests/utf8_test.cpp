// Where a UTF-8 sequence is whole and valid, and how much of a broken one a replacement covers.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace polywind;

TEST(Utf8, SequencesAndTheirMaximalSubparts)
{
    struct row {
        const char* what;
        std::string bytes;
        std::size_t length, skip;
        std::uint32_t code_point;
    };
    const row rows[] = {
        {"ASCII", "a", 1, 0, 'a'},
        {"a control is still one byte", "\x01", 1, 0, 1},
        {"two bytes", "\xc3\xa9", 2, 0, 0xe9},
        {"three bytes", "\xe2\x82\xac", 3, 0, 0x20ac},
        {"four bytes, the last code point", "\xf4\x8f\xbf\xbf", 4, 0, 0x10ffff},
        {"a stray continuation byte", "\x80", 0, 1, 0},
        {"C0 and C1 never lead", "\xc1\xbf", 0, 1, 0},
        {"an overlong three-byte form", "\xe0\x9f\xbf", 0, 1, 0},
        {"a surrogate", "\xed\xa0\x80", 0, 1, 0},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0, 1, 0},
        {"F5 never leads", "\xf5\x80\x80\x80", 0, 1, 0},
        {"cut short after two of three", "\xe2\x82", 0, 2, 0},
        {"broken at the third of four", "\xf0\x9f\x98" "a", 0, 3, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::size_t skip = 0;
        EXPECT_EQ(utf8_sequence(r.bytes, 0, &skip), r.length);
        EXPECT_EQ(skip, r.skip);
        if (r.length > 0) {
            EXPECT_EQ(utf8_code_point(r.bytes, 0, r.length), r.code_point);
        }
    }
    // A sequence is read where it starts, not from the front.
    EXPECT_EQ(utf8_sequence("ab\xc3\xa9", 2), 2u);
}
