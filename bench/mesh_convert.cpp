// Converts one mesh file to another through the format library, for timing the readers and
// writers on files: mesh_convert [--from FMT] [--to FMT] [--ascii] [--read-only] IN OUT.
// Formats come from the names' extensions; "-" is standard input or output. --read-only reads
// IN and prints its triangle count, writing nothing.
#include "base/polygon_list.h"
#include "formats/mesh_file.h"
#include "formats/mesh_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace polywind;

// Ends the program with status 2 and does not return. The checks in main rely on that: after a
// rejected format name or a wrong count of names they have no other way out.
static void usage()
{
    std::fputs("usage: mesh_convert [--from FMT] [--to FMT] [--ascii] [--read-only] IN OUT\n",
               stderr);
    std::exit(2);
}

// The arguments settle formats and names, then the two descriptors are wrapped as a source and a
// sink for read_mesh or convert_mesh. Exit status is 3 for input that does not read, 1 for other
// failures past the arguments.
int main(int argc, char** argv)
{
    std::optional<mesh_format> from, to;
    bool ascii = false, read_only = false;
    const char* names[2] = {};
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--from" || a == "--to") && i + 1 < argc) {
            auto f = format_named(argv[++i]);
            if (!f)
                usage();
            (a == "--from" ? from : to) = f;
        } else if (a == "--ascii") {
            ascii = true;
        } else if (a == "--read-only") {
            read_only = true;
        } else if (positional < 2) {
            names[positional++] = argv[i];
        } else {
            usage();
        }
    }
    if (positional != (read_only ? 1 : 2))
        usage();
    int in = std::strcmp(names[0], "-") == 0 ? 0 : ::open(names[0], O_RDONLY);
    if (in < 0) {
        std::perror(names[0]);
        return 1;
    }
    // Stays empty for a pipe or terminal, whose length fstat cannot tell.
    std::optional<std::uint64_t> size;
    struct stat st;
    if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode))
        size = std::uint64_t(st.st_size);
    // A read interrupted by a signal is retried; 0 at end of input and -1 on other errors go to
    // the caller.
    source src = [in](char* buf, std::size_t cap) -> long {
        for (;;) {
            ssize_t k = ::read(in, buf, cap);
            if (k >= 0 || errno != EINTR)
                return long(k);
        }
    };
    // --from wins over the extension, and text is the fallback when neither gives a format.
    mesh_format f = from.value_or(format_of_name(names[0]).format.value_or(mesh_format::text));
    read_failure why;
    // Must return before the output is opened, as names[1] is still null here.
    if (read_only) {
        polygon_list list;
        if (!read_mesh(f, src, size, list, why)) {
            std::fprintf(stderr, "%s: %s\n", names[0], failure_text(why).c_str());
            return 3;
        }
        std::printf("%zu\n", list.size());
        return 0;
    }
    int out =
        std::strcmp(names[1], "-") == 0 ? 1 : ::open(names[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(names[1]);
        return 1;
    }
    // write may take part of a block: of 100 bytes with 60 taken, the next round sends the other
    // 40. A result of 0 counts as failure, so the loop cannot spin.
    sink dst = [out](const char* data, std::size_t n) {
        while (n > 0) {
            ssize_t k = ::write(out, data, n);
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0)
                return false;
            data += k;
            n -= std::size_t(k);
        }
        return true;
    };
    convert_result r = convert_mesh(
        src, size, f, to.value_or(format_of_name(names[1]).format.value_or(mesh_format::text)),
        ascii, dst, why);
    if (r != convert_result::done) {
        std::fprintf(stderr, "%s: %s\n", r == convert_result::unwritable ? names[1] : names[0],
                     failure_text(why).c_str());
        return r == convert_result::bad_input ? 3 : 1;
    }
    // close can report a delayed write error, so its result decides the status.
    return ::close(out) == 0 ? 0 : 1;
}
