#include "orient_command.h"

#include "batch.h"
#include "check/mesh_check.h"
#include "check/mesh_report_text.h"
#include "check/winding_plan.h"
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
    bool like_first = false, every_piece = false, outward = false, keep_going = false,
         verbose = false, ascii = false, drop_degenerate = false, drop_duplicates = false;
    bool in_place = false, quiet = false;
};

// With several files, each line of --verbose names its file.
bool several_files = false;

std::string count_of(std::uint64_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// --outward, alone or with --every-piece, is the default; --every-piece alone keeps each
// piece's own first triangle; --like-first is polywind -n.
wind_rule rule_of(const orient_options& o)
{
    if (o.like_first)
        return wind_rule::like_first;
    if (o.every_piece && !o.outward)
        return wind_rule::every_piece;
    return wind_rule::outward;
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
    check_settings settings;
    settings.like_first = o.like_first;
    const face_map faces;
    mesh_report report = check_mesh(list, settings);
    const winding_plan plan = plan_winding(report, faces, rule_of(o));
    for (const auto& [number, piece] : plan.conflicts)
        complain(input_name(o.file) + ": " + conflict_text(piece, number));
    for (std::uint64_t f : plan.split_faces)
        complain(input_name(o.file) + ": face " + std::to_string(f + 1) +
                 " cannot turn whole: its triangles would face different ways");
    const bool conflict = !plan.conflicts.empty() || !plan.split_faces.empty();
    if (conflict && !o.keep_going)
        return status_conflict;

    const std::vector<std::uint8_t> drop =
        o.drop_degenerate || o.drop_duplicates
            ? faces_to_drop(report, faces, o.drop_degenerate, o.drop_duplicates)
            : std::vector<std::uint8_t>{};
    report = {};
    std::size_t kept = 0;
    for (std::size_t t = 0; t < list.size(); t++) {
        if (!drop.empty() && drop[t])
            continue;
        list[kept++] = plan.turn[t] ? flip_poly(list[t]) : list[t];
    }
    list.resize(kept);
    show_step("writing", output_name(o.out), list.size());
    if (!write_mesh_file(o.out, o.to, o.ascii, list))
        return status_cannot_run;
    if (o.verbose) {
        std::string line = (several_files ? input_name(o.file) + ": " : std::string()) +
                           count_of(plan.turned, "triangle") + " turned, " +
                           count_of(plan.wound, "piece") + " wound, " +
                           count_of(plan.left, "piece") + " left";
        if (plan.undecided > 0)
            line += ", " + std::to_string(plan.undecided) + " of the wound undecided";
        if (!drop.empty())
            line += ", " +
                    count_of(std::uint64_t(std::count(drop.begin(), drop.end(), 1)), "triangle") +
                    " dropped";
        complain(line);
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
        "orient", "Wind every face to look out of the material (or as asked) and write the mesh");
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
    CLI::Option* like_first =
        c->add_flag("--like-first", o->like_first,
                    "wind piece 1 like its first triangle, exactly as polywind -n does, and leave "
                    "the other pieces as they are");
    CLI::Option* every = c->add_flag("--every-piece", o->every_piece,
                                     "wind each piece like its own first triangle (with "
                                     "--outward: the default)");
    CLI::Option* outward = c->add_flag("--outward", o->outward,
                                       "make every face look out of the material (the "
                                       "default)");
    like_first->excludes(every)->excludes(outward);
    c->add_flag("--drop-degenerate", o->drop_degenerate,
                "leave out the faces that hold a point twice");
    c->add_flag("--drop-duplicates", o->drop_duplicates,
                "leave out the faces that repeat an earlier face's points");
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
        "  polywind-mesh orient --in-place parts/*.stl\n"
        "  polywind-mesh orient scans/*.ply --output-dir fixed   each into fixed/\n"
        "\nExit status: 0 written, 2 a piece to wind cannot be wound alike (that file is not\n"
        "written, unless --keep-going), 3 could not run; with several files, the worst of "
        "them.");
    c->callback([o, c, &status] {
        status = run_command(*c, o->quiet, [&] { return run_orient_files(*o); });
    });
}

} // namespace polywind
