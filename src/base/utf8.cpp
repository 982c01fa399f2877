/*
 * Tests the bytes at an index against the well-formed UTF-8 ranges, then builds the code point;
 * the second step checks nothing, so its n must be a length the first returned.
 */
#include "base/utf8.h"

namespace polywind {

std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* skip)
{
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = at(0);
    if (c < 0x80)
        return 1;
    // 80 to C1 and F5 to FF start no sequence: length 0 skips the loop.
    const std::size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                               : c >= 0xe0 && c <= 0xef ? 3
                               : c >= 0xf0 && c <= 0xf4 ? 4
                                                        : 0;
    // The second byte's range is narrower after E0 (no overlong form), ED (no surrogate), F0
    // (no overlong form) and F4 (nothing beyond U+10FFFF).
    const unsigned char lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    std::size_t k = 1;
    for (; k < length && i + k < s.size(); k++)
        if (at(k) < (k == 1 ? lo : 0x80) || at(k) > (k == 1 ? hi : 0xbf))
            break;
    if (length > 0 && k == length)
        return length;
    // The lead byte and the continuations that fitted: E2 82 41 gives 2, a stray 80 gives 1.
    if (skip)
        *skip = k;
    return 0;
}

std::uint32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t n)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t v = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    // E2 82 AC runs 2, 0x82, 0x20AC.
    for (std::size_t k = 1; k < n; k++)
        v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    return v;
}

} // namespace polywind
