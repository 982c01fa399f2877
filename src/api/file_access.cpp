#include "file_access.h"

#include "base/fd_io.h"
#include "polywind/mesh.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace polywind {

input_file_handle::~input_file_handle()
{
    if (fd >= 0)
        ::close(fd);
}

void io_failure(const std::string& text, int system_error)
{
    throw mesh_error(error_kind::io, text + " (" + std::strerror(system_error) + ")", system_error);
}

void unreadable(const std::string& path, int system_error)
{
    io_failure(path + ": cannot be read", system_error);
}

void open_for_reading(const std::string& path, input_file_handle& file)
{
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        io_failure(path + ": cannot be opened", errno);
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        unreadable(path, errno);
    if (S_ISDIR(st.st_mode))
        unreadable(path, EISDIR);
    if (S_ISREG(st.st_mode))
        file.size = std::uint64_t(st.st_size);
}

// The file a chain of symbolic links ends at (the name itself when it is none), so that the
// link stays and its target is replaced; a link to nothing yet names the file to create.
static std::string final_name(const std::string& path)
{
    std::string name = path;
    for (int hops = 0; hops < 40; hops++) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n < 0)
            return name;
        std::string to(target, std::size_t(n));
        if (to.front() != '/') {
            std::size_t slash = name.rfind('/');
            if (slash != std::string::npos)
                to = name.substr(0, slash + 1) + to;
        }
        name = to;
    }
    return name; // a loop: opening it fails with ELOOP, as it should
}

static std::string directory_of(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// Writes through fd and closes it; the errno of the first failure, or 0.
static int write_through(int fd, const std::function<bool(const sink&)>& make, bool to_disk)
{
    fd_writer out;
    out.fd = fd;
    int failure = 0;
    errno = 0;
    try {
        if (!make(writer_sink(out)) || !flush(out))
            failure = errno ? errno : EIO;
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (!failure && to_disk && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    return failure;
}

void write_whole_file(const std::string& path, const std::function<bool(const sink&)>& make)
{
    const std::string target = final_name(path);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        io_failure(path + ": cannot be written", EISDIR);
    if (exists && !S_ISREG(old.st_mode)) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            io_failure(path + ": cannot be written", errno);
        if (int failure = write_through(fd, make, false))
            io_failure(path + ": writing failed", failure);
        return;
    }
    // The temporary file is made with the new file's mode, so that the umask applies without
    // being read (reading it means setting it, for every thread at once).
    const std::string dir = directory_of(target);
    std::string temp;
    int fd = -1;
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        static const char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        temp = dir + "/.polywind-";
        for (int k = 0; k < 6; k++)
            temp += letters[pick() % (sizeof letters - 1)];
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            io_failure(path + ": cannot be written", errno);
    }
    if (fd < 0)
        io_failure(path + ": cannot be written", EEXIST);
    if (exists) {
        (void)!::fchown(fd, old.st_uid, old.st_gid); // only root may give a file away
        (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    }
    int failure;
    try {
        failure = write_through(fd, make, true);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (!failure && ::rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temp.c_str());
        io_failure(path + ": writing failed", failure);
    }
    // The new name is on disk once its directory is.
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

} // namespace polywind
