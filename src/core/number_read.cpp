// The grammar of the numbers: the value read of the text format, and the text of -s.
#include "core/number_read.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace polywind {

value_read read_value(const char* text, std::size_t n)
{
    std::size_t i = 0;
    // The next character with carriage returns passed over, or -1 at the end or a Ctrl-Z.
    auto peek = [&]() -> int {
        while (i < n && text[i] == '\r')
            i++;
        return i < n && text[i] != 0x1A ? (unsigned char)text[i] : -1;
    };
    while (i < n && (text[i] == ' ' || unsigned(text[i] - '\t') <= '\r' - '\t'))
        i++;
    int c = peek();
    if (c < 0)
        return {-1, 0, i};
    float value;
    const char* stop;
    if (read_common(text + i, text + n, value, stop)) {
        i = std::size_t(stop - text);
        i += i < n && text[i] == ',';
        return {1, value, i};
    }

    bool neg = false, sign = false;
    if (c == '+' || c == '-') {
        neg = c == '-';
        sign = true;
        i++;
        c = peek();
    }
    if (sign && (c == 'I' || c == 'N')) {
        const char* word = c == 'I' ? "INF" : "NAN";
        for (int k = 0; k < 3; k++) {
            if (peek() != word[k])
                return {0, 0, i}; // the letters that matched stay taken
            i++;
        }
        std::uint32_t bits = (c == 'I' ? 0x7f800000u : 0x7fc00000u) | (neg ? 0x80000000u : 0);
        std::memcpy(&value, &bits, 4);
        if (peek() == ',')
            i++;
        return {1, value, i};
    }

    // The first eighteen significant digits make d; later ones only move the point. A
    // carriage return inside a number is passed over like anywhere else in the text; it is
    // looked for only where a digit was not found, off the hot path.
    std::uint64_t d = 0;
    int significant = 0;
    long long shift = 0;
    bool digit = false;
    auto take_digits = [&](int fraction) {
        for (; i < n; i++) {
            unsigned g = unsigned(text[i] - '0');
            if (g > 9) {
                if (text[i] == '\r')
                    continue;
                break;
            }
            digit = true;
            if (significant < 18) {
                significant += d != 0 || g != 0;
                d = d * 10 + g;
                shift -= fraction;
            } else {
                shift += 1 - fraction;
            }
        }
    };
    take_digits(0);
    c = peek();
    if (c == '.') {
        i++;
        take_digits(1);
        c = peek();
    }
    if (!digit)
        return {0, 0, i};

    if (c == 'e' || c == 'E') {
        i++;
        c = peek();
        bool eneg = c == '-';
        if (c == '+' || c == '-') {
            i++;
            c = peek();
        }
        long long ex = 0;
        for (; c >= '0' && c <= '9'; i++, c = peek())
            if (ex < 1000000000000LL) // far past every float, so it may stop growing here
                ex = ex * 10 + (c - '0');
        shift += eneg ? -ex : ex;
    }
    value = decimal_float(d, shift);
    if (neg)
        value = -value;
    if (c == ',')
        i++;
    return {1, value, i};
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The span that the grammar finds is all that strtof sees, so its own extras (hexadecimal,
// lower-case words) never apply; in the C locale it rounds correctly for any length.
float grid_of(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        p++;
    const char* start = p;
    if (*p == '+' || *p == '-') {
        p++;
        if (std::strncmp(p, "INF", 3) == 0 || std::strncmp(p, "NAN", 3) == 0)
            return NAN;
    }
    int digits = 0, points = 0;
    for (; is_digit(*p) || (*p == '.' && points == 0); p++)
        *p == '.' ? points++ : digits++;
    if (digits == 0)
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (is_digit(*q)) {
            while (is_digit(*q))
                q++;
            p = q;
        }
    }
    float value = std::strtof(std::string(start, p).c_str(), nullptr);
    if (!std::isfinite(value))
        return NAN;
    return std::fabs(value);
}

} // namespace polywind
