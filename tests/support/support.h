// What every test shares: bit-exact comparisons, scratch directories, running a built program,
// and the one runner of the black-box cases.
#pragma once

#include "base/types.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace polywind {

std::uint32_t bits_of(float f);
float from_bits(std::uint32_t bits);
bool same_bits(float a, float b);
bool same_bits(vector a, vector b);
bool same_bits(polygon a, polygon b);
// got holds want's polygons, bit for bit, in order (a gtest failure at the first that differs,
// with what in its message).
void expect_same_polygons(const std::vector<polygon>& got, const std::vector<polygon>& want,
                          const std::string& what = "");

// The list the tool's reader reads from text, as the programs see it (a gtest failure where it
// cannot).
std::vector<polygon> read_list(const std::string& text);

// s with every byte outside printable ASCII as \\xNN, for messages.
std::string show(const std::string& s);

// A new temporary directory, removed with everything in it when the scratch goes.
struct scratch {
    std::string path;
    scratch();
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::string at(const std::string& name) const; // path/name
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> names() const; // the entries of the directory, sorted
};

struct run_result {
    int status = -1; // exit status, or 128 + signal number
    std::string out, err;
    long peak_kib = 0; // the largest resident size of the process (a shell it ran under too)
};

struct run_options {
    bool with_stdin = true;   // false: standard input closed
    std::string stdin_text;   // what standard input holds (a file, so it can be seeked)
    bool stdin_pipe = false;  // feed stdin_text through a pipe instead of a file
    std::string stdout_path;  // when set: standard output goes to this file (e.g. /dev/full)
    std::string shell_prefix; // when set: run under "sh -c '<prefix>; exec tool args'" (ulimit)
    std::vector<std::string> wrapper; // a command the tool runs under (setpriv ...), argv[0] is
                                      // then the tool's path
    std::function<void(pid_t)> while_running; // called with the tool's pid once it runs
    std::string program = POLYWIND_BIN;       // the binary to run; argv[0] is its file name
};

// Runs the built tool (opt.program) in dir with args, argv[0] its file name ("polywind"), and
// collects what it printed.
run_result run_tool(const scratch& dir, const std::vector<std::string>& args,
                    const run_options& opt = {});
run_result run_tool(const scratch& dir, const std::vector<std::string>& args,
                    const std::string& stdin_text);
#ifdef POLYWIND_MESH_BIN
// The same for the built polywind-mesh, whatever how.program says.
run_result run_mesh(const scratch& dir, const std::vector<std::string>& args,
                    const run_options& how = {});
run_result run_mesh(const scratch& dir, const std::vector<std::string>& args,
                    const std::string& stdin_text);
#endif

// The directory holds exactly these names, nothing else (no temporary file left behind).
void expect_names(const scratch& dir, std::vector<std::string> names, const std::string& label);

// Whether text matches pattern, where '*' stands for any run of characters within one line.
bool matches(const std::string& text, const std::string& pattern);

// How a case's standard error is compared: byte for byte, or as a pattern (see matches), for
// messages that another library words.
enum class match { exact, pattern };

using files = std::vector<std::pair<std::string, std::string>>; // name, content

// One run of a program as a row of a table: what it is given and everything it must give
// back. Every expectation is exact, and an empty one means empty.
struct run_case {
    std::vector<std::string> args{};
    std::string stdin_text{};
    files before{};           // written into the directory before the run
    std::string out{}, err{}; // standard output and error
    int status = 0;           // exit status, or 128 + signal number
    files after{};            // files that must hold exactly this afterwards
    bool only_after = false;  // and the directory holds these and nothing else
    match err_match = match::exact;
    std::string program = POLYWIND_BIN;
};

// Runs c in a new scratch directory that holds c.before, with c.stdin_text on standard input,
// and checks it; how gives the rest of the run (its program and stdin_text are c's). Each
// failure names the program, the arguments and note.
void expect_run(const run_case& c, const run_options& how = {}, const std::string& note = "");

} // namespace polywind
