// The companion's standard error: one-line messages, the hints and warnings that --quiet
// silences, and on a terminal a line of progress for a run that takes more than a second.
#pragma once

#include "formats/mesh_data.h"

#include <cstdint>
#include <string>

namespace polywind {

// "polywind-mesh: " text and a line end on standard error, the progress line erased first.
void print_message(const std::string& text);
// The text of the last print_message, without the program's name: what a JSON line of a file
// that failed carries.
const std::string& last_message();

// --quiet: from now on, remarks and progress are not shown. Messages of failure still are.
void set_quiet(bool quiet);
bool quiet();
// A hint or a warning: as print_message, unless quiet.
void remark(const std::string& text);

// name as messages and reports show it: as it is when every byte prints (UTF-8 letters do);
// else in double quotes, with a control character, a byte that is no UTF-8, '"' and '\' as
// \xNN, so that a newline or a terminal's escape in a file name can neither split a message
// nor reach the terminal.
std::string shown_name(const std::string& name);

// grouped(n), n with a comma between each three digits ("221,803"), is the formats' own
// (formats/mesh_data.h), which counts what a conversion drops in the same form.

// Progress: on when standard error is a terminal and the run is not quiet. Nothing is drawn
// before a second has passed; then what show_progress last said, redrawn in place on one
// line, cut to the terminal's width, until end_progress erases it.
void start_progress();
// What the run is doing now ("reading mesh.stl"); cheap, so a step may say it often.
void show_progress(const std::string& what);
// No progress from now on (standard input is read from the terminal, which the line would
// overwrite); what is drawn is erased.
void hold_progress();
// Erases the line and stops drawing; called once at the end of the run.
void end_progress();

} // namespace polywind
