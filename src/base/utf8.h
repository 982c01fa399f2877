// UTF-8 as names and reports hold it: where a sequence is whole and valid, and what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace polywind {

// The length of the UTF-8 sequence that starts at s[i] (i < s.size()) when it is a whole valid
// one: 1 for ASCII, else 2 to 4 bytes in their shortest form, no surrogate, nothing beyond
// U+10FFFF. Otherwise 0, and skip (where given) is the length of its maximal subpart, at least
// 1: the bytes that begin a valid sequence before it breaks, which one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* skip = nullptr);

// The code point of the valid sequence of n bytes at s[i].
std::uint32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t n);

} // namespace polywind
