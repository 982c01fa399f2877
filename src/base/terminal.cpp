#include "base/terminal.h"

#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace polywind {

bool is_terminal(int fd)
{
    return ::isatty(fd) == 1;
}

unsigned terminal_columns(int fd)
{
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

std::thread thread_without_signals(std::function<void()> body)
{
    // A new thread starts with its creator's mask: block everything around the start only.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        std::thread t(std::move(body));
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return t;
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw;
    }
}

} // namespace polywind
