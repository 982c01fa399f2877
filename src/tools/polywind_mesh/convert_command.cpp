/*
 * Adds a subcommand that rewrites meshes in another format. The parser fills one shared record of
 * options; once the subcommand is chosen, its callback has the values checked, settles an output
 * name for each input, and converts the files one after another. A conversion checks the output,
 * loads the mesh, chooses the format, leaves out unwanted faces, reports what the target cannot
 * hold, and writes last. A refusal at an earlier step therefore leaves the output as it was.
 */
#include "convert_command.h"

#include "batch.h"
#include "command_line.h"
#include "drop_faces.h"
#include "mesh_files.h"
#include "mesh_options.h"
#include "messages.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

namespace {

// The parser fills everything but in, which run_convert_files sets, along with out, in a copy made
// for each file.
struct convert_options {
    std::vector<std::string> ins;
    std::string in, out, from, output_dir;
    output_options to;
    bool strict = false, quiet = false, drop_degenerate = false, drop_duplicates = false;
};

int run_convert(const convert_options& o)
{
    // Asked before the load, so a wrong --to word or extension is refused without reading a large
    // mesh or using up standard input.
    if (!output_possible(o.out, o.to))
        return status_cannot_run;
    mesh_input in;
    if (!load_mesh({.file = o.in, .from = o.from, .whole = true}, in))
        return status_cannot_run;
    // Has to follow the load: with neither --to nor an extension, the format is the one the input
    // was read as.
    output_choice choice;
    if (!output_for(o.out, o.to, in, choice))
        return status_cannot_run;
    // Done before dropped_by, so that the losses are reckoned on the mesh that is written and not
    // on faces already left out.
    if (o.drop_degenerate || o.drop_duplicates)
        leave_out_faces(in.data, faces_to_leave_out(in.data, o.drop_degenerate, o.drop_duplicates));
    std::vector<dropped_data> dropped = dropped_by(in.data, choice.kind);
    // Under --strict each loss is named first, then the refusal, and write_result is never
    // reached.
    if (o.strict && !dropped.empty()) {
        for (const dropped_data& d : dropped)
            complain(in.name + ": would have " + dropped_text(d));
        complain(output_name(o.out) + ": not written (--strict)");
        return status_cannot_run;
    }
    for (const dropped_data& d : dropped)
        remark(in.name + ": " + dropped_text(d));
    show_step("writing", output_name(o.out), corner_count(in.data));
    // The tool's text is written from a triangle list, unlike the other formats, which write_whole
    // makes from the whole mesh. The mesh is let go once the list stands, so that both are not
    // held during the write; in.kind stays, as write_triangles_file reads it.
    if (choice.kind.format == mesh_format::text) {
        polygon_list list;
        triangles_of(in.data, list);
        in.data = {};
        return write_triangles_file(o.out, choice, in, list) ? status_done : status_cannot_run;
    }
    return write_result(o.out, choice.gzip,
                        [&](const sink& out) {
                            return write_whole(in.data, choice.kind, out) ? fault::none
                                                                          : fault::write;
                        })
               ? status_done
               : status_cannot_run;
}

int run_convert_files(const convert_options& o)
{
    const std::vector<std::string>& files = o.ins;
    // run_convert would take an empty name for standard output, so a missing -o is refused here;
    // standard output has to be asked for with "-".
    if (o.out.empty() && o.output_dir.empty())
        return refuse("convert", "give -o OUT, or --output-dir DIR for each file under its name");
    std::vector<std::string> outs;
    // The names for all inputs are settled before the first is converted, so a refusal here comes
    // before anything is written.
    if (!place_outputs("convert", files, {o.out, o.output_dir, o.to.to, false, false}, outs))
        return status_cannot_run;
    // outs runs parallel to files: this counter relies on one call a file, in the order of files.
    std::size_t i = 0;
    return for_each_file(files, [&](const std::string& file) {
        convert_options one = o;
        one.in = file;
        one.out = outs[i++];
        // With --from stl, --output-dir and no --to, each copy asks for stl, and output_possible
        // then accepts the name whatever its extension. With --from empty too, to stays empty and
        // the name decides.
        if (!o.output_dir.empty() && one.to.to.empty())
            one.to.to = o.from; // kept beside the others, in the format it was read as
        return run_convert(one);
    });
}

} // namespace

void add_convert_command(CLI::App& program, int& status)
{
    // The options are bound to these fields and the callback runs during the parse, after this
    // function has returned; the callback's copy of the pointer keeps the record alive. status is
    // held by reference and must outlive the parse.
    auto o = std::make_shared<convert_options>();
    CLI::App* c = program.add_subcommand(
        "convert", "Write a mesh in another format: face order, windings, bits and what the "
                   "target holds kept");
    c->add_option("IN", o->ins, "the meshes to read (- for standard input)")
        ->type_name("")
        ->required();
    CLI::Option* out = c->add_option("-o,--output", o->out,
                                     "the file to write, replaced safely as polywind -o does "
                                     "(- for standard output); .gz writes it compressed")
                           ->type_name(value_out);
    c->add_option("--output-dir", o->output_dir,
                  "write each file into this directory under its name, its extension that of "
                  "--to (made if missing)")
        ->type_name(value_dir)
        ->excludes(out);
    add_from_option(*c, o->from);
    add_output_options(*c, o->to);
    c->add_flag("--strict", o->strict,
                "write nothing (status 3) where the target cannot hold all the input carries");
    c->add_flag("--drop-degenerate", o->drop_degenerate,
                "leave out the faces that hold a point twice");
    c->add_flag("--drop-duplicates", o->drop_duplicates,
                "leave out the faces that repeat an earlier face's points");
    c->add_flag("-q,--quiet", o->quiet, "show no progress, hint or warning");
    c->footer("\nExamples:\n"
              "  polywind-mesh convert part.stl -o part.obj\n"
              "  polywind-mesh convert parts/*.stl --to ply --output-dir ply\n"
              "  polywind-mesh convert part.ply -o - --to text   the tool's text on standard "
              "output\n"
              "\nExit status: 0 written, 3 could not run; with several files, the worst of them.");
    c->callback([o, c, &status] {
        status = run_command(*c, o->quiet, [&] { return run_convert_files(*o); });
    });
}

} // namespace polywind
