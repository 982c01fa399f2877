#include "orient_command.h"

#include "batch.h"
#include "check/mesh_check.h"
#include "check/mesh_report_text.h"
#include "command_line.h"
#include "mesh_files.h"
#include "mesh_options.h"
#include "messages.h"

#include "core/transform.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

namespace {

struct orient_options {
    std::vector<std::string> files;
    std::string file, out, grid, from, output_dir;
    output_options to;
    bool every_piece = false, outward = false, keep_going = false, verbose = false;
    bool in_place = false, quiet = false;
};

// With several files, each line of --verbose names its file.
bool several_files = false;

std::string count_of(std::uint64_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// ---- deciding: which triangles turn ------------------------------------------------------

struct decision {
    std::vector<std::uint8_t> turn; // one a triangle
    bool conflict = false;          // a piece asked for cannot be wound alike
    std::uint64_t pieces = 0, wound = 0;
};

decision decide(const orient_options& o, const mesh_input& in)
{
    std::span<const polygon> list = in.mesh.triangles;
    show_step("checking", in.name, list.size());
    mesh_report report = check_mesh(list);
    decision d;
    d.pieces = report.pieces.size();
    // Without --every-piece only piece 1 is wound, as polywind -n winds it; a conflict
    // elsewhere is then no concern of this run. An empty mesh has no piece 1.
    std::size_t asked =
        o.every_piece ? report.pieces.size() : std::min<std::size_t>(1, report.pieces.size());
    std::vector<char> wind(report.pieces.size(), 0);
    for (std::size_t i = 0; i < asked; i++) {
        const piece_report& p = report.pieces[i];
        if (p.orientable) {
            wind[i] = 1;
            continue;
        }
        d.conflict = true;
        complain(in.name + ": " + conflict_text(p, i + 1));
    }
    for (char w : wind)
        d.wound += std::uint64_t(w);
    d.turn.assign(list.size(), 0);
    for (std::size_t t = 0; t < list.size(); t++) {
        const piece_report& p = report.pieces[report.piece_of[t]];
        if (!wind[report.piece_of[t]])
            continue;
        // The volume is that of the piece as its walk leaves it, so a piece that comes out
        // inward turns whole, after the walk's own flips.
        bool inward = o.outward && p.closed && p.volume && *p.volume < 0;
        d.turn[t] = bool(report.flipped[t]) != inward;
    }
    return d;
}

// ---- writing: the input with its turned faces --------------------------------------------

// Writes in with the faces that turn[face] sets turned, as choice says: the input's own
// format edited in place of those faces, the tool's text from the triangles, any other
// format from the whole mesh read once more.
bool write_turned(const std::string& file, const output_choice& choice, mesh_input& in,
                  std::span<const std::uint8_t> turn)
{
    show_step("writing", output_name(file), in.mesh.triangles.size());
    // A result written into the input itself as it is read again (standard output appended to
    // it, or a name of standard output that is the input) needs the input's bytes held first,
    // or the edit would copy what it writes.
    const bool standard = file.empty() || file == "-";
    if ((standard ? same_file(in.bytes.fd, 1) : same_file(in.bytes.fd, file.c_str())) &&
        !hold_all(in.bytes)) {
        complain(in.name + ": cannot be read a second time");
        return false;
    }
    if (choice.kind.format == mesh_format::text) {
        polygon_list& list = in.mesh.triangles;
        for (std::size_t f = 0; f < turn.size(); f++) {
            if (!turn[f])
                continue;
            std::size_t b = in.mesh.faces.start.empty() ? f : in.mesh.faces.start[f],
                        e = in.mesh.faces.start.empty() ? f + 1 : in.mesh.faces.start[f + 1];
            for (std::size_t t = b; t < e; t++)
                list[t] = flip_poly(list[t]);
        }
        return write_triangles_file(file, choice, in, list);
    }
    if (choice.kind == in.kind)
        return write_result(file, choice.gzip, [&](const sink& out) {
            switch (edit_faces(read_again(in.bytes), in.mesh, turn, out)) {
            case edit_result::done:
                return fault::none;
            case edit_result::unreadable:
                complain(in.name + ": cannot be read a second time");
                return fault::write;
            case edit_result::changed:
                complain(in.name + ": changed while it was read");
                return fault::write;
            case edit_result::unwritable:
                break;
            }
            return fault::write;
        });
    mesh_data data;
    mesh_kind kind;
    read_failure why;
    if (!read_whole({read_again(in.bytes), {}, {}}, {.format = in.kind.format}, data, kind, why)) {
        complain(in.name + ": changed while it was read");
        return false;
    }
    turn_faces(data, turn);
    for (const dropped_data& d : dropped_by(data, choice.kind))
        remark(in.name + ": " + dropped_text(d));
    return write_result(file, choice.gzip, [&](const sink& out) {
        return write_whole(data, choice.kind, out) ? fault::none : fault::write;
    });
}

int run_orient(const orient_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid) || !output_possible(o.out, o.to))
        return status_cannot_run;
    mesh_input in;
    if (!load_mesh({.file = o.file, .from = o.from, .grid = grid, .again = true}, in))
        return status_cannot_run;
    output_choice choice;
    if (!output_for(o.out, o.to, in, choice))
        return status_cannot_run;
    decision d = decide(o, in);
    if (d.conflict && !o.keep_going)
        return status_conflict;

