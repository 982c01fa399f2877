#include "orient_command.h"

#include "batch.h"
#include "check/mesh_check.h"
#include "check/mesh_report_text.h"
#include "command_line.h"
#include "convert_command.h"
#include "mesh_files.h"
#include "messages.h"

#include "core/transform.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

namespace {

struct orient_options {
    std::vector<std::string> files;
    std::string file, out, grid, from, to, output_dir;
    bool every_piece = false, outward = false, keep_going = false, verbose = false, ascii = false;
    bool in_place = false, quiet = false;
};

// With several files, each line of --verbose names its file.
bool several_files = false;

std::string count_of(std::uint64_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

int run_orient(const orient_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid))
        return status_cannot_run;
    polygon_list list;
    if (!read_mesh_file(o.file, o.from, grid, list))
        return status_cannot_run;
    show_step("checking", input_name(o.file), list.size());
    mesh_report report = check_mesh(list);

    // Without --every-piece only piece 1 is wound, as polywind -n winds it; a conflict
    // elsewhere is then no concern of this run. An empty mesh has no piece 1.
    std::size_t asked =
        o.every_piece ? report.pieces.size() : std::min<std::size_t>(1, report.pieces.size());
    std::vector<char> wind(report.pieces.size(), 0);
    bool conflict = false;
    for (std::size_t i = 0; i < asked; i++) {
        const piece_report& p = report.pieces[i];
        if (p.orientable) {
            wind[i] = 1;
            continue;
        }
        conflict = true;
        complain(input_name(o.file) + ": " + conflict_text(p, i + 1));
    }
    if (conflict && !o.keep_going)
        return status_conflict;

    std::uint64_t turned = 0;
    for (std::size_t t = 0; t < list.size(); t++) {
        const piece_report& p = report.pieces[report.piece_of[t]];
        if (!wind[report.piece_of[t]])
            continue;
        // The volume is that of the piece as its walk leaves it, so a piece that comes out
        // inward turns whole, after the walk's own flips.
        bool inward = o.outward && p.closed && p.volume && *p.volume < 0;
        if (bool(report.flipped[t]) != inward) {
            list[t] = flip_poly(list[t]);
            turned++;
        }
    }
    show_step("writing", output_name(o.out), list.size());
    if (!write_mesh_file(o.out, o.to, o.ascii, list))
        return status_cannot_run;
    if (o.verbose) {
        std::uint64_t wound = 0;
        for (char w : wind)
            wound += w;
        complain((several_files ? input_name(o.file) + ": " : std::string()) +
                 count_of(turned, "triangle") + " turned, " + count_of(wound, "piece") +
                 " wound, " + count_of(report.pieces.size() - wound, "piece") + " left");
    }
    return conflict ? status_conflict : status_done;
}

int run_orient_files(const orient_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid))
        return status_cannot_run;
    std::vector<std::string> files = files_or_standard_input(o.files);
    several_files = files.size() > 1;
    if (o.in_place && !o.to.empty())
        return refuse("orient", "--in-place keeps each file's format; --to cannot change it");
    std::vector<std::string> outs;
    if (!place_outputs("orient", files, {o.out, o.output_dir, o.to, true, o.in_place}, outs))
        return status_cannot_run;
    std::size_t i = 0;
    return for_each_file(files, [&](const std::string& file) {
        orient_options one = o;
        one.file = file;
        one.out = outs[i++];
        // A file written under its own name, or kept beside others, stays in the format it
        // was read as.
        if ((o.in_place || !o.output_dir.empty()) && one.to.empty())
            one.to = o.from;
        return run_orient(one);
    });
}

} // namespace

void add_orient_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<orient_options>();
    CLI::App* c = program.add_subcommand(
        "orient", "Wind the triangles of piece 1 (or of every piece) alike and write the mesh");
    c->add_option("FILE", o->files,
                  "the meshes: the tool's text, STL, OBJ, PLY or OFF by the extension (none or "
                  "-: standard input)")
        ->type_name("");
    CLI::Option* out =
        c->add_option("-o,--output", o->out,
                      "write the mesh to this file, replaced safely as polywind -o does "
                      "(default: standard output)")
            ->type_name(value_out);
    CLI::Option* in_place = c->add_flag("--in-place", o->in_place,
                                        "replace each file by its wound mesh, safely as -o does");
    c->add_option("--output-dir", o->output_dir,
                  "write each wound mesh into this directory under its file's name (made if "
                  "missing)")
        ->type_name(value_dir)
        ->excludes(out)
        ->excludes(in_place);
    in_place->excludes(out);
    c->add_option("-s,--snap", o->grid,
                  "snap every coordinate to this grid size first, as "
                  "polywind -s does")
        ->type_name(value_size);
    c->add_flag("--every-piece", o->every_piece,
                "wind every piece by its own walk, not only "
                "piece 1");
    c->add_flag("--outward", o->outward,
                "then turn each closed piece wound alike whose volume is negative");
    c->add_flag("--keep-going", o->keep_going,
                "leave a piece that cannot be wound alike as it is and write the rest "
                "(the status is still 2)");
    add_format_options(*c, &o->from, &o->to, &o->ascii);
    c->add_flag("--verbose", o->verbose,
                "say on standard error how many triangles turned and pieces were wound");
    c->add_flag("-q,--quiet", o->quiet, "show no progress, hint or warning");
    c->footer(
        "\nExamples:\n"
        "  polywind-mesh orient part.stl -o fixed.stl\n"
        "  polywind-mesh orient --every-piece --outward --in-place parts/*.stl\n"
        "  polywind-mesh orient scans/*.ply --output-dir fixed   each into fixed/\n"
        "\nExit status: 0 written, 2 a piece to wind cannot be wound alike (that file is not\n"
        "written, unless --keep-going), 3 could not run; with several files, the worst of "
        "them.");
    c->callback([o, c, &status] {
        status = run_command(*c, o->quiet, [&] { return run_orient_files(*o); });
    });
}

} // namespace polywind
