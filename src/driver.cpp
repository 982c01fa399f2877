// The command-line driver: scans the options, runs the steps in their fixed order.
#include "polywind.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The processors this process may run on (taskset, cgroups' cpusets), not all the machine has:
// more threads than processors only take turns.
static unsigned usable_processors()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

unsigned workers = usable_processors();

// ---- the pool of threads ----------------------------------------------------------------

// Starting a thread costs tens of microseconds, and the steps hand out work in rounds dozens
// of times a run: the threads are started once, on first need, and wait between rounds. Only
// one round runs at a time; a round asked for meanwhile, or from inside a task, runs on its
// caller alone, which gives the same result.
namespace {
struct pool {
    std::mutex lock;
    std::condition_variable wake, idle;
    std::size_t started = 0;
    bool running = false;
    std::size_t wanted = 0; // helpers still to join this round
    std::size_t inside = 0; // helpers at work on it
    // The round: tasks handed out in order until none is left or one has failed.
    void (*call)(const void*, std::size_t) = nullptr;
    const void* context = nullptr;
    std::size_t tasks = 0;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;

    void work()
    {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < tasks;)
                call(context, i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            if (!failure)
                failure = std::current_exception();
            next = tasks;
        }
    }
    void serve();
};

// Set on a thread while it runs tasks of a round.
thread_local bool in_round = false;

void pool::serve()
{
    in_round = true;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [&] { return wanted > 0; });
        wanted--;
        inside++;
        hold.unlock();
        work();
        hold.lock();
        if (--inside == 0)
            idle.notify_all();
    }
}

// Never destroyed: its threads wait on it until the process ends.
pool& the_pool()
{
    static pool* p = new pool;
    return *p;
}
} // namespace

