/*
 * Runs the orient subcommand: the options CLI11 parses go to a run for each file that loads one
 * mesh, decides which of its faces turn, and writes the result. The decision is a table with one
 * byte a face, made from the check's report by the winding plan and used by the writer and the
 * --verbose counts alike. The input's bytes must stay readable a second time, because an output in
 * a format other than the tool's text is made from those bytes and not from the loaded triangles.
 * A conflict stops a file before write_turned, unless --keep-going was given.
 */
#include "orient_command.h"

#include "batch.h"
#include "check/mesh_check.h"
#include "check/mesh_report_text.h"
#include "check/winding_plan.h"
#include "command_line.h"
#include "drop_faces.h"
#include "mesh_files.h"
#include "mesh_options.h"
#include "messages.h"

#include "core/transform.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

namespace {

// Filled by CLI11 through references while the command line is parsed. One object serves the whole
// run; run_orient_files copies it for each input and sets file and out in the copy, so run_orient
// sees a single file.
struct orient_options {
    std::vector<std::string> files;
    std::string file, out, grid, from, output_dir;
    output_options to;
    bool like_first = false, every_piece = false, outward = false, keep_going = false,
         verbose = false, drop_degenerate = false, drop_duplicates = false;
    bool in_place = false, quiet = false;
};

// With several files, each line of --verbose names its file.
bool several_files = false;

// Adds an s for each count but one: 0 gives "0 pieces", 1 gives "1 piece". A noun with another
// plural does not fit.
std::string count_of(std::uint64_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// ---- deciding: which faces turn -----------------------------------------------------------

// --outward, alone or with --every-piece, is the default; --every-piece alone keeps each
// piece's own first triangle; --like-first is polywind -n.
wind_rule rule_of(const orient_options& o)
{
    // The parser refuses --like-first beside the other two, so the order matters only below:
    // --every-piece counts while --outward is absent, and the two together fall through to
    // outward.
    if (o.like_first)
        return wind_rule::like_first;
    if (o.every_piece && !o.outward)
        return wind_rule::every_piece;
    return wind_rule::outward;
}

// Both tables are indexed by face, not by triangle: in a mesh of quads, entry 1 stands for
// triangles 3 and 4.
struct decision {
    winding_plan plan;              // turn: one a face
    // Empty means that no drop option was given; write_turned and the counts test for that before
    // they index it.
    std::vector<std::uint8_t> drop; // one a face, where a --drop option asks
    bool conflict = false;          // a piece asked for cannot be wound alike, or a face turn whole
};

// Names each conflict and each split face before it returns, so the user sees them together;
// whether the run stops there is left to run_orient.
decision decide(const orient_options& o, const mesh_input& in)
{
    std::span<const polygon> list = in.mesh.triangles;
    show_step("checking", in.name, list.size());
    check_settings settings;
    settings.like_first = o.like_first;
    // A pointer into in, which must therefore stay alive and unchanged during the check.
    settings.faces = &in.mesh.faces;
    mesh_report report = check_mesh(list, settings);
    decision d;
    d.plan = plan_winding(report, in.mesh.faces, rule_of(o));
    for (const auto& [number, piece] : d.plan.conflicts)
        complain(in.name + ": " + conflict_text(piece, number));
    // The starts are zero-based and a face ends where the next begins, so start[f] = 4 and start[f
    // + 1] = 6 print as triangles 5 to 6: the first bound needs the + 1, the last does not.
    for (std::uint64_t f : d.plan.split_faces)
        complain(in.name + ": face " + std::to_string(f + 1) + " (triangles " +
                 std::to_string(in.mesh.faces.start[f] + 1) + " to " +
                 std::to_string(in.mesh.faces.start[f + 1]) + ") cannot turn whole: the " +
                 (rule_of(o) == wind_rule::outward ? "rule" : "walk") +
                 " turns only some of its triangles");
    d.conflict = !d.plan.conflicts.empty() || !d.plan.split_faces.empty();
    if (o.drop_degenerate || o.drop_duplicates)
        d.drop = faces_to_drop(report, in.mesh.faces, o.drop_degenerate, o.drop_duplicates);
    return d;
}

// ---- writing: the input with its turned faces --------------------------------------------

// Writes in with the faces that turn[face] sets turned, as choice says: the input's own
// format edited in place of those faces, the tool's text from the triangles, any other
// format from the whole mesh read once more.
bool write_turned(const std::string& file, const output_choice& choice, mesh_input& in,
                  std::span<const std::uint8_t> turn, const std::vector<std::uint8_t>& drop)
{
    show_step("writing", output_name(file), in.mesh.triangles.size());
    // A result written into the input itself as it is read again (standard output appended to
    // it, or a name of standard output that is the input) needs the input's bytes held first,
    // or the edit would copy what it writes.
    const bool standard = file.empty() || file == "-";
    // Standard output is compared as descriptor 1, a named file by its path. The && keeps hold_all
    // from running unless input and output are the same file.
    if ((standard ? same_file(in.bytes.fd, 1) : same_file(in.bytes.fd, file.c_str())) &&
        !hold_all(in.bytes)) {
        complain(in.name + ": cannot be read a second time");
        return false;
    }
    if (choice.kind.format == mesh_format::text) {
        // Packs the list in place. kept cannot pass t, so a slot is overwritten only once it has
        // been read: with face 0 (triangles 0 and 1) dropped, triangles 2 and 3 move to slots 0
        // and 1. Afterwards the face starts no longer match this list, so later code must not
        // index it by them.
        polygon_list& list = in.mesh.triangles;
        std::size_t kept = 0;
        for (std::size_t f = 0; f < turn.size(); f++) {
            // Without a table of starts a face is one triangle, and face f is triangle f.
            std::size_t b = in.mesh.faces.start.empty() ? f : in.mesh.faces.start[f],
                        e = in.mesh.faces.start.empty() ? f + 1 : in.mesh.faces.start[f + 1];
            if (!drop.empty() && drop[f])
                continue;
            for (std::size_t t = b; t < e; t++)
                list[kept++] = turn[f] ? flip_poly(list[t]) : list[t];
        }
        list.resize(kept);
        // These are the loaded triangles, so a --snap grid shows in this output; the branches
        // below go back to the input's bytes, which it has not touched.
        return write_triangles_file(file, choice, in, list);
    }
    // A file edited in place keeps every face; one with faces left out is written whole.
    if (choice.kind == in.kind && drop.empty())
        return write_result(file, choice.gzip, [&](const sink& out) {
            // The two failures of the input get their message here; a failed write passes on as
            // the fault alone. All three return fault::write, so write_result is told that the
            // output is not complete.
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
    // The format settled by the first read is passed on, so one chosen with --from holds for this
    // read too.
    if (!read_whole({read_again(in.bytes), {}, {}}, {.format = in.kind.format}, data, kind, why)) {
        complain(in.name + ": changed while it was read");
        return false;
    }
    // Turn first, then leave out: both tables number the faces as they were read. With face 2
    // removed first, entry 3 of turn would meet the old face 4.
    turn_faces(data, turn);
    leave_out_faces(data, drop);
    for (const dropped_data& d : dropped_by(data, choice.kind))
        remark(in.name + ": " + dropped_text(d));
    return write_result(file, choice.gzip, [&](const sink& out) {
        return write_whole(data, choice.kind, out) ? fault::none : fault::write;
    });
}

// Takes one file from options to exit status. The output options are tested before the mesh is
// loaded, and the output's kind is settled before the check, so an impossible request ends early.
int run_orient(const orient_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid) || !output_possible(o.out, o.to))
        return status_cannot_run;
    mesh_input in;
    // again asks for bytes that can be read a second time; write_turned and the --verbose pass
    // below both call read_again on them.
    if (!load_mesh({.file = o.file, .from = o.from, .grid = grid, .again = true}, in))
        return status_cannot_run;
    output_choice choice;
    if (!output_for(o.out, o.to, in, choice))
        return status_cannot_run;
    decision d = decide(o, in);
    if (d.conflict && !o.keep_going)
        return status_conflict;
    const std::vector<std::uint8_t>& faces = d.plan.turn;
    if (!write_turned(o.out, choice, in, faces, d.drop))
        return status_cannot_run;
    if (o.verbose && in.kind.format != mesh_format::text) {
        // Vertex normals are the file's data, not its winding: they stay as they are, and this
        // says how many now point against their faces.
        mesh_data data;
        mesh_kind kind;
        read_failure why;
        // The mesh is already written by now, so a failed read here only leaves this count out and
        // does not change the status.
        if (read_whole({read_again(in.bytes), {}, {}}, {.format = in.kind.format}, data, kind,
                       why)) {
            turn_faces(data, faces);
            if (std::uint64_t n = faces_against_normals(data))
                complain(in.name + ": " + grouped(n) + (n == 1 ? " face" : " faces") +
                         " with vertex normals that point against its winding");
        }
    }
    if (o.verbose) {
        // turned counts triangles and dropped counts faces: a turned quad adds 2, a dropped one
        // adds 1. A face set in both tables counts as dropped, since the output does not hold it.
        std::uint64_t turned = 0, dropped = 0;
        for (std::size_t f = 0; f < faces.size(); f++) {
            const std::uint64_t triangles =
                in.mesh.faces.start.empty() ? 1
                                            : in.mesh.faces.start[f + 1] - in.mesh.faces.start[f];
            if (!d.drop.empty() && d.drop[f])
                dropped++;
            else if (faces[f])
                turned += triangles;
        }
        std::string line = (several_files ? in.name + ": " : std::string()) +
                           count_of(turned, "triangle") + " turned, " +
                           count_of(d.plan.wound, "piece") + " wound, " +
                           count_of(d.plan.left, "piece") + " left";
        if (d.plan.undecided > 0)
            line += ", " + std::to_string(d.plan.undecided) + " of the wound undecided";
        if (!d.drop.empty())
            line += ", " + count_of(dropped, "face") + " dropped";
        complain(line);
    }
    // With a conflict this is reached only under --keep-going: the file is written, and the status
    // still tells a script that something was left.
    return d.conflict ? status_conflict : status_done;
}

// Tests what concerns the whole run once, before the first file is loaded. place_outputs then
// fills outs so that outs[i] belongs to files[i].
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
    // Files and outputs are paired by counting calls, so this relies on one call for each file, in
    // the list's order.
    std::size_t i = 0;
    return for_each_file(files, [&](const std::string& file) {
        // A copy, so that the format filled in below for one file does not reach the next.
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
    // Shared with the callback below, which runs after this function has returned; the options
    // also hold references into it. A local object would be gone by the time CLI11 writes to it.
    auto o = std::make_shared<orient_options>();
    CLI::App* c = program.add_subcommand(
        "orient", "Wind every face to look out of the material (or as asked) and write the "
                  "mesh, nothing else changed");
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
    // With the two exclusions above, this makes --output, --in-place and --output-dir exclude one
    // another in pairs.
    in_place->excludes(out);
    c->add_option("-s,--snap", o->grid,
                  "snap every coordinate to this grid size first, as polywind -s does, to find "
                  "the neighbours (only the tool's text is written snapped)")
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
    // excludes returns the option it is called on, so both exclusions belong to --like-first;
    // --every-piece and --outward may still be given together.
    like_first->excludes(every)->excludes(outward);
    c->add_flag("--drop-degenerate", o->drop_degenerate,
                "leave out the faces that hold a point twice");
    c->add_flag("--drop-duplicates", o->drop_duplicates,
                "leave out the faces that repeat an earlier face's points");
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
        "  polywind-mesh orient --in-place parts/*.stl\n"
        "  polywind-mesh orient scans/*.ply --output-dir fixed   each into fixed/\n"
        "\nExit status: 0 written, 2 a piece to wind cannot be wound alike (that file is not\n"
        "written, unless --keep-going), 3 could not run; with several files, the worst of "
        "them.");
    // status is captured by reference and must outlive the parse; o is captured by value, which
    // keeps the options alive.
    c->callback([o, c, &status] {
        status = run_command(*c, o->quiet, [&] { return run_orient_files(*o); });
    });
}

} // namespace polywind
