// Descriptor and memory sources and sinks.
#include "base/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace polywind {

source memory_source(const char* data, std::size_t n)
{
    // The position is kept in the closure, so each call goes on where the last one stopped, and
    // returns 0 once at has reached n.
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

bool write_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, data, n);
        // A signal came before any byte was written, so the same bytes are tried again.
        if (k < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too: n would not shrink and the loop might never end.
        if (k <= 0)
            return false;
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

source fd_source(int fd)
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

positional_source file_source(int fd, std::uint64_t start)
{
    return [fd, start](char* buf, std::size_t cap, std::uint64_t at) -> long {
        for (;;) {
            // With start 100 and at 20 the read begins at byte 120 of the file.
            ssize_t k = ::pread(fd, buf, cap, static_cast<off_t>(start + at));
            if (k >= 0)
                return static_cast<long>(k);
            if (errno != EINTR)
                return -1;
        }
    };
}

input_opened open_input(const char* name, input_descriptor& in)
{
    in = {};
    // Asked before fstat, since a held descriptor 0 is open on the root directory and would be
    // reported as a directory.
    if (!name && standard_descriptor_held(0))
        return input_opened::closed;
    if (name) {
        in.fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (in.fd < 0) {
            in.error = errno;
            return input_opened::cannot_open;
        }
    } else {
        in.fd = 0;
        in.standard = true;
    }
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return input_opened::ok; // nothing known: read as a stream
    if (S_ISDIR(st.st_mode)) {
        close_input(in);
        return input_opened::directory;
    }
    if (S_ISREG(st.st_mode)) {
        // A file just opened stands at 0, but standard input may have been read in part already,
        // so its offset is asked for.
        off_t at = name ? 0 : ::lseek(in.fd, 0, SEEK_CUR);
        // An lseek that failed gives -1, and an offset past the end would make size wrap; both
        // leave regular false. A file of 1000 bytes standing at 200 gives start 200 and size 800.
        if (at >= 0 && at <= st.st_size) {
            in.regular = true;
            in.start = std::uint64_t(at);
            in.size = std::uint64_t(st.st_size) - in.start;
        }
    }
    return input_opened::ok;
}

void close_input(input_descriptor& in)
{
    if (in.fd >= 0 && !in.standard)
        ::close(in.fd);
    // With fd at -1 a second call closes nothing, where closing the old number again could hit a
    // descriptor opened since.
    in.fd = -1;
}

bool same_file(int fd, const char* name)
{
    struct stat a, b;
    // stat follows symbolic links, so a link to the open file counts as the same file. A call that
    // fails gives false.
    return fd >= 0 && ::fstat(fd, &a) == 0 && ::stat(name, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool same_file(int a, int b)
{
    struct stat sa, sb;
    return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static const off_t writeback_step = off_t(8) << 20;

static bool send(fd_writer& w, const char* data, std::size_t n)
{
    if (!write_all(w.fd, data, n))
        return false;
    w.written += static_cast<off_t>(n);
    // written counts what this writer has sent and serves below as a file offset, so
    // early_writeback fits a file written from offset 0.
    if (w.early_writeback && w.written - w.handed_to_disk >= writeback_step) {
        // Only a hint: a file system that cannot do it leaves all of it to the flush.
        ::sync_file_range(w.fd, w.handed_to_disk, w.written - w.handed_to_disk,
                          SYNC_FILE_RANGE_WRITE);
        // Moved on even when the hint fails, so the same range is not asked for again.
        w.handed_to_disk = w.written;
    }
    return true;
}

bool flush(fd_writer& w)
{
    if (!w.failed && w.used > 0 && !send(w, w.buf, w.used))
        w.failed = true;
    // The bytes are dropped after a failure too; failed stays set, which is what put and later
    // flushes go by.
    w.used = 0;
    return !w.failed;
}

bool put(fd_writer& w, const char* data, std::size_t n)
{
    if (w.failed)
        return false;
    if (n == 0)
        return true; // data may be null then, which memcpy must not see
    // With 65000 bytes held, 1000 more would pass 65536, so the held ones go out first and the new
    // ones start an empty buffer.
    if (w.used + n > sizeof w.buf) {
        if (!flush(w))
            return false;
        // A block as large as the buffer skips it; the flush just done keeps the bytes in order.
        if (n >= sizeof w.buf) {
            w.failed = !send(w, data, n);
            return !w.failed;
        }
    }
    std::memcpy(w.buf + w.used, data, n);
    w.used += n;
    return true;
}

sink writer_sink(fd_writer& w)
{
    return [&w](const char* data, std::size_t n) { return put(w, data, n); };
}

static bool held[3];

// A path descriptor refuses reading and writing with EBADF, exactly as a closed one does,
// where /dev/null opened the wrong way round would still be reopened the right way round
// through /dev/stderr and take the result.
void hold_standard_descriptors()
{
    // open gives the lowest free number, so going upward it normally returns fd itself. This has
    // to run before other files are opened, or a closed number may already be taken and look open.
    for (int fd = 0; fd <= 2; fd++) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int got = ::open("/", O_PATH | O_DIRECTORY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
        held[fd] = got >= 0;
    }
}

bool standard_descriptor_held(int fd)
{
    return fd >= 0 && fd <= 2 && held[fd];
}

} // namespace polywind