void run_on_pool(std::size_t tasks, std::size_t threads, void (*call)(const void*, std::size_t),
                 const void* context)
{
    auto alone = [&] {
        for (std::size_t i = 0; i < tasks; i++)
            call(context, i);
    };
    if (std::min(threads, tasks) <= 1 || in_round)
        return alone();
    const std::size_t helpers = std::min(threads, tasks) - 1; // this thread is the last one
    pool& p = the_pool();
    std::unique_lock<std::mutex> hold(p.lock);
    if (p.running) {
        hold.unlock();
        return alone();
    }
    // The pool's threads take no signal: a stop signal reaches the thread that handles it.
    while (p.started < helpers) {
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool ok = true;
        try {
            std::thread([&p] { p.serve(); }).detach();
        } catch (...) {
            ok = false; // the threads already there, this one among them, take the rest
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!ok)
            break;
        p.started++;
    }
    p.running = true;
    p.call = call;
    p.context = context;
    p.tasks = tasks;
    p.next = 0;
    p.failure = nullptr;
    p.wanted = std::min(helpers, p.started);
    hold.unlock();
    p.wake.notify_all();
    in_round = true;
    p.work();
    in_round = false;
    hold.lock();
    // Helpers that have not woken yet stay out: the round is over once those inside are done.
    p.wanted = 0;
    p.idle.wait(hold, [&] { return p.inside == 0; });
    p.running = false;
    std::exception_ptr failure = std::exchange(p.failure, nullptr);
    hold.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

const char* fault_text(fault f)
{
    switch (f) {
    case fault::none:
    case fault::cmdline:
        return "";
    case fault::no_input:
        return "Input file does not exist!\n";
    case fault::format:
        return "Input file is not in a proper format.\n";
    case fault::conflict:
        return "** CONFLICT FOUND **\nNormalization failed!\n";
    case fault::bad_output:
        return "Invalid output filename!\n";
    case fault::write:
        return "Output could not be written!\n";
    case fault::memory:
        return "Out of memory!\n";
    }
    return "";
}

source memory_source(const char* data, std::size_t n)
{
    std::size_t at = 0;
    return [data, n, at](char* buf, std::size_t cap) mutable -> long {
        std::size_t k = n - at < cap ? n - at : cap;
        if (k > 0)
            std::memcpy(buf, data + at, k);
        at += k;
        return static_cast<long>(k);
    };
}

sink string_sink(std::string& text)
{
    return [&text](const char* data, std::size_t n) {
        text.append(data, n);
        return true;
    };
}

// ---- raw file descriptors ---------------------------------------------------------------

// All n bytes to fd, through short writes and interrupted calls.
static bool write_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, data, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

static source fd_source(int fd)
{
    return [fd](char* buf, std::size_t cap) -> long {
        for (;;) {
            ssize_t k = ::read(fd, buf, cap);
            if (k >= 0)
                return static_cast<long>(k);
            if (errno != EINTR)
                return -1;
        }
    };
}

// A buffer in front of one descriptor. Once a write has failed every later one fails too,
// so a lost block is never followed by text that would hide the gap.
struct fd_writer {
    int fd = -1;
    bool failed = false;
    std::size_t used = 0;
    // For a file that is flushed to disk at the end: the disk starts on what is written every
    // few megabytes, so that the flush waits for the last of it rather than for all of it.
    bool early_writeback = false;
    off_t written = 0, handed_to_disk = 0;
    char buf[1 << 16];
};

static const off_t writeback_step = off_t(8) << 20;

static bool send(fd_writer& w, const char* data, std::size_t n)
{
    if (!write_all(w.fd, data, n))
        return false;
    w.written += static_cast<off_t>(n);
    if (w.early_writeback && w.written - w.handed_to_disk >= writeback_step) {
        // Only a hint: a file system that cannot do it leaves all of it to the flush.
        ::sync_file_range(w.fd, w.handed_to_disk, w.written - w.handed_to_disk,
                          SYNC_FILE_RANGE_WRITE);
        w.handed_to_disk = w.written;
    }
    return true;
}

static bool flush(fd_writer& w)
{
    if (!w.failed && w.used > 0 && !send(w, w.buf, w.used))
        w.failed = true;
    w.used = 0;
    return !w.failed;
}

static bool put(fd_writer& w, const char* data, std::size_t n)
{
    if (w.failed)
        return false;
    if (n == 0)
        return true; // data may be null then, which memcpy must not see
    if (w.used + n > sizeof w.buf) {
        if (!flush(w))
            return false;
        if (n >= sizeof w.buf) {
            w.failed = !send(w, data, n);
            return !w.failed;
        }
    }
    std::memcpy(w.buf + w.used, data, n);
    w.used += n;
    return true;
}

static sink writer_sink(fd_writer& w)
{
    return [&w](const char* data, std::size_t n) { return put(w, data, n); };
}

// Standard output: report lines and, without -o, the polygon text, in the order printed.
static fd_writer std_out;

static void print(const std::string& text)
{
    put(std_out, text.data(), text.size());
}

static void print_error(const char* text)
{
    write_all(2, text, std::strlen(text));
}

// A closed standard descriptor would be handed out again by the next open, and the input file
// or the result would then pass for standard input or output. Each gets /dev/null opened the
// wrong way round instead, so using it fails as using a closed one does.
static void hold_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

// ---- the temporary file of -o -----------------------------------------------------------

// The temporary file's path lives in static storage so that a signal handler can remove it.
static char temp_path[PATH_MAX + 32];
static volatile sig_atomic_t temp_live = 0;
static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction saved_actions[3];

static void on_stop_signal(int sig)
{
    if (temp_live)
        ::unlink(temp_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Blocks the stop signals, keeping the mask before in old; false puts old back.
static void block_stop_signals(bool block, sigset_t* old)
{
    if (!block) {
        ::sigprocmask(SIG_SETMASK, old, nullptr);
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals)
        sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, old);
}

// Handlers go only where the signal is not ignored: a run started in the background with
// SIGINT ignored must keep ignoring it.
static void catch_stop_signals()
{
    for (int i = 0; i < 3; i++) {
        struct sigaction now {};
        now.sa_handler = on_stop_signal;
        sigemptyset(&now.sa_mask);
        ::sigaction(stop_signals[i], nullptr, &saved_actions[i]);
        if (saved_actions[i].sa_handler != SIG_IGN)
            ::sigaction(stop_signals[i], &now, nullptr);
    }
}

static void release_stop_signals()
{
    for (int i = 0; i < 3; i++)
        ::sigaction(stop_signals[i], &saved_actions[i], nullptr);
}

// Creates the temporary file in dir (empty or ending in '/'), signals blocked so that no
// signal falls between its creation and temp_live. Returns the descriptor or -1.
static int make_temp(const std::string& dir)
{
    std::string name = dir + ".polywind-XXXXXX";
    if (name.size() >= sizeof temp_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    sigset_t old;
    block_stop_signals(true, &old);
    std::memcpy(temp_path, name.c_str(), name.size() + 1);
    int fd = ::mkostemp(temp_path, O_CLOEXEC);
    int saved = errno;
    if (fd >= 0)
        temp_live = 1;
    block_stop_signals(false, &old);
    errno = saved;
    return fd;
}

static void drop_temp()
{
    sigset_t old;
    block_stop_signals(true, &old);
    if (temp_live)
        ::unlink(temp_path);
    temp_live = 0;
    block_stop_signals(false, &old);
}

// Moves the finished temporary file over target; after that nothing is left to remove.
static bool commit_temp(const std::string& target)
{
    sigset_t old;
    block_stop_signals(true, &old);
    bool ok = ::rename(temp_path, target.c_str()) == 0;
    if (ok)
        temp_live = 0;
    block_stop_signals(false, &old);
    return ok;
}

// ---- writing the result -----------------------------------------------------------------

static std::string dir_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path that name finally stands for once symbolic links are followed: the file the
// result replaces (or creates, behind a dangling link), so that the link itself stays.
static std::string final_path(const std::string& name)
{
    std::string p = name;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::string target(PATH_MAX, '\0');
        ssize_t k = ::readlink(p.c_str(), target.data(), target.size());
        if (k <= 0 || static_cast<std::size_t>(k) >= target.size())
            return p;
        target.resize(static_cast<std::size_t>(k));
        p = target[0] == '/' ? target : dir_of(p) + target;
    }
    return p;
}

// A file system that cannot sync (EINVAL) keeps nothing back that a sync would write.
static bool synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL;
}

static bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes the list through a fresh buffer onto fd, already open; to_be_synced when fd is
// flushed to disk afterwards.
static fault write_list(int fd, bool to_be_synced)
{
    auto w = std::make_unique<fd_writer>();
    w->fd = fd;
    w->early_writeback = to_be_synced;
    fault f = output_file(writer_sink(*w));
    if (f == fault::none && !flush(*w))
        f = fault::write;
    return f;
}

// Rewrites an existing file in place, for a writable file whose directory takes no new file.
// The text is made in full first, so only the writing itself can fail part way.
static fault write_in_place(int fd)
{
    std::string text;
    fault f = output_file(string_sink(text));
    if (f != fault::none)
        return f;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !write_all(fd, text.data(), text.size()) ||
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || !synced(fd))
        return fault::write;
    return fault::none;
}

