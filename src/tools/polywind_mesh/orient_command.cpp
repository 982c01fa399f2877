#include "orient_command.h"

#include "check/mesh_check.h"
#include "check/mesh_report_text.h"
#include "convert_command.h"
#include "mesh_files.h"

#include "core/transform.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace polywind {

namespace {

struct orient_options {
    std::string file, out, grid, from, to;
    bool every_piece = false, outward = false, keep_going = false, verbose = false, ascii = false;
};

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
    mesh_report report = check_mesh(list);

    // Without --every-piece only piece 1 is wound, as polywind -n winds it; a conflict
    // elsewhere is then no concern of this run.
    std::size_t asked = o.every_piece ? report.pieces.size() : 1;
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
    if (!write_mesh_file(o.out, o.to, o.ascii, list))
        return status_cannot_run;
    if (o.verbose) {
        std::uint64_t wound = 0;
        for (char w : wind)
            wound += w;
        complain(count_of(turned, "triangle") + " turned, " + count_of(wound, "piece") +
                 " wound, " + count_of(report.pieces.size() - wound, "piece") + " left");
    }
    return conflict ? status_conflict : status_done;
}

} // namespace

void add_orient_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<orient_options>();
    CLI::App* c = program.add_subcommand(
        "orient", "Wind the triangles of piece 1 (or of every piece) alike and write the mesh");
    c->add_option("FILE", o->file,
                  "the mesh: the tool's text, STL, OBJ, PLY or OFF by its extension (default: "
                  "the tool's text on standard input)");
    c->add_option("-o,--output", o->out,
                  "write the mesh to this file, replaced safely as polywind -o does (default: "
                  "standard output)")
        ->type_name("OUT");
    c->add_option("-s,--snap", o->grid,
                  "snap every coordinate to this grid size first, as "
                  "polywind -s does")
        ->type_name("SIZE");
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
    c->callback([o, &status] { status = run_orient(*o); });
}

} // namespace polywind
