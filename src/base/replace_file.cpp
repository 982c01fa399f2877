// The temporary file, the stop signals and the ways a result reaches a named file.
#include "base/replace_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace polywind {

// ---- the temporary file -----------------------------------------------------------------

// The temporary file's path lives in static storage so that a signal handler can remove it;
// so does the path of a file the run created behind a dangling symbolic link.
static char temp_path[PATH_MAX + 32];
static volatile sig_atomic_t temp_live = 0;
static char created_path[PATH_MAX + 32];
static volatile sig_atomic_t created_live = 0;

// Every signal whose default action ends the process; SIGXFSZ is ignored by the driver, so
// that a file size limit is a failed write. The real-time signals are added at run time.
static const int stop_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2,   SIGPIPE,
                                   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF,
                                   SIGIO,   SIGPWR,  SIGSYS};
static struct sigaction saved_actions[NSIG];

template <class F> static void each_stop_signal(const F& f)
{
    for (int sig : stop_signals)
        f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        f(sig);
}

// The handler runs with every stop signal blocked; the signal, raised again with its default
// action, ends the process as soon as the handler returns, as if it had not been caught.
static void on_stop_signal(int sig)
{
    if (temp_live)
        ::unlink(temp_path);
    if (created_live)
        ::unlink(created_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

static void stop_signal_set(sigset_t* set)
{
    sigemptyset(set);
    each_stop_signal([&](int sig) { sigaddset(set, sig); });
}

// Blocks the stop signals until restore_signals(old), so that none falls between a change to
// the temporary file and temp_live.
static void block_stop_signals(sigset_t* old)
{
    sigset_t set;
    stop_signal_set(&set);
    ::sigprocmask(SIG_BLOCK, &set, old);
}

static void restore_signals(const sigset_t* old)
{
    ::sigprocmask(SIG_SETMASK, old, nullptr);
}

// Handlers go only where the signal is not ignored: a run started in the background with
// SIGINT ignored must keep ignoring it.
static void catch_stop_signals()
{
    struct sigaction now {};
    now.sa_handler = on_stop_signal;
    stop_signal_set(&now.sa_mask);
    each_stop_signal([&](int sig) {
        ::sigaction(sig, nullptr, &saved_actions[sig]);
        if (saved_actions[sig].sa_handler != SIG_IGN)
            ::sigaction(sig, &now, nullptr);
    });
}

static void release_stop_signals()
{
    each_stop_signal([](int sig) { ::sigaction(sig, &saved_actions[sig], nullptr); });
}

// Creates the temporary file in dir (empty or ending in '/'). Returns the descriptor or -1.
static int make_temp(const std::string& dir)
{
    std::string name = dir + ".polywind-XXXXXX";
    if (name.size() >= sizeof temp_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    sigset_t old;
    block_stop_signals(&old);
    std::memcpy(temp_path, name.c_str(), name.size() + 1);
    int fd = ::mkostemp(temp_path, O_CLOEXEC);
    int saved = errno;
    if (fd >= 0)
        temp_live = 1;
    restore_signals(&old);
    errno = saved;
    return fd;
}

void remove_temporary_file()
{
    sigset_t old;
    block_stop_signals(&old);
    if (temp_live)
        ::unlink(temp_path);
    temp_live = 0;
    if (created_live)
        ::unlink(created_path);
    created_live = 0;
    restore_signals(&old);
}

// Records path as a file this run created, to be removed should the run fail or be stopped;
// false when the path is too long to record.
static bool note_created(const std::string& path)
{
    if (path.size() >= sizeof created_path)
        return false;
    sigset_t old;
    block_stop_signals(&old);
    std::memcpy(created_path, path.c_str(), path.size() + 1);
    created_live = 1;
    restore_signals(&old);
    return true;
}

// The created file now holds the result: it stays.
static void keep_created()
{
    sigset_t old;
    block_stop_signals(&old);
    created_live = 0;
    restore_signals(&old);
}

// Moves the finished temporary file over target; after that nothing is left to remove.
static bool commit_temp(const std::string& target)
{
    sigset_t old;
    block_stop_signals(&old);
    bool ok = ::rename(temp_path, target.c_str()) == 0;
    if (ok)
        temp_live = 0;
    restore_signals(&old);
    return ok;
}

// ---- the ways to the file ---------------------------------------------------------------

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

// The result through a fresh buffer onto fd, already open; to_be_synced when fd is flushed to
// disk afterwards.
static fault write_through(int fd, const producer& make, bool to_be_synced)
{
    auto w = std::make_unique<fd_writer>();
    w->fd = fd;
    w->early_writeback = to_be_synced;
    fault f = make(writer_sink(*w));
    if (f == fault::none && !flush(*w))
        f = fault::write;
    return f;
}

// Rewrites an existing file in place, for a writable file whose directory takes no new file.
// The text is made in full first, so only the writing itself can fail part way.
static fault write_in_place(int fd, const producer& make)
{
    std::string text;
    fault f = make(string_sink(text));
    if (f != fault::none)
        return f;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !write_all(fd, text.data(), text.size()) ||
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || !synced(fd))
        return fault::write;
    return fault::none;
}

// A file that is no regular file (a device, a FIFO, a terminal) is opened and written
// directly, as a plain open for writing would.
static fault write_direct(const std::string& name, const producer& make)
{
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return fault::bad_output;
    fault f = write_through(fd, make, false);
    if (::close(fd) != 0 && f == fault::none)
        f = fault::write;
    return f;
}

// Attributes that keep a directory's entries: append-only takes new files but lets none be
// renamed over or removed, immutable takes nothing. Both leave a temporary file stranded, so
// they are asked for before one is made. 0 where the file system has no such attributes.
static int kept_entries(const std::string& dir)
{
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return 0;
    int flags = 0;
    if (::ioctl(dfd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    ::close(dfd);
    return flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
}

// How a replacement ended: refused means the directory takes no new file, or no rename, for
// want of rights, which a file the user may write can get around by a rewrite in place.
enum class replaced { done, refused, no_place, write_failed };

// The result goes to a new file beside the target, and only a complete, flushed file is
// renamed over it: a failure at any point leaves the old file as it was.
static replaced write_replacing(const std::string& target, const struct stat* old,
                                const producer& make)
{
    if (kept_entries(dir_of(target)))
        return replaced::refused;
    int fd = make_temp(dir_of(target));
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? replaced::refused : replaced::no_place;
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
    fault f = write_through(fd, make, true);
    if (f == fault::none && !synced(fd))
        f = fault::write;
    if (::close(fd) != 0 && f == fault::none)
        f = fault::write;
    replaced how = f == fault::none ? replaced::done : replaced::write_failed;
    if (how == replaced::done && !commit_temp(target)) {
        // A sticky directory lets only the owner replace a file that others may still write.
        how = errno == EACCES || errno == EPERM ? replaced::refused : replaced::write_failed;
    }
    if (how != replaced::done) {
        remove_temporary_file();
        return how;
    }
    // The rename lasts a crash only once the directory is on disk too; a directory that
    // cannot be synced changes nothing for the result.
    std::string dir = dir_of(target);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return replaced::done;
}

static replaced write_replacing_caught(const std::string& target, const struct stat* old,
                                       const producer& make)
{
    catch_stop_signals();
    replaced how = write_replacing(target, old, make);
    release_stop_signals();
    return how;
}

// Standard descriptor N for /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N; -1 for any other name.
static int named_standard_descriptor(const std::string& name)
{
    static const char* const streams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd <= 2; fd++) {
        std::string digit(1, char('0' + fd));
        if (name == streams[fd] || name == "/dev/fd/" + digit || name == "/proc/self/fd/" + digit)
            return fd;
    }
    return -1;
}

// The result through standard descriptor fd, behind what it already holds: a name of it
// stands for the descriptor, not for the file it writes to, which is never replaced.
static fault write_to_descriptor(int fd, const producer& make, fd_writer& standard_output)
{
    int access = ::fcntl(fd, F_GETFL);
    if (standard_descriptor_held(fd) || access < 0 || (access & O_ACCMODE) == O_RDONLY)
        return fault::bad_output;
    if (fd == 1) // after the report lines printed there
        return make(writer_sink(standard_output)) == fault::none && flush(standard_output)
                   ? fault::none
                   : fault::write;
    return write_through(fd, make, false);
}

// The standard output or error whose file st is (-o out.txt > out.txt), or -1.
static int standard_descriptor_of(const struct stat& st)
{
    for (int fd = 1; fd <= 2; fd++) {
        struct stat at;
        if (!standard_descriptor_held(fd) && ::fstat(fd, &at) == 0 && same_file(st, at))
            return fd;
    }
    return -1;
}

static fault fault_of(replaced how)
{
    return how == replaced::done           ? fault::none
           : how == replaced::write_failed ? fault::write
                                           : fault::bad_output;
}

// The existing file name, opened for writing as fd: replaced, or rewritten in place.
static fault write_existing(const std::string& name, int fd, const producer& make)
{
    struct stat opened, found;
    std::string target = final_path(name);
    if (::fstat(fd, &opened) != 0 || ::stat(target.c_str(), &found) != 0 ||
        !same_file(opened, found)) {
        // Links that name no path (/proc/self/fd/...): the file can only be written as it is.
        return write_in_place(fd, make);
    }
    // The user may write the file but not replace it (a closed, sticky or append-only
    // directory): the file is rewritten where it is, as plain opening would allow. Any other
    // trouble with the temporary file is a failed write, the file being one the user may write.
    replaced how = write_replacing_caught(target, &opened, make);
    return how == replaced::done      ? fault::none
           : how == replaced::refused ? write_in_place(fd, make)
                                      : fault::write;
}

fault replace_file(const std::string& name, const producer& make, fd_writer& standard_output)
{
    if (name.empty())
        return fault::bad_output;
    int named = named_standard_descriptor(name);
    if (named >= 0)
        return write_to_descriptor(named, make, standard_output);
    struct stat st;
    bool created = false;
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fault::bad_output;
        struct stat link;
        if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            // A new file: an append-only directory takes it, but no temporary file renamed
            // over it, so it is created and written directly, as > would.
            if (kept_entries(dir_of(name)) == FS_APPEND_FL)
                return write_direct(name, make);
            return fault_of(write_replacing_caught(name, nullptr, make));
        }
        // Behind a dangling link the target is created by following the link as the kernel
        // does, so that its protections apply (fs.protected_symlinks in sticky directories);
        // then it is replaced as any existing file, and removed again if the run fails.
        std::string target = final_path(name);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0)
            return fault::bad_output;
        created = note_created(target);
        bool known = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!known) {
            remove_temporary_file();
            return fault::bad_output;
        }
    }
    int fd_of_name = standard_descriptor_of(st);
    if (fd_of_name >= 0)
        return write_to_descriptor(fd_of_name, make, standard_output);
    fault f;
    if (!S_ISREG(st.st_mode)) {
        f = S_ISDIR(st.st_mode) ? fault::bad_output : write_direct(name, make);
    } else {
        // Really opening it tells whether this user may write it: root passes every access(2)
        // test, and a read-only file system fails only here.
        int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return created ? (remove_temporary_file(), fault::bad_output) : fault::bad_output;
        f = write_existing(name, fd, make);
        if (::close(fd) != 0 && f == fault::none)
            f = fault::write;
    }
    if (f == fault::none)
        keep_created();
    else
        remove_temporary_file();
    return f;
}

} // namespace polywind
