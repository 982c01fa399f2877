// JSON written as it is made: each value goes to a buffer that is handed to a sink whenever it
// fills, so a report of any length needs no more memory than the buffer.
#pragma once

#include "base/types.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace polywind {

// The writer places the commas and colons; the caller gives the values in order, a key before
// each value inside an object. Values at the top level are written one after another with
// nothing between them (see line_end). Nothing checks that order beyond an assert: the caller's
// code makes the shape, and the tests read what it writes back with a JSON parser.
class json_writer {
  public:
    // out must outlive the writer.
    explicit json_writer(const sink& out);
    json_writer(const json_writer&) = delete;
    json_writer& operator=(const json_writer&) = delete;

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // An object's key, escaped as a string is.
    void key(std::string_view name);
    // text as a JSON string: '"', '\\' and the control characters below 0x20 escaped (\b \f \n
    // \r \t, the others \u00xx), UTF-8 kept as it is; each maximal run of bytes that is no
    // UTF-8 (a stray continuation byte, an overlong form, a surrogate, a sequence cut short)
    // becomes U+FFFD, so the text is always valid JSON.
    void string(std::string_view text);
    template <std::integral T> void integer(T v)
    {
        if constexpr (std::is_signed_v<T>)
            signed_integer(v);
        else
            unsigned_integer(v);
    }
    // The shortest digits that read back as the same float (or double): "0.1", "1e-06",
    // "3.0", "-0.0", as a JSON library writes them. JSON has no infinity or NaN: null.
    void number(float v);
    void number(double v);
    void boolean(bool v);
    void null();
    // A point's coordinate as the tool's reports write it: a number as above, or, for what JSON
    // has no number for, the tool's own words as a string ("+INF", "-INF", "+NAN", "-NAN").
    void coordinate(float v);
    // A point as [x, y, z], each a coordinate.
    void point(vector p);
    // Text written as it is, as one value: for a value the caller has made JSON already.
    void raw(std::string_view json);
    // A line end after a whole value, as JSON Lines puts one after each record.
    void line_end();

    // Hands what is buffered to the sink; false when the sink has failed at any time (the
    // writer then writes nothing more).
    bool finish();

  private:
    void signed_integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void before_value();
    void put(const char* data, std::size_t n);
    void put(char c)
    {
        if (used == sizeof buffer)
            drain();
        buffer[used++] = c;
    }
    void drain();
    void escaped(std::string_view text);

    const sink& out;
    bool failed = false;
    bool need_comma = false;
    int depth = 0;
    std::size_t used = 0;
    char buffer[1 << 16];
};

// The text of v as json_writer::number writes it; buf holds at least 32 chars. The end of the
// text is returned.
char* json_number_text(char* buf, float v);
char* json_number_text(char* buf, double v);

} // namespace polywind
