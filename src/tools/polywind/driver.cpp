// The command-line driver: scans the options, runs the steps in their fixed order.
#include "driver.h"

#include "base/fd_io.h"
#include "base/parallel.h"
#include "base/polygon_list.h"
#include "base/replace_file.h"
#include "base/types.h"
#include "core/number_read.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>

namespace polywind {

// The text the run prints on standard error for f (not for none or cmdline, whose text holds
// the program name).
static const char* fault_text(fault f)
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

// ---- the command line -------------------------------------------------------------------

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

static fault read_input(const options& o, polygon_list& list)
{
    if (!o.din)
        return input_file(fd_source(0), list);
    input_descriptor in;
    if (open_input(o.inname.c_str(), in) != input_opened::ok)
        return fault::no_input;                                 // a directory as well
    fault f = in.regular ? input_file(file_source(in.fd), list) // at offsets, on several threads
                         : input_file(fd_source(in.fd), list);
    close_input(in);
    return f;
}

// Replaces every polygon by change(polygon), a pure function, in ranges on the threads.
template <class F> static void change_each(std::span<polygon> list, const F& change)
{
    run_ranges(list.size(), 65536, processors(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; i++)
            list[i] = change(list[i]);
    });
}

// The steps after the command line, in their fixed order whatever the order of the options.
static fault process(const options& o)
{
    polygon_list polylist;
    fault f = read_input(o, polylist);
    if (f != fault::none)
        return f;
    if (o.grid > 0)
        change_each(polylist, [&](const polygon& p) { return snap_poly(p, o.grid); });
    if (o.norm && (f = normalize(polylist, writer_sink(std_out))) != fault::none)
        return f;
    if (o.fl)
        change_each(polylist, flip_poly);
    auto text = [&](const sink& out) { return output_file(polylist, out); };
    if (!o.dout)
        return text(writer_sink(std_out)) == fault::none && flush(std_out) ? fault::none
                                                                           : fault::write;
    // The report lines are out before the file is touched: when they cannot be written the
    // run has failed, and the file stays as it was.
    if (!flush(std_out))
        return fault::write;
    return replace_file(o.outname, text, std_out);
}

int run(int argc, char** argv)
{
    // Every thread allocates from the one heap: each further arena would reserve 64 MiB of
    // address space that a run under ulimit -v may not have, and the threads' allocations are
    // few (the big tables are mapped on their own).
    ::mallopt(M_ARENA_MAX, 1);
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
    remove_temporary_file();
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

} // namespace polywind
