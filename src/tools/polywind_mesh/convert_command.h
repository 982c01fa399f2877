// polywind-mesh convert: a mesh from one format to another, with what the target can hold.
#pragma once

namespace CLI {
class App;
}

namespace polywind {

// Adds "convert IN -o OUT [--from FMT] [--to FMT] [--ascii|--binary] [--strict]" to program.
// When chosen, it writes the mesh of IN to OUT in face order, each face's corners in their
// order, with every normal, texture coordinate and colour that OUT's format holds; one line on
// standard error counts each kind of data that it does not. Sets status: 0 done, 3 could not
// run (one message on standard error, nothing written), also when --strict and anything would
// be dropped.
void add_convert_command(CLI::App& program, int& status);

} // namespace polywind
