#include "convert_command.h"

#include "mesh_files.h"
#include "mesh_options.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace polywind {

namespace {

struct convert_options {
    std::string in, out, from;
    output_options to;
    bool strict = false;
};

int run_convert(const convert_options& o)
{
    if (!output_possible(o.out, o.to))
        return status_cannot_run;
    mesh_input in;
    if (!load_mesh({.file = o.in, .from = o.from, .whole = true}, in))
        return status_cannot_run;
    output_choice choice;
    if (!output_for(o.out, o.to, in, choice))
        return status_cannot_run;
    std::vector<dropped_data> dropped = dropped_by(in.data, choice.kind);
    for (const dropped_data& d : dropped)
        complain(in.name + ": " + (o.strict ? "would have " : "") + dropped_text(d));
    if (o.strict && !dropped.empty()) {
        complain(output_name(o.out) + ": not written (--strict)");
        return status_cannot_run;
    }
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

} // namespace

void add_convert_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<convert_options>();
    CLI::App* c = program.add_subcommand(
        "convert", "Write a mesh in another format: face order, windings, bits and what the "
                   "target holds kept");
    c->add_option("IN", o->in, "the mesh to read (- for standard input)")->required();
    c->add_option("-o,--output", o->out,
                  "the file to write, replaced safely as polywind -o does (- for standard "
                  "output); .gz writes it compressed")
        ->type_name("OUT")
        ->required();
    add_from_option(*c, o->from);
    add_output_options(*c, o->to);
    c->add_flag("--strict", o->strict,
                "write nothing (status 3) where the target cannot hold all the input carries");
    c->callback([o, &status] { status = run_convert(*o); });
}

} // namespace polywind
