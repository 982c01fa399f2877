/*
 * Runs a step over a list of files and works out where each file's result goes. place_outputs
 * checks the output options against the files and fills one output name per file, in the same
 * order, so index i means the same file in both lists. for_each_file calls the step on one file
 * after another and returns the highest status; it also sets the file number and count that
 * show_step adds to the progress line. Refusals and failures are reported through complain, and
 * the caller gets a status or false.
 */
#include "batch.h"

#include "mesh_files.h"
#include "messages.h"

#include "base/replace_file.h"
#include "base/terminal.h"
#include "formats/mesh_format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <sys/stat.h>

namespace polywind {

namespace {

// Which file of how many the loop is at, for the progress line.
std::size_t file_number = 0, file_count = 0;

// Trailing slashes are dropped first, so "a/b//" gives "b". The size test keeps a lone "/", whose
// name then comes out empty.
std::string base_name(const std::string& file)
{
    std::string f = file;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    std::size_t slash = f.rfind('/');
    return slash == f.npos ? f : f.substr(slash + 1);
}

// The size of a regular file, for the progress of reading it; 0 when it has none.
std::uint64_t size_of(const std::string& file)
{
    struct stat st;
    if (is_standard(file) || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::uint64_t(st.st_size);
}

} // namespace

std::vector<std::string> files_or_standard_input(const std::vector<std::string>& files)
{
    return files.empty() ? std::vector<std::string>{"-"} : files;
}

// Statuses are compared as numbers, so a larger one must mean a worse outcome. An empty list
// returns status_done. stop may be empty; otherwise it is asked after each file, and the status of
// the file just done still counts.
int for_each_file(const std::vector<std::string>& files,
                  const std::function<int(const std::string&)>& step,
                  const std::function<bool()>& stop)
{
    int worst = status_done;
    file_count = files.size();
    for (std::size_t i = 0; i < files.size(); i++) {
        const std::string& file = files[i];
        file_number = i + 1;
        if (is_standard(file) && is_terminal(0)) {
            hold_progress();
            remark("waiting for a mesh on standard input, the terminal (end it with Ctrl-D, or "
                   "give a FILE)");
        }
        show_step("reading", input_name(file), 0, size_of(file));
        int status;
        try {
            status = step(file);
        } catch (const std::bad_alloc&) {
            // The exception may have left the step halfway through writing, so its temporary file
            // is removed here before the loop goes on to the next file.
            remove_temporary_file();
            complain(input_name(file) + ": out of memory");
            status = status_cannot_run;
        }
        worst = std::max(worst, status);
        if (stop && stop())
            break;
    }
    return worst;
}

void show_step(const char* doing, const std::string& name, std::uint64_t triangles,
               std::uint64_t bytes)
{
    std::string what = std::string(doing) + " " + name;
    if (triangles > 0)
        what += ": " + grouped(triangles) + (triangles == 1 ? " triangle" : " triangles");
    if (bytes > 0) {
        char size[32];
        // Units are decimal: 1500 bytes print as "2 kB" or "1 kB" by rounding of 1.5, and 2500000
        // as "2.5 MB".
        std::snprintf(size, sizeof size, bytes < 1000000 ? " (%.0f kB)" : " (%.1f MB)",
                      bytes < 1000000 ? double(bytes) / 1e3 : double(bytes) / 1e6);
        what += size;
    }
    if (file_count > 1)
        what += " (file " + grouped(file_number) + " of " + grouped(file_count) + ")";
    show_progress(what);
}

// Returns the extension without its dot. An empty or unknown word gives "", which path_in takes as
// leaving the name alone.
std::string extension_for(const std::string& to_word)
{
    if (to_word.empty())
        return "";
    std::optional<mesh_format> f = format_named(to_word);
    if (!f || *f == mesh_format::text)
        return f ? "txt" : "";
    std::string label = format_label(*f);
    for (char& c : label)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return label;
}

std::string path_in(const std::string& dir, const std::string& file, const std::string& ext)
{
    std::string name = base_name(file);
    auto named = [](const std::string& n) {
        return format_of_name(n).format.value_or(mesh_format::text);
    };
    // Formats are compared, not spellings, so a name that already stands for the wanted format
    // keeps its extension. A name with no recognised format counts as text, and so stays unchanged
    // when ext is "txt".
    if (!ext.empty() && named(name) != named("x." + ext)) {
        std::size_t dot = name.rfind('.');
        // A dot in first place begins a hidden name, not an extension: ".part" becomes
        // ".part.txt", while "a.b.old" loses only ".old".
        name = (dot == name.npos || dot == 0 ? name : name.substr(0, dot)) + "." + ext;
    }
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

bool is_directory(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool directory_ready(const std::string& dir, const char* option)
{
    if (is_directory(dir))
        return true;
    // mkdir makes just the last part of the path, so a missing parent is an error here.
    if (::mkdir(dir.c_str(), 0777) == 0)
        return true;
    // Saved at once, because building the message may change errno.
    int e = errno;
    complain(std::string(option) + " " + shown_name(dir) +
             (e == EEXIST ? ": not a directory"
                          : ": cannot be made (" + std::string(std::strerror(e)) + ")"));
    return false;
}

bool outputs_apart(const std::vector<std::string>& files, const std::vector<std::string>& outs,
                   const char* option)
{
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < outs.size(); i++) {
        auto [at, fresh] = seen.emplace(outs[i], i);
        // Inputs "a/x" and "b/x" both map to "out/x" and are refused, since the second would
        // overwrite the first. The same input listed twice passes. Names are compared as text, so
        // "x" and "./x" count as different inputs.
        if (!fresh && files[at->second] != files[i]) {
            complain(std::string(option) + ": " + shown_name(files[at->second]) + " and " +
                     shown_name(files[i]) + " would both write " + shown_name(outs[i]));
            return false;
        }
    }
    return true;
}

int refuse(const char* command, const std::string& text)
{
    complain(std::string(command) + ": " + text + " (see polywind-mesh " + command + " --help)");
    return status_cannot_run;
}

// On false the complaint has already been made. Without any output option a single file gets the
// empty where.to as its output name.
bool place_outputs(const char* command, const std::vector<std::string>& files,
                   const mesh_outputs& where, std::vector<std::string>& outs)
{
    const std::string others =
        where.has_in_place ? "--in-place or --output-dir DIR" : "--output-dir DIR";
    bool several = files.size() > 1;
    bool named = where.in_place || !where.into.empty();
    // The comma drops the status refuse returns, so each check can complain and return false in
    // one statement.
    auto fail = [&](const std::string& text) { return refuse(command, text), false; };
    if (several && !where.to.empty())
        return fail("-o takes the mesh of one file; for several, give " + others);
    if (several && !named)
        return fail(where.has_in_place ? "several files need --in-place (each replaced) or "
                                         "--output-dir DIR (each written there under its name)"
                                       : "several files need --output-dir DIR");
    if (!where.to.empty() && !is_standard(where.to) && is_directory(where.to))
        return fail("-o " + shown_name(where.to) +
                    ": is a directory; --output-dir writes into one under the file's name");
    if (named && std::find_if(files.begin(), files.end(), is_standard) != files.end())
        return fail(std::string(where.in_place ? "--in-place" : "--output-dir") +
                    ": standard input is no file with a name");
    if (!where.into.empty() && !directory_ready(where.into, "--output-dir"))
        return false;
    outs.clear();
    for (const std::string& f : files)
        outs.push_back(where.in_place       ? f
                       : where.into.empty() ? where.to
                                            : path_in(where.into, f, extension_for(where.to_word)));
    // Different inputs can meet under one name just when directories are stripped, so the other
    // cases skip this check.
    return where.into.empty() || outputs_apart(files, outs, "--output-dir");
}

bool print_out(const std::string& text)
{
    // Taken before put, which may itself write and fail; read afterwards, a new failure would look
    // like an old one and go unreported.
    bool failed_before = mesh_stdout().failed;
    put(mesh_stdout(), text.data(), text.size());
    return standard_output_ok(failed_before);
}

bool standard_output_ok(bool failed_before)
{
    if (flush(mesh_stdout()))
        return true;
    if (!failed_before)
        complain("standard output: writing failed");
    return false;
}

} // namespace polywind
