// The companion program's one way in and one way out: a mesh from a file or standard input,
// a mesh or a report to a file or standard output, and its one-line messages. Mesh formats
// other than the tool's text plug in here.
#pragma once

#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "base/replace_file.h"
#include "base/types.h"
#include "formats/mesh_format.h"

#include <span>
#include <string>

namespace polywind {

// Exit statuses the subcommands share; check adds 1 (fixable) between them.
inline constexpr int status_done = 0;
inline constexpr int status_conflict = 2;
inline constexpr int status_cannot_run = 3;

// Standard output, buffered, for reports and meshes; main flushes it at the end.
fd_writer& mesh_stdout();

// "polywind-mesh: " text and a line end on standard error.
void complain(const std::string& text);

// How a file is named in messages: "standard input" or "standard output" for "" and "-",
// else as shown_name shows it.
std::string input_name(const std::string& file);
// The name a page shows, as the user gave it: the page escapes it itself.
std::string page_name(const std::string& file);
std::string output_name(const std::string& file);

// The grid size that the text of -s gives, read exactly as polywind reads it; false (and a
// message) when it is infinite or no number in single precision.
bool grid_option(const std::string& text, float& grid);

// The format a file is in: the word of --from or --to where one is given ("text", "stl",
// "obj", "ply", "off"), else its name's extension, and the tool's text for standard input and
// output. False, with the message printed, for a word that names no format.
bool format_for(const std::string& file, const std::string& word, mesh_format& format);

// Reads the mesh in file ("" or "-": standard input), in the format from (as format_for takes
// it), into list and snaps it to grid when grid is above 0. False, with the message printed,
// when it cannot be read, is not in the format, or plainly is another one. Throws
// std::bad_alloc when memory runs out.
bool read_mesh_file(const std::string& file, const std::string& from, float grid,
                    polygon_list& list);

// Puts what make writes under file as polywind -o does ("" or "-": standard output, flushed).
// False, with the message printed, when the file cannot take it or a write fails.
bool write_result(const std::string& file, const producer& make);
// The mesh in the format to (as format_for takes it; ascii: STL and PLY as text), through
// write_result.
bool write_mesh_file(const std::string& file, const std::string& to, bool ascii,
                     std::span<const polygon> list);

} // namespace polywind
