// polywind-mesh: checks and winds whole meshes in polywind's text, one subcommand a job.
#include "base/replace_file.h"
#include "check_command.h"
#include "convert_command.h"
#include "mesh_files.h"
#include "orient_command.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <new>

using namespace polywind;

int main(int argc, char** argv)
{
    // With a file size limit, a write past it fails with EFBIG instead of ending the process,
    // so the temporary file is still removed.
    ::signal(SIGXFSZ, SIG_IGN);
    hold_standard_descriptors();
    CLI::App program(
        "Checks, winds and converts triangle meshes: the tool's text, STL, OBJ, PLY and OFF.",
        "polywind-mesh");
    program.set_version_flag("--version", "polywind-mesh " POLYWIND_VERSION);
    program.require_subcommand(1);
    int status = status_cannot_run;
    add_check_command(program, status);
    add_orient_command(program, status);
    add_convert_command(program, status);
    try {
        program.parse(argc, argv);
    } catch (const CLI::Success& e) {
        status = program.exit(e); // --help or --version, on standard output
    } catch (const CLI::ParseError& e) {
        complain(std::string(e.what()) + " (see polywind-mesh --help)");
        status = status_cannot_run;
    } catch (const std::bad_alloc&) {
        complain("out of memory");
        status = status_cannot_run;
    }
    remove_temporary_file();
    if (!flush(mesh_stdout())) {
        complain("standard output: writing failed");
        status = status_cannot_run;
    }
    return status;
}
