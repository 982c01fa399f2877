#include "convert_command.h"

#include "batch.h"
#include "command_line.h"
#include "mesh_files.h"
#include "messages.h"

#include "check/odd_faces.h"
#include "check/winding_plan.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

void add_format_options(CLI::App& command, std::string* from, std::string* to, bool* ascii)
{
    if (from)
        command
            .add_option("--from", *from,
                        "read this format whatever the file's name says: text, stl, obj, ply, "
                        "off")
            ->type_name(value_fmt);
    if (to)
        command
            .add_option("--to", *to,
                        "write this format whatever the output's name says (default: by "
                        "extension; the tool's text on standard output)")
            ->type_name(value_fmt);
    if (ascii)
        command.add_flag("--ascii", *ascii, "write STL and PLY as text instead of binary");
}

namespace {

struct convert_options {
    std::vector<std::string> ins;
    std::string in, out, from, to, output_dir;
    bool ascii = false, quiet = false, drop_degenerate = false, drop_duplicates = false;
};

int run_convert(const convert_options& o)
{
    polygon_list list;
    if (!read_mesh_file(o.in, o.from, 0, list))
        return status_cannot_run;
    if (o.drop_degenerate || o.drop_duplicates) {
        const std::vector<std::uint8_t> drop = faces_to_drop(find_odd_faces(list), list.size(), {},
                                                             o.drop_degenerate, o.drop_duplicates);
        std::size_t kept = 0;
        for (std::size_t t = 0; t < list.size(); t++)
            if (!drop[t])
                list[kept++] = list[t];
        list.resize(kept);
    }
    show_step("writing", output_name(o.out), list.size());
    return write_mesh_file(o.out, o.to, o.ascii, list) ? status_done : status_cannot_run;
}

int run_convert_files(const convert_options& o)
{
    const std::vector<std::string>& files = o.ins;
    if (o.out.empty() && o.output_dir.empty())
        return refuse("convert", "give -o OUT, or --output-dir DIR for each file under its name");
    std::vector<std::string> outs;
    if (!place_outputs("convert", files, {o.out, o.output_dir, o.to, false, false}, outs))
        return status_cannot_run;
    std::size_t i = 0;
    return for_each_file(files, [&](const std::string& file) {
        convert_options one = o;
        one.in = file;
        one.out = outs[i++];
        if (!o.output_dir.empty() && one.to.empty())
            one.to = o.from; // kept beside the others, in the format it was read as
        return run_convert(one);
    });
}

} // namespace

void add_convert_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<convert_options>();
    CLI::App* c = program.add_subcommand(
        "convert", "Write a mesh in another format, face order, windings and bits kept");
    c->add_option("IN", o->ins, "the meshes to read (- for standard input)")
        ->type_name("")
        ->required();
    CLI::Option* out = c->add_option("-o,--output", o->out,
                                     "the file to write, replaced safely as polywind -o does "
                                     "(- for standard output)")
                           ->type_name(value_out);
    c->add_option("--output-dir", o->output_dir,
                  "write each file into this directory under its name, its extension that of "
                  "--to (made if missing)")
        ->type_name(value_dir)
        ->excludes(out);
    add_format_options(*c, &o->from, &o->to, &o->ascii);
    c->add_flag("--drop-degenerate", o->drop_degenerate,
                "leave out the faces that hold a point twice");
    c->add_flag("--drop-duplicates", o->drop_duplicates,
                "leave out the faces that repeat an earlier face's points");
    c->add_flag("-q,--quiet", o->quiet, "show no progress, hint or warning");
    c->footer("\nExamples:\n"
              "  polywind-mesh convert part.stl -o part.obj\n"
              "  polywind-mesh convert parts/*.stl --to ply --output-dir ply\n"
              "  polywind-mesh convert part.ply -o -        the tool's text on standard output\n"
              "\nExit status: 0 written, 3 could not run; with several files, the worst of them.");
    c->callback([o, c, &status] {
        status = run_command(*c, o->quiet, [&] { return run_convert_files(*o); });
    });
}

} // namespace polywind
