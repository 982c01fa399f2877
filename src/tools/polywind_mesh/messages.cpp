#include "messages.h"

#include "base/fd_io.h"
#include "base/terminal.h"
#include "base/utf8.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace polywind {

namespace {

using clock = std::chrono::steady_clock;

// How long a run goes before its progress shows, and how often the line is redrawn after.
constexpr auto progress_delay = std::chrono::seconds(1);
constexpr auto progress_period = std::chrono::milliseconds(100);

// One lock for all of standard error, so that a message never lands inside the progress line.
struct error_stream {
    std::mutex lock;
    std::condition_variable wake;
    std::string last;
    bool quiet = false;
    // Progress.
    bool on = false, held = false, stop = false, changed = false, drawn = false;
    std::string what;
    clock::time_point start;
    std::thread drawer;
};

error_stream& stream()
{
    static error_stream s;
    return s;
}

// The length of the UTF-8 sequence at s[i] if it is a whole, printable one (no control, C0 or
// C1), else 0.
std::size_t printable_sequence(const std::string& s, std::size_t i)
{
    const std::size_t n = utf8_sequence(s, i);
    const std::uint32_t v = n > 0 ? utf8_code_point(s, i, n) : 0;
    return v >= 0x20 && (v < 0x7f || v > 0x9f) ? n : 0;
}

// The line of progress as it fits in the terminal: whole UTF-8 sequences, one column each.
std::string fitted(const std::string& text, unsigned columns)
{
    std::size_t width = columns > 1 ? columns - 1 : 79, used = 0, i = 0;
    while (i < text.size() && used < width) {
        i++;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
            i++;
        used++;
    }
    return text.substr(0, i);
}

void write_error(const std::string& bytes)
{
    write_all(2, bytes.data(), bytes.size());
}

// Under the lock.
void erase_progress(error_stream& s)
{
    if (s.drawn)
        write_error("\r\x1b[K");
    s.drawn = false;
}

void draw_progress(error_stream& s)
{
    // Back to the line's start, the text, and the rest of the old line cleared.
    std::string line = "\r";
    line += fitted("polywind-mesh: " + s.what, terminal_columns(2));
    line += "\x1b[K";
    write_error(line);
    s.drawn = true;
    s.changed = false;
}

void run_drawer()
{
    error_stream& s = stream();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.wake.wait_until(hold, s.start + progress_delay, [&] { return s.stop; }))
        return;
    for (;;) {
        if (s.changed && !s.held && !s.what.empty())
            draw_progress(s);
        if (s.wake.wait_for(hold, progress_period, [&] { return s.stop; }))
            return;
    }
}

} // namespace

void print_message(const std::string& text)
{
    error_stream& s = stream();
    std::lock_guard<std::mutex> hold(s.lock);
    erase_progress(s);
    s.changed = true; // drawn again at the next turn, below the message
    s.last = text;
    write_error("polywind-mesh: " + text + "\n");
}

const std::string& last_message()
{
    return stream().last;
}

void set_quiet(bool quiet)
{
    stream().quiet = quiet;
}

bool quiet()
{
    return stream().quiet;
}

void remark(const std::string& text)
{
    if (!quiet())
        print_message(text);
}

std::string shown_name(const std::string& name)
{
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t n = printable_sequence(name, i);
        if (n == 0)
            break;
        i += n;
    }
    if (i == name.size())
        return name;
    static const char hex[] = "0123456789abcdef";
    std::string s = "\"";
    for (i = 0; i < name.size();) {
        std::size_t n = printable_sequence(name, i);
        if (n > 0 && name[i] != '"' && name[i] != '\\') {
            s.append(name, i, n);
            i += n;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(name[i++]);
        s += "\\x";
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s + "\"";
}


void start_progress()
{
    error_stream& s = stream();
    if (s.quiet || s.on || !is_terminal(2))
        return;
    s.on = true;
    s.start = clock::now();
    try {
        s.drawer = thread_without_signals(run_drawer);
    } catch (const std::system_error&) {
        s.on = false; // no thread, no progress: the run itself goes on
    }
}

void show_progress(const std::string& what)
{
    error_stream& s = stream();
    if (!s.on)
        return;
    std::lock_guard<std::mutex> hold(s.lock);
    s.what = what;
    s.changed = true;
}

void hold_progress()
{
    error_stream& s = stream();
    if (!s.on)
        return;
    std::lock_guard<std::mutex> hold(s.lock);
    s.held = true;
    erase_progress(s);
}

void end_progress()
{
    error_stream& s = stream();
    if (!s.on)
        return;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stop = true;
    }
    s.wake.notify_all();
    s.drawer.join();
    std::lock_guard<std::mutex> hold(s.lock);
    erase_progress(s);
    s.on = false;
}

} // namespace polywind
