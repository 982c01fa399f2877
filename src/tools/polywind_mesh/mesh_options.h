// The options that choose the formats, shared by the subcommands that read and write meshes.
#pragma once

#include "mesh_files.h"

#include <string>

namespace CLI {
class App;
}

namespace polywind {

// Adds --from FMT to command: the format the input is read as, whatever its name says.
void add_from_option(CLI::App& command, std::string& from);
// Adds --to FMT, --ascii and --binary to command: what a result is written as.
void add_output_options(CLI::App& command, output_options& o);

} // namespace polywind
