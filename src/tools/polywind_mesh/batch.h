// A subcommand's run over its files: one step a file, the worst status of them, progress, and
// where each file's result goes when several are written into a directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace polywind {

// The files of a run: those given, or standard input ("-") when none is.
std::vector<std::string> files_or_standard_input(const std::vector<std::string>& files);

// Calls step(file) for each file in turn and gives the worst (highest) status of them: a file
// that cannot be read is reported by its step and the rest go on. A step that runs out of
// memory counts as 3, with "FILE: out of memory". Before standard input is read from a
// terminal, one line (a remark) says what the run waits for, and progress stops. The loop
// ends early when stop() says so after a step (standard output is lost).
int for_each_file(const std::vector<std::string>& files,
                  const std::function<int(const std::string&)>& step,
                  const std::function<bool()>& stop = {});

// The progress of the current file's step on the file or output shown as name: "checking
// mesh.stl: 221,803 triangles (file 3 of 10)", "reading scan.ply (84.2 MB)"; a count of 0 is
// left out.
void show_step(const char* doing, const std::string& name, std::uint64_t triangles = 0,
               std::uint64_t bytes = 0);

// Where file's result goes in the directory dir: dir/ and file's own name; with ext (a
// format's extension: "obj"), its extension replaced by ext where it names another one.
std::string path_in(const std::string& dir, const std::string& file, const std::string& ext = "");
// The extension that --to's word gives a file ("stl", "obj", "ply", "off", "txt"); empty for
// an empty word.
std::string extension_for(const std::string& to_word);

// True when dir is a directory, or is made now (its parent must be one). Else false, with a
// message naming option.
bool directory_ready(const std::string& dir, const char* option);
// True when name is an existing directory.
bool is_directory(const std::string& name);

// True when no two of outs are one path; else false, with a message naming the two files of
// files that would write it through option.
bool outputs_apart(const std::vector<std::string>& files, const std::vector<std::string>& outs,
                   const char* option);

// Where each mesh of a run of orient or convert goes, one for each of files: to (the one file
// that -o names), the file itself (in_place), or into (--output-dir) under the file's name,
// with to_word's extension. False, with a message for command, when that cannot work: -o with
// several files or naming a directory, several files with neither of the others, standard
// input with a name to keep, a directory that cannot be made, two files that would write one
// path. in_place: whether command has --in-place at all, and then whether it is given.
struct mesh_outputs {
    std::string to, into, to_word;
    bool has_in_place = false, in_place = false;
};
bool place_outputs(const char* command, const std::vector<std::string>& files,
                   const mesh_outputs& where, std::vector<std::string>& outs);

// A command line that cannot work: "COMMAND: text (see polywind-mesh COMMAND --help)"; 3.
int refuse(const char* command, const std::string& text);

// Puts text on standard output and flushes it; false, with "standard output: writing failed",
// when it cannot be written (the message only where no earlier write had failed: that one
// said it).
bool print_out(const std::string& text);
// Flushes standard output; false when it fails now or failed before, with the message when it
// has failed since failed_before was read (mesh_stdout().failed, before the writes it covers).
bool standard_output_ok(bool failed_before);

} // namespace polywind
