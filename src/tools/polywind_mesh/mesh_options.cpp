/*
 * Binds the format options to variables that the caller owns: CLI11 fills them through these
 * references when it parses the command line, so they must live until then.
 */
#include "mesh_options.h"

#include "command_line.h"

#include <CLI/CLI.hpp>

namespace polywind {

void add_from_option(CLI::App& command, std::string& from)
{
    command
        .add_option("--from", from,
                    "read this format whatever the file's name or content says: text, stl, obj, "
                    "ply, off")
        ->type_name(value_fmt);
}

void add_output_options(CLI::App& command, output_options& o)
{
    command
        .add_option("--to", o.to,
                    "write this format whatever the output's name says (default: by its "
                    "extension; without one, and on standard output, the input's format)")
        ->type_name(value_fmt);
    // Two separate bools, so that giving neither flag stays distinct from choosing one of them.
    command.add_flag("--ascii", o.ascii, "write STL and PLY as text");
    command.add_flag("--binary", o.binary,
                     "write STL and PLY as binary (default where the input's format is not the "
                     "output's)");
}

} // namespace polywind
