/*
 * Streams JSON text to a sink through a fixed 64 KiB buffer. A value begins with before_value,
 * which writes the comma owed to the value before it, and then appends its text with put; key
 * writes its own comma and clears need_comma, so that its value follows the colon directly. put
 * drains the buffer when it is full, and once the sink refuses a block, failed stays set and later
 * bytes are dropped until finish reports it. finish has to be called last, because nothing drains
 * the buffer on destruction.
 */
#include "base/json_writer.h"
#include "base/utf8.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace polywind {

namespace {

// The shortest digits of v (v finite, not zero, positive), laid out as JSON libraries lay them
// out: plain from 10^-5 up to 10^max_exp, else one digit, a point and more digits where there
// are more, and an exponent of at least two digits with its sign. A whole number keeps ".0"
// so that it reads back as a floating-point number.
template <class F> char* layout(char* buf, F v, int max_exp)
{
    // Scientific form is "d[.ddd]e±XX" with the fewest digits that read back as v.
    char sci[40];
    char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    char digits[24];
    int k = 0;
    const char* p = sci;
    for (; p < end && *p != 'e'; p++)
        if (*p != '.')
            digits[k++] = *p;
    int e = 0;
    // from_chars takes a minus sign but no plus, so a plus is stepped over: "e+07" is read from
    // "07", "e-05" from "-05".
    std::from_chars(p + 1 + (p[1] == '+'), end, e);
    // 1234.5 comes as 1.2345e+03: the digits are 12345, e is 3 and the point goes after n = 4
    // digits.
    const int n = e + 1; // where the point goes, counted from the first digit
    // A whole number: 1500 has digits 15 and n = 4, so two zeros fill it up before ".0".
    if (k <= n && n <= max_exp) {
        std::memcpy(buf, digits, k);
        std::memset(buf + k, '0', n - k);
        buf[n] = '.';
        buf[n + 1] = '0';
        return buf + n + 2;
    }
    // The point falls among the digits, since k > n here: 12.5 has k = 3 and n = 2.
    if (0 < n && n <= max_exp) {
        std::memcpy(buf, digits, n);
        buf[n] = '.';
        std::memcpy(buf + n + 1, digits + n, k - n);
        return buf + k + 1;
    }
    // Below 1: 0.00025 has n = -3, so three zeros follow "0.". The smallest power of ten kept
    // plain is 0.0001; 0.00001 has n = -4 and gets an exponent, "1e-05".
    if (-4 < n && n <= 0) {
        buf[0] = '0';
        buf[1] = '.';
        std::memset(buf + 2, '0', -n);
        std::memcpy(buf + 2 - n, digits, k);
        return buf + 2 - n + k;
    }
    *buf++ = digits[0];
    // A single digit takes no point: "1e+20", but "1.5e+20".
    if (k > 1) {
        *buf++ = '.';
        std::memcpy(buf, digits + 1, k - 1);
        buf += k - 1;
    }
    *buf++ = 'e';
    const int x = n - 1;
    *buf++ = x < 0 ? '-' : '+';
    const int a = x < 0 ? -x : x;
    if (a < 10)
        *buf++ = '0';
    return std::to_chars(buf, buf + 4, a).ptr;
}

template <class F> char* number_text(char* buf, F v)
{
    if (!std::isfinite(v)) {
        std::memcpy(buf, "null", 4);
        return buf + 4;
    }
    // signbit rather than v < 0, so that negative zero keeps its sign and becomes "-0.0".
    if (std::signbit(v)) {
        *buf++ = '-';
        v = -v;
    }
    if (v == 0) {
        std::memcpy(buf, "0.0", 3);
        return buf + 3;
    }
    // digits10 is 6 for float and 15 for double, so a million is "1e+06" as a float and
    // "1000000.0" as a double.
    return layout(buf, v, std::numeric_limits<F>::digits10);
}

} // namespace

char* json_number_text(char* buf, float v)
{
    return number_text(buf, v);
}

char* json_number_text(char* buf, double v)
{
    return number_text(buf, v);
}

json_writer::json_writer(const sink& to) : out(to) {}

void json_writer::drain()
{
    if (!failed && used > 0)
        failed = !out(buffer, used);
    // Reset after a failure too: put relies on drain to make room, and its loop would not end
    // otherwise.
    used = 0;
}