// A file that is no regular file (a device, a FIFO, a terminal) is opened and written
// directly, as the plain "wt" open would.
static fault write_direct(const std::string& name)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return fault::bad_output;
    fault f = write_list(fd, false);
    if (::close(fd) != 0 && f == fault::none)
        f = fault::write;
    return f;
}

// The result goes to a new file beside the target, and only a complete, flushed file is
// renamed over it: a failure at any point leaves the old file as it was. When the directory
// takes no new file, fault::bad_output, and closed says whether it was for want of rights.
static fault write_replacing(const std::string& target, const struct stat* old, bool& closed)
{
    int fd = make_temp(dir_of(target));
    closed = fd < 0 && (errno == EACCES || errno == EPERM);
    if (fd < 0)
        return fault::bad_output;
    if (old) {
        // Owner and group where allowed; the mode after them, since a change of owner clears
        // the set-id bits.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        ::fchmod(fd, old->st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    fault f = write_list(fd, true);
    if (f == fault::none && !synced(fd))
        f = fault::write;
    if (::close(fd) != 0 && f == fault::none)
        f = fault::write;
    if (f == fault::none && !commit_temp(target)) {
        // A sticky directory lets only the owner replace a file that others may still write.
        closed = errno == EACCES || errno == EPERM;
        f = closed ? fault::bad_output : fault::write;
    }
    if (f != fault::none) {
        drop_temp();
        return f;
    }
    // The rename lasts a crash only once the directory is on disk too; a directory that
    // cannot be synced changes nothing for the result.
    std::string dir = dir_of(target);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return fault::none;
}

static fault write_output_file(const std::string& name)
{
    if (name.empty())
        return fault::bad_output;
    struct stat st, out_st;
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fault::bad_output;
        bool closed;
        catch_stop_signals();
        fault f = write_replacing(final_path(name), nullptr, closed);
        release_stop_signals();
        return f;
    }
    // The file standard output already writes to (-o /dev/stdout): the text follows the report
    // lines there, as it would without -o, and nothing is replaced under standard output.
    if (::fstat(1, &out_st) == 0 && same_file(st, out_st)) {
        bool ok = output_file(writer_sink(std_out)) == fault::none && flush(std_out);
        return ok ? fault::none : fault::write;
    }
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? fault::bad_output : write_direct(name);
    // Really opening it tells whether this user may write it: root passes every access(2)
    // test, and a read-only file system fails only here.
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fault::bad_output;
    struct stat opened, found;
    std::string target = final_path(name);
    fault f;
    if (::fstat(fd, &opened) != 0 || ::stat(target.c_str(), &found) != 0 ||
        !same_file(opened, found)) {
        // Links that name no path (/proc/self/fd/...): the file can only be written as it is.
        f = write_in_place(fd);
    } else {
        bool closed;
        catch_stop_signals();
        f = write_replacing(target, &opened, closed);
        release_stop_signals();
        // The user may write the file but not replace it (a closed or sticky directory): the
        // file is rewritten where it is, as plain opening would allow. Any other trouble with
        // the temporary file is a failed write, the file being one the user may write.
        if (f == fault::bad_output)
            f = closed ? write_in_place(fd) : fault::write;
    }
    if (::close(fd) != 0 && f == fault::none)
        f = fault::write;
    return f;
}