    std::vector<std::size_t> split;
    std::vector<std::uint8_t> faces = faces_turned(d.turn, in.mesh.faces, split);
    for (std::size_t f : split)
        complain(in.name + ": face " + std::to_string(f + 1) + " (triangles " +
                 std::to_string(in.mesh.faces.start[f] + 1) + " to " +
                 std::to_string(in.mesh.faces.start[f + 1]) +
                 ") cannot turn whole: the walk turns only some of its triangles");
    if (!split.empty() && !o.keep_going)
        return status_conflict;
    if (!write_turned(o.out, choice, in, faces))
        return status_cannot_run;
    if (o.verbose && in.kind.format != mesh_format::text) {
        // Vertex normals are the file's data, not its winding: they stay as they are, and this
        // says how many now point against their faces.
        mesh_data data;
        mesh_kind kind;
        read_failure why;
        if (read_whole({read_again(in.bytes), {}, {}}, {.format = in.kind.format}, data, kind,
                       why)) {
            turn_faces(data, faces);
            if (std::uint64_t n = faces_against_normals(data))
                complain(in.name + ": " + grouped(n) + (n == 1 ? " face" : " faces") +
                         " with vertex normals that point against its winding");
        }
    }
    if (o.verbose) {
        std::uint64_t turned = 0;
        for (std::size_t f = 0; f < faces.size(); f++)
            if (faces[f])
                turned += in.mesh.faces.start.empty()
                              ? 1
                              : in.mesh.faces.start[f + 1] - in.mesh.faces.start[f];
        complain((several_files ? in.name + ": " : std::string()) + count_of(turned, "triangle") +
                 " turned, " + count_of(d.wound, "piece") + " wound, " +
                 count_of(d.pieces - d.wound, "piece") + " left");
    }
    return d.conflict || !split.empty() ? status_conflict : status_done;
}

int run_orient_files(const orient_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid))
        return status_cannot_run;
    std::vector<std::string> files = files_or_standard_input(o.files);
    several_files = files.size() > 1;
    if (o.in_place && !o.to.to.empty())
        return refuse("orient", "--in-place keeps each file's format; --to cannot change it");
    std::vector<std::string> outs;
    if (!place_outputs("orient", files, {o.out, o.output_dir, o.to.to, true, o.in_place}, outs))
        return status_cannot_run;
    std::size_t i = 0;
    return for_each_file(files, [&](const std::string& file) {
        orient_options one = o;
        one.file = file;
        one.out = outs[i++];
        // A file written under its own name, or kept beside others, stays in the format it
        // was read as.
        if ((o.in_place || !o.output_dir.empty()) && one.to.to.empty())
            one.to.to = o.from;
        return run_orient(one);
    });
}

} // namespace

void add_orient_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<orient_options>();
    CLI::App* c = program.add_subcommand(
        "orient", "Wind the faces of piece 1 (or of every piece) alike and write the mesh, "
                  "nothing else changed");
    c->add_option("FILE", o->files,
                  "the meshes: the tool's text, STL, OBJ, PLY or OFF by the extension (none or "
                  "-: standard input)")
        ->type_name("");
    CLI::Option* out =
        c->add_option("-o,--output", o->out,
                      "write the mesh to this file, replaced safely as polywind -o does "
                      "(default: standard output); .gz writes it compressed")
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
                  "snap every coordinate to this grid size first, as polywind -s does, to find "
                  "the neighbours (only the tool's text is written snapped)")
        ->type_name(value_size);
    c->add_flag("--every-piece", o->every_piece,
                "wind every piece by its own walk, not only "
                "piece 1");
    c->add_flag("--outward", o->outward,
                "then turn each closed piece wound alike whose volume is negative");
    c->add_flag("--keep-going", o->keep_going,
                "leave a piece that cannot be wound alike, and a face that cannot turn whole, "
                "as it is and write the rest (the status is still 2)");
    add_from_option(*c, o->from);
    add_output_options(*c, o->to);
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
