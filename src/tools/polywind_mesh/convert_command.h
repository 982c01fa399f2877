// polywind-mesh convert: a mesh from one format to another, with what the target can hold.
#pragma once

namespace CLI {
class App;
}

namespace polywind {

// Adds "convert IN... (-o OUT | --output-dir DIR) [--from FMT] [--to FMT] [--ascii|--binary]
// [--strict] [-q]" to program. When chosen, it writes the mesh of each IN to OUT (or into DIR
// under its name) in face order, each face's corners in their order, with every normal,
// texture coordinate and colour that the target holds; one line on standard error counts each
// kind of data that it does not. Sets status: 0 done, 3 some file could not be converted (one
// message on standard error, nothing written for it), also when --strict and anything would
// be dropped.
void add_convert_command(CLI::App& program, int& status);

} // namespace polywind
