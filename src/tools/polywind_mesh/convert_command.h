// polywind-mesh convert: a mesh from one format to another, and the format options that
// check and orient share with it.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace polywind {

// Adds --from FMT (when from), --to FMT (when to) and --ascii (when ascii) to command.
void add_format_options(CLI::App& command, std::string* from, std::string* to, bool* ascii);

// Adds "convert IN... (-o OUT | --output-dir DIR) [--from FMT] [--to FMT] [--ascii] [-q]" to
// program. When chosen, it writes the triangles of each IN to OUT (or into DIR under its name)
// in face order, each face's corners in their order, and sets status: 0 done, 3 some file
// could not be converted (one message on standard error, nothing written for it).
void add_convert_command(CLI::App& program, int& status);

} // namespace polywind
