// polywind-mesh check: what is wrong with a mesh and where, changing nothing.
#pragma once

namespace CLI {
class App;
}

namespace polywind {

// Adds "check [FILE] [-s SIZE] [--json] [--bad OUT]" to program. When it is chosen, it reads
// the mesh, prints the report on standard output (for people, or JSON), writes the triangles
// that go wrong (faces the wrong way among them) to OUT, and sets status: 0 consistent
// (orient would change nothing), 1 fixable, 2 conflict, 3 the check could not run (with one
// message on standard error).
void add_check_command(CLI::App& program, int& status);

} // namespace polywind
