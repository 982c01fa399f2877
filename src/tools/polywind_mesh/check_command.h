// polywind-mesh check: what is wrong with a mesh and where, changing nothing.
#pragma once

namespace CLI {
class App;
}

namespace polywind {

// Adds "check [FILE...] [-s SIZE] [--json] [--bad OUT] [--html OUT] [--from FMT] [-q]" to
// program. When it is chosen, it reads each mesh in turn (standard input without FILE), prints
// its report on standard output (for people, or a JSON line), writes the triangles that go
// wrong (faces the wrong way among them) and the page (into a directory, one a file, when there
// are several), and sets status to the worst of the files: 0 consistent (orient would change
// nothing), 1 fixable, 2 conflict, 3 the check could not run (with one message on standard
// error).
void add_check_command(CLI::App& program, int& status);

} // namespace polywind
