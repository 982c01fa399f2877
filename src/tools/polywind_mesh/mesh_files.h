// The companion program's one way in and one way out: a mesh from a file or standard input,
// loaded once into the record every subcommand works on, and a mesh or a report to a file or
// standard output, with its one-line messages.
#pragma once

#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "base/replace_file.h"
#include "base/types.h"
#include "formats/mesh_bytes.h"
#include "formats/mesh_data.h"
#include "formats/mesh_file.h"
#include "formats/mesh_format.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace polywind {

// Exit statuses the subcommands share; check adds 1 (fixable) between them.
inline constexpr int status_done = 0;
inline constexpr int status_conflict = 2;
inline constexpr int status_cannot_run = 3;

// Standard output, buffered, for reports and meshes; main flushes it at the end.
fd_writer& mesh_stdout();

// "polywind-mesh: " text and a line end on standard error.
void complain(const std::string& text);

// Whether a file's name stands for standard input or output: "" or "-".
bool is_standard(const std::string& file);
// How a file is named in messages: "standard input" or "standard output" for "" and "-",
// else as shown_name shows it.
std::string input_name(const std::string& file);
// The name a page shows, as the user gave it: the page escapes it itself.
std::string page_name(const std::string& file);
std::string output_name(const std::string& file);

// The grid size that the text of -s gives, read exactly as polywind reads it; false (and a
// message) when it is infinite or no number in single precision.
bool grid_option(const std::string& text, float& grid);

// ---- in ------------------------------------------------------------------------------------

// The format a file is read in by what its name and --from say: from's word where one is
// given, else its name's extension; the tool's text for standard input and any other name
// (standard input is read by its content, which load_mesh says). False, with the message
// printed, for a word that names no format.
bool format_for(const std::string& file, const std::string& from, mesh_format& format);

// What a subcommand asks of one input.
struct input_request {
    std::string file;   // "" or "-": standard input
    std::string from;   // the word of --from, or empty
    float grid = 0;     // above 0: the triangles snapped to it, as polywind -s snaps
    bool whole = false; // the whole mesh with what it carries, not triangles
    bool again = false; // its bytes can be read once more (read_again), and the faces' places
                        // are noted for an edit
};

// One input, loaded: what every subcommand works on.
struct mesh_input {
    std::string file, name; // as given, and as messages name it
    mesh_kind kind;         // what it was read as
    bool gzip = false;      // it was compressed
    triangle_mesh mesh;     // the triangles, unless whole was asked
    mesh_data data;         // the whole mesh, when it was

    mesh_input() = default;
    mesh_input(const mesh_input&) = delete;
    mesh_input& operator=(const mesh_input&) = delete;
    ~mesh_input();

    input_descriptor descriptor; // open while it may be read again
    mesh_bytes bytes;            // read_again(bytes) reads them once more, after a load with again
};

// Loads request.file into in: opens it (a regular standard input from where it stands),
// inflates it when its bytes are gzip, reads it in the format of --from, else of its name's
// extension (the tool's text for any other name), and standard input in the format its first
// bytes plainly are. False, with the message printed, when it cannot be opened or read, is
// not in the format (when it plainly is another, the message names the --from that reads it),
// or is no mesh. Callable once a file. Throws std::bad_alloc when memory runs out.
bool load_mesh(const input_request& request, mesh_input& in);

// ---- out -----------------------------------------------------------------------------------

// The options that choose what a result is written as.
struct output_options {
    std::string to;      // the word of --to, or empty
    bool ascii = false;  // --ascii: STL and PLY as text
    bool binary = false; // --binary: STL and PLY as binary
};

// What a result is written as: a format and its numbers, compressed or not.
struct output_choice {
    mesh_kind kind;
    bool gzip = false;
};

// Whether file ("" or "-": standard output) can be written as o asks, before any input is
// read: false, with the message printed, for a --to word that names no format, --ascii with
// --binary, or an extension that names no format this tool writes (the message lists them).
bool output_possible(const std::string& file, const output_options& o);
// What to write file as: --to, else its extension, else (no extension, standard output) the
// input's format; its numbers by --ascii or --binary, else the input's where the format is the
// input's, else binary for STL and PLY (PLY in the input's byte order). ".gz" writes gzip. False,
// with the message printed, when output_possible is not, --binary asks for a text-only format,
// or a binary result would go to a terminal.
bool output_for(const std::string& file, const output_options& o, const mesh_input& input,
                output_choice& choice);

// Puts what make writes under file as polywind -o does ("" or "-": standard output, flushed),
// compressed when gzip. False, with the message printed, when the file cannot take it or a
// write fails.
bool write_result(const std::string& file, bool gzip, const producer& make);
inline bool write_result(const std::string& file, const producer& make)
{
    return write_result(file, false, make);
}
// Triangles written to file as choice says, through write_result; when the tool's text is
// written from another format, one line on standard error counts the coordinates its six
// decimals change.
bool write_triangles_file(const std::string& file, const output_choice& choice,
                          const mesh_input& input, std::span<const polygon> list);

} // namespace polywind
