// The command line around the subcommands: empty values refused before the parser sees them,
// parse errors worded with the nearest known names, values checked by the kind their option
// declares, the help subcommand, and the completion scripts, made from the declarations.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Error;
} // namespace CLI

namespace polywind {

// Type names that say what an option's value is; values_valid checks them. A positional has
// no type name: it is a file.
inline constexpr const char* value_out = "OUT";   // a file to write, or - for standard output
inline constexpr const char* value_dir = "DIR";   // a directory to write into
inline constexpr const char* value_fmt = "FMT";   // a format word
inline constexpr const char* value_size = "SIZE"; // a grid size: a decimal number

// args are the arguments after the program's name. False, with the message printed, when an
// option is given an empty value after "=" ("--html=", "-o="): the parser would take the next
// argument instead. "-o=X" becomes "-o" "X", as "--output=X" is read. Nothing after "--" is
// looked at.
bool split_values(std::vector<std::string>& args, const CLI::App& program);

// The message (without the program's name) for a parse error of program: an unknown
// subcommand or option with the known ones nearest to it, or the parser's own words; each
// ends by pointing to the help of the subcommand it was given to.
std::string parse_error_message(const CLI::App& program, const CLI::Error& error);

// True when every value given to command's options is what its kind wants: no empty name,
// format or size, a SIZE that is a decimal number, an FMT that names a format. Else false,
// with one message naming the option.
bool values_valid(const CLI::App& command);

// Runs the chosen subcommand command: its values checked (values_valid), --quiet set, progress
// started, then the status run gives; 3 when a value is wrong.
int run_command(const CLI::App& command, bool quiet, const std::function<int()>& run);

// The names among known nearest to word by edit distance (letters exchanged count once, case
// aside), at most two edits away and fewer than word has letters, or of which word is the
// start; best first, ties in the order of known.
std::vector<std::string> nearest_names(const std::string& word,
                                       const std::vector<std::string>& known);

// Adds "help [SUBCOMMAND]", which prints the help of program or of the subcommand named, and
// the hidden top-level option "--completion SHELL", which prints the completion script for
// bash or zsh. status as the subcommands set it.
void add_help_command(CLI::App& program, int& status);

// The completion script for shell ("bash" or "zsh") from program's declarations; empty for
// another shell.
std::string completion_script(const CLI::App& program, const std::string& shell);

} // namespace polywind