// ---- the command line -------------------------------------------------------------------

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

static const char* const help_lines[] = {
    "Usage:\n",
    " [-h] [-i filename] [-o filename] [-s xxxx] [-n] [-f] \n", // behind the program name
    "\nFlags:\n",
    "-h            : this help screen\n",
    "-i filename   : loads this file to work on\n",
    "-o filename   : writes results to this file when done\n",
    "-s xxxx       : snaps all points to a grid of this size\n",
    "-n            : matches the surfaces of all polygons to one side\n",
    "-f            : flips the surfaces of all polygons over\n",
};

struct options {
    bool fl = false, norm = false, din = false, dout = false;
    float grid = 0;
    std::string inname, outname;
};

enum class scan_end { run, help, error };

static scan_end scan(int argc, char** argv, options& o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strlen(a) != 2 || a[0] != '-')
            return scan_end::error;
        // A value option as the last argument takes the empty text.
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        switch (a[1]) {
        case 'f':
            o.fl = true;
            break;
        case 'n':
            o.norm = true;
            break;
        case 'h':
            return scan_end::help;
        case 'i':
            o.inname = value;
            o.din = true;
            i++;
            break;
        case 'o':
            o.outname = value;
            o.dout = true;
            i++;
            break;
        case 's':
            o.grid = grid_of(value);
            if (std::isnan(o.grid))
                return scan_end::error; // met now, so "-s +INF -h" is this error
            i++;
            break;
        default:
            return scan_end::error;
        }
    }
    return scan_end::run;
}

// ---- the run ----------------------------------------------------------------------------

static fault read_input(const options& o)
{
    if (!o.din)
        return input_file(fd_source(0));
    int fd = ::open(o.inname.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fault::no_input;
    struct stat st;
    fault f =
        ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? fault::no_input : input_file(fd_source(fd));
    ::close(fd);
    return f;
}

// Replaces every polygon by change(polygon), a pure function, in ranges on the workers.
template <class F> static void change_each(const F& change)
{
    const long grain = 65536;
    run_parallel(static_cast<std::size_t>((polycount + grain - 1) / grain), workers,
                 [&](std::size_t t) {
                     long end = std::min(polycount, static_cast<long>(t + 1) * grain);
                     for (long i = static_cast<long>(t) * grain; i < end; i++)
                         polylist[i] = change(polylist[i]);
                 });
}

// The steps after the command line, in their fixed order whatever the order of the options.
static fault process(const options& o)
{
    fault f = read_input(o);
    if (f != fault::none)
        return f;
    if (o.grid > 0)
        change_each([&](const polygon& p) { return snap_poly(p, o.grid); });
    if (o.norm && (f = normalize(writer_sink(std_out))) != fault::none)
        return f;
    if (o.fl)
        change_each(flip_poly);
    if (!o.dout)
        return output_file(writer_sink(std_out)) == fault::none && flush(std_out) ? fault::none
                                                                                  : fault::write;
    // The report lines are out before the file is touched: when they cannot be written the
    // run has failed, and the file stays as it was.
    if (!flush(std_out))
        return fault::write;
    return write_output_file(o.outname);
}

int run(int argc, char** argv)
{
    // With a file size limit, a write past it fails with EFBIG instead of ending the process,
    // so the temporary file is still removed.
    ::signal(SIGXFSZ, SIG_IGN);
    hold_standard_descriptors();
    std_out.fd = 1;
    std_out.failed = false;
    std_out.used = 0;
    std::string name = argc > 0 && argv[0] ? argv[0] : "polywind";
    fault f = fault::none;
    try {
        options o;
        scan_end end = argc < 2 ? scan_end::run : scan(argc, argv, o);
        if (argc < 2) {
            print("Type '" + name + " -h' to get help.\n"); // and standard input is not read
        } else if (end == scan_end::help) {
            print(help_lines[0]);
            print(name + help_lines[1]);
            for (int i = 2; i < 9; i++)
                print(help_lines[i]);
        } else if (end == scan_end::error) {
            f = fault::cmdline;
        } else {
            f = process(o);
        }
    } catch (const std::bad_alloc&) {
        f = fault::memory;
    }
    drop_temp();
    // Lines already printed reach standard output also when the run fails.
    bool delivered = flush(std_out);
    if (f == fault::none && !delivered)
        f = fault::write;
    if (f == fault::cmdline) {
        std::string text = "Invalid command line!\nType '" + name + " -h' to get help.\n";
        print_error(text.c_str());
    } else {
        print_error(fault_text(f));
    }
    return f == fault::none ? 0 : 1;
}
