// The command line of polywind and its run.
#pragma once

namespace polywind {

// The whole run of the tool: scans argv, runs the steps in their fixed order, prints what the
// run prints and returns the exit status.
int run(int argc, char** argv);

} // namespace polywind
