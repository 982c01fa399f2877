/*
 * Reads and writes polygon lists for named files and the standard streams through one set of
 * calls. An empty name or "-" stands for standard input or output. Failures are told on standard
 * error where they are found, so callers get only a bool. Results for standard output pass through
 * one shared writer, which is flushed before a named file is replaced.
 */
#include "mesh_files.h"

#include "number_read.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

fd_writer& mesh_stdout()
{
    // Set up on the first call and shared from then on, so everything sent to standard output
    // keeps its order.
    static fd_writer out = [] {
        fd_writer w;
        w.fd = 1;
        return w;
    }();
    return out;
}

void complain(const std::string& text)
{
    std::string line = "polywind-mesh: " + text + "\n";
    write_all(2, line.data(), line.size());
}

static bool is_standard(const std::string& file)
{
    return file.empty() || file == "-";
}

std::string input_name(const std::string& file)
{
    return is_standard(file) ? "standard input" : file;
}

std::string output_name(const std::string& file)
{
    return is_standard(file) ? "standard output" : file;
}

bool grid_option(const std::string& text, float& grid)
{
    grid = grid_of(text.c_str());
    // NaN is the refusal: "1e39" overflows to infinity and is turned down, while text without
    // digits gives 0 and "-0.5" gives 0.5.
    if (!std::isnan(grid))
        return true;
    complain("-s " + text + ": not a grid size (a finite number in single precision)");
    return false;
}

// Every coordinate on its own: no thread pool needed for lists that fit this program's use,
// and snap_poly is what polywind -s applies.
static void snap_all(polygon_list& list, float grid)
{
    for (polygon& p : list)
        p = snap_poly(p, grid);
}

bool read_mesh_file(const std::string& file, float grid, polygon_list& list)
{
    std::string name = input_name(file);
    fault f;
    if (is_standard(file)) {
        f = input_file(fd_source(0), list);
    } else {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain(name + ": cannot be opened (" + std::strerror(errno) + ")");
            return false;
        }
        // A directory opens for reading without an error, so it is caught here to be named as the
        // cause.
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            complain(name + ": cannot be read (" + std::strerror(EISDIR) + ")");
            return false;
        }
        f = input_file(fd_source(fd), list);
        ::close(fd);
    }
    if (f == fault::no_input) {
        complain(name + ": cannot be read");
        return false;
    }
    if (f == fault::format) {
        complain(name + ": not in the tool's text format (fewer than nine numbers)");
        return false;
    }
    // A grid of 0 leaves the coordinates as they were read.
    if (grid > 0)
        snap_all(list, grid);
    return true;
}

bool write_result(const std::string& file, const producer& make)
{
    fd_writer& out = mesh_stdout();
    fault f;
    // The flush runs only after make succeeds, and a failure of either becomes fault::write.
    if (is_standard(file))
        f = make(writer_sink(out)) == fault::none && flush(out) ? fault::none : fault::write;
    else if (!flush(out)) { // what stands on standard output goes first, as in polywind
        complain("standard output: writing failed");
        return false;
    } else
        f = replace_file(file, make, out);
    if (f == fault::bad_output)
        complain(output_name(file) + ": cannot be written (no such directory or no right to)");
    else if (f != fault::none)
        complain(output_name(file) + ": writing failed");
    return f == fault::none;
}

bool write_mesh_file(const std::string& file, std::span<const polygon> list)
{
    return write_result(file, [&](const sink& out) { return output_file(list, out); });
}
