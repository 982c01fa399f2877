// What a program needs to draw a line of progress on a terminal: whether a descriptor is one,
// how wide it is, and a thread that draws without taking the signals meant for the work.
#pragma once

#include <functional>
#include <thread>

namespace polywind {

// True when fd is open on a terminal.
bool is_terminal(int fd);
// The width in columns of the terminal on fd; 0 when fd is no terminal or gives no width.
unsigned terminal_columns(int fd);
// A thread running body with every signal blocked, so that a stop signal reaches the thread
// that handles it (the safe replacement of a file removes its temporary file there). Throws
// std::system_error when the system gives no thread.
std::thread thread_without_signals(std::function<void()> body);

} // namespace polywind
