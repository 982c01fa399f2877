// Helpers shared by the tests: bit-exact comparisons, setting the list, running the binary.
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

} // namespace polywind
