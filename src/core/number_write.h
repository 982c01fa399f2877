// The tool's written number form: what "%f" prints, with the limits the text format sets.
#pragma once

#include <cstddef>
#include <string>

namespace polywind {

// The most bytes put_number writes, the one of no meaning behind a short number included.
inline constexpr int most_number_bytes = 42;

// Writes the number form of v at p and returns its end: six decimals rounded half-even from
// the stored value; at most eighteen significant digits, zeros after them, and forty digits
// in all; "+INF" "-INF" "+NAN" "-NAN". A short number may leave a byte of no meaning just
// behind its end, within most_number_bytes.
char* put_number(char* p, float v);
// Writes lines "x, y, z\n" of number forms, three values a line from values[0 .. 3 * lines),
// at p and returns their end, at most 3 * most_number_bytes + 5 bytes a line; nothing is
// written behind it.
char* put_lines(char* p, const float* values, std::size_t lines);

// The number form of v as a string.
std::string text_of(float v);

} // namespace polywind
