// polywind-mesh orient: winds every face to look out of the material, or as polywind -n does.
#pragma once

namespace CLI {
class App;
}

namespace polywind {

// Adds "orient [FILE...] [-o OUT | --in-place | --output-dir DIR] [-s SIZE] [--like-first |
// --every-piece] [--outward] [--drop-degenerate] [--drop-duplicates] [--keep-going] [--verbose]
// [-q]" to program. When it is chosen, it writes each mesh wound as winding_plan says for the
// rule asked (no flip lines) and sets status to the worst of the files: 0 done, 2 a piece to
// wind cannot be wound alike (its description on standard error; that file not written unless
// --keep-going), 3 could not run (one message on standard error).
void add_orient_command(CLI::App& program, int& status);

} // namespace polywind