void json_writer::put(const char* data, std::size_t n)
{
    while (n > 0) {
        if (used == sizeof buffer)
            drain();
        const std::size_t k = std::min(n, sizeof buffer - used);
        std::memcpy(buffer + used, data, k);
        used += k;
        data += k;
        n -= k;
    }
}

void json_writer::before_value()
{
    // At depth 0 no comma is written, so top-level values may follow one another.
    if (need_comma && depth > 0)
        put(',');
    need_comma = true;
}

void json_writer::begin_object()
{
    before_value();
    put('{');
    // The first member inside takes no comma; end_object sets the flag again, because the closed
    // object is itself a value that the next one must be parted from.
    need_comma = false;
    depth++;
}

void json_writer::end_object()
{
    assert(depth > 0);
    depth--;
    put('}');
    need_comma = true;
}

void json_writer::begin_array()
{
    before_value();
    put('[');
    need_comma = false;
    depth++;
}

void json_writer::end_array()
{
    assert(depth > 0);
    depth--;
    put(']');
    need_comma = true;
}

void json_writer::key(std::string_view name)
{
    if (need_comma)
        put(',');
    escaped(name);
    put(':');
    // The value's before_value then writes no comma but sets the flag for the next key, which
    // gives {"a":1,"b":2}.
    need_comma = false;
}

void json_writer::string(std::string_view text)
{
    before_value();
    escaped(text);
}

void json_writer::escaped(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    put('"');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t plain = 0; // the start of the run of bytes that go out as they are
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            i++;
            continue;
        }
        std::size_t skip = 0, length = 0;
        if (c >= 0x80) {
            // A positive length is a whole sequence, which stays in the plain run; at 0, skip is
            // the number of bytes that one U+FFFD replaces.
            length = utf8_sequence(text, i, &skip);
            if (length > 0) {
                i += length;
                continue;
            }
        }
        // The run before the special byte goes out first. For ab"c, i is 2 here: ab is written,
        // then the escaped quote, plain becomes 3, and the put after the loop writes c.
        put(text.data() + plain, i - plain);
        if (c >= 0x80) {
            put("\xef\xbf\xbd", 3);
            i += skip;
        } else {
            char e[6] = {'\\', 0};
            std::size_t size = 2;
            switch (c) {
            case '"':
                e[1] = '"';
                break;
            case '\\':
                e[1] = '\\';
                break;
            case '\b':
                e[1] = 'b';
                break;
            case '\f':
                e[1] = 'f';
                break;
            case '\n':
                e[1] = 'n';
                break;
            case '\r':
                e[1] = 'r';
                break;
            case '\t':
                e[1] = 't';
                break;
            default:
                std::memcpy(e + 1, "u00", 3);
                e[4] = hex[c >> 4];
                e[5] = hex[c & 15];
                size = 6;
            }
            put(e, size);
            i++;
        }
        plain = i;
    }
    put(text.data() + plain, n - plain);
    put('"');
}

void json_writer::signed_integer(std::int64_t v)
{
    before_value();
    // The longest value, the lowest 64-bit integer, takes 20 chars with its sign.
    char buf[24];
    put(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

void json_writer::unsigned_integer(std::uint64_t v)
{
    before_value();
    char buf[24];
    put(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

void json_writer::number(float v)
{
    before_value();
    char buf[40];
    put(buf, json_number_text(buf, v) - buf);
}

void json_writer::number(double v)
{
    before_value();
    char buf[40];
    put(buf, json_number_text(buf, v) - buf);
}

void json_writer::boolean(bool v)
{
    before_value();
    if (v)
        put("true", 4);
    else
        put("false", 5);
}

void json_writer::null()
{
    before_value();
    put("null", 4);
}

void json_writer::coordinate(float v)
{
    // NaN compares false with everything, so its sign can only be read from the sign bit.
    if (std::isnan(v))
        string(std::signbit(v) ? "-NAN" : "+NAN");
    else if (std::isinf(v))
        string(v < 0 ? "-INF" : "+INF");
    else
        number(v);
}

void json_writer::point(vector p)
{
    begin_array();
    coordinate(p.x);
    coordinate(p.y);
    coordinate(p.z);
    end_array();
}

void json_writer::raw(std::string_view json)
{
    before_value();
    put(json.data(), json.size());
}

void json_writer::line_end()
{
    // A line end inside an open object or array would split the record over two lines.
    assert(depth == 0);
    put('\n');
    need_comma = false;
}

bool json_writer::finish()
{
    // Sends the part block still held; after an earlier failure the sink is not called again.
    drain();
    return !failed;
}

} // namespace polywind
