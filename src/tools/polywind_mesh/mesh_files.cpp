#include "mesh_files.h"

#include "messages.h"

#include "core/number_read.h"
#include "core/text_format.h"
#include "core/transform.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace polywind {

fd_writer& mesh_stdout()
{
    static fd_writer out = [] {
        fd_writer w;
        w.fd = 1;
        return w;
    }();
    return out;
}

void complain(const std::string& text)
{
    print_message(text);
}

static bool is_standard(const std::string& file)
{
    return file.empty() || file == "-";
}

std::string input_name(const std::string& file)
{
    return is_standard(file) ? "standard input" : shown_name(file);
}

std::string page_name(const std::string& file)
{
    return is_standard(file) ? "standard input" : file;
}

std::string output_name(const std::string& file)
{
    return is_standard(file) ? "standard output" : shown_name(file);
}

bool grid_option(const std::string& text, float& grid)
{
    grid = grid_of(text.c_str());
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

bool format_for(const std::string& file, const std::string& word, mesh_format& format)
{
    if (!word.empty()) {
        std::optional<mesh_format> named = format_named(word);
        if (!named) {
            complain(word + ": no format of this name (text, stl, obj, ply, off)");
            return false;
        }
        format = *named;
        return true;
    }
    format = is_standard(file) ? mesh_format::text : format_of_path(file);
    return true;
}

// The tool's own text goes through the parallel reader; a file whose first bytes plainly are
// another format is refused first, naming both.
static fault read_text(int fd, const std::string& name, std::optional<std::uint64_t> size,
                       polygon_list& list, bool& refused)
{
    refused = false;
    if (size) {
        char head[512];
        ssize_t n = ::pread(fd, head, sizeof head, 0);
        std::optional<sniffed> seen = n > 0 ? sniff(head, std::size_t(n), size) : std::nullopt;
        if (seen && seen->format != mesh_format::text && seen->format != mesh_format::off) {
            complain(name + ": is " + seen->phrase + ", not the tool's text");
            refused = true;
            return fault::format;
        }
    }
    // A file of its own is read at offsets, by several threads at once; standard input from
    // where it stands.
    if (size && fd != 0)
        return input_file(file_source(fd), list);
    return input_file(fd_source(fd), list);
}

bool read_mesh_file(const std::string& file, const std::string& from, float grid,
                    polygon_list& list)
{
    std::string name = input_name(file);
    mesh_format format;
    if (!format_for(file, from, format))
        return false;
    int fd = 0;
    std::optional<std::uint64_t> size;
    if (!is_standard(file)) {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain(name + ": cannot be opened (" + std::strerror(errno) + ")");
            return false;
        }
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            complain(name + ": cannot be read (" + std::strerror(EISDIR) + ")");
            return false;
        }
        if (S_ISREG(st.st_mode))
            size = std::uint64_t(st.st_size);
    }
    bool ok;
    if (format == mesh_format::text) {
        bool refused;
        fault f = read_text(fd, name, size, list, refused);
        ok = f == fault::none;
        if (f == fault::no_input)
            complain(name + ": cannot be read");
        else if (f == fault::format && !refused)
            complain(name + ": not in the tool's text format (fewer than nine numbers)");
    } else {
        read_failure why;
        ok = read_mesh(format, fd_source(fd), size, list, why);
        if (!ok)
            complain(name + ": " + (why.io ? std::string("cannot be read") : failure_text(why)));
    }
    if (fd != 0)
        ::close(fd);
    if (ok && grid > 0)
        snap_all(list, grid);
    return ok;
}

bool write_result(const std::string& file, const producer& make)
{
    fd_writer& out = mesh_stdout();
    fault f;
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

bool write_mesh_file(const std::string& file, const std::string& to, bool ascii,
                     std::span<const polygon> list)
{
    mesh_format format;
    if (!format_for(file, to, format))
        return false;
    if (format == mesh_format::text)
        return write_result(file, [&](const sink& out) { return output_file(list, out); });
    return write_result(file, [&](const sink& out) {
        return write_mesh(format, list, ascii, out) ? fault::none : fault::write;
    });
}

} // namespace polywind
