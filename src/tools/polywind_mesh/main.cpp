// polywind-mesh: checks and winds whole meshes in polywind's text, one subcommand a job.
#include "base/replace_file.h"
#include "batch.h"
#include "check_command.h"
#include "command_line.h"
#include "convert_command.h"
#include "mesh_files.h"
#include "messages.h"
#include "orient_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <new>
#include <sstream>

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
    program.footer("\nEach subcommand has its own options: polywind-mesh help SUBCOMMAND, or "
                   "SUBCOMMAND --help.\n"
                   "Exit status: 0 done (check: consistent), 1 fixable (check), 2 conflict, 3 "
                   "could not run.");
    int status = status_cannot_run;
    add_check_command(program, status);
    add_orient_command(program, status);
    add_convert_command(program, status);
    add_help_command(program, status);
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        if (split_values(args, program)) {
            std::reverse(args.begin(), args.end()); // the parser takes them from the back
            program.parse(args);
        }
    } catch (const CLI::RuntimeError& e) {
        status = e.get_exit_code(); // --completion: the script is printed
    } catch (const CLI::Success& e) {
        // --help or --version, on standard output: a help that cannot be written is a failure.
        std::ostringstream text;
        program.exit(e, text, text);
        status = print_out(text.str()) ? status_done : status_cannot_run;
    } catch (const CLI::ParseError& e) {
        print_message(parse_error_message(program, e));
        status = status_cannot_run;
    } catch (const std::bad_alloc&) {
        complain("out of memory");
        status = status_cannot_run;
    }
    end_progress();
    remove_temporary_file();
    // A write that failed earlier was said where it failed; what is left is said here.
    if (!standard_output_ok(mesh_stdout().failed))
        status = status_cannot_run;
    return status;
}
