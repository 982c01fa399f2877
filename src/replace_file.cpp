// The temporary file, the stop signals and the ways a result reaches a named file.
#include "replace_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// ---- the temporary file -----------------------------------------------------------------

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

// Blocks the stop signals until restore_signals(old), so that none falls between a change to
// the temporary file and temp_live.
static void block_stop_signals(sigset_t* old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals)
        sigaddset(&set, sig);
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

// How a replacement ended: refused means the directory takes no new file, or no rename, for
// want of rights, which a file the user may write can get around by a rewrite in place.
enum class replaced { done, refused, no_place, write_failed };

// The result goes to a new file beside the target, and only a complete, flushed file is
// renamed over it: a failure at any point leaves the old file as it was.
static replaced write_replacing(const std::string& target, const struct stat* old,
                                const producer& make)
{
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

fault replace_file(const std::string& name, const producer& make, fd_writer& standard_output)
{
    if (name.empty())
        return fault::bad_output;
    struct stat st, out_st;
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fault::bad_output;
        replaced how = write_replacing_caught(final_path(name), nullptr, make);
        return how == replaced::done           ? fault::none
               : how == replaced::write_failed ? fault::write
                                               : fault::bad_output;
    }
    // The file standard output already writes to (-o /dev/stdout): the text follows what was
    // printed there, and nothing is replaced under standard output.
    if (::fstat(1, &out_st) == 0 && same_file(st, out_st)) {
        bool ok = make(writer_sink(standard_output)) == fault::none && flush(standard_output);
        return ok ? fault::none : fault::write;
    }
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? fault::bad_output : write_direct(name, make);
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
        f = write_in_place(fd, make);
    } else {
        // The user may write the file but not replace it (a closed or sticky directory): the
        // file is rewritten where it is, as plain opening would allow. Any other trouble with
        // the temporary file is a failed write, the file being one the user may write.
        replaced how = write_replacing_caught(target, &opened, make);
        f = how == replaced::done      ? fault::none
            : how == replaced::refused ? write_in_place(fd, make)
                                       : fault::write;
    }
    if (::close(fd) != 0 && f == fault::none)
        f = fault::write;
    return f;
}
