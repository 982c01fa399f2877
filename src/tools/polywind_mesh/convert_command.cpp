#include "convert_command.h"

#include "mesh_files.h"

#include "check/odd_faces.h"
#include "check/winding_plan.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace polywind {

void add_format_options(CLI::App& command, std::string* from, std::string* to, bool* ascii)
{
    if (from)
        command
            .add_option("--from", *from,
                        "read this format whatever the file's name says: text, stl, obj, ply, "
                        "off")
            ->type_name("FMT");
    if (to)
        command
            .add_option("--to", *to,
                        "write this format whatever the output's name says (default: by "
                        "extension; the tool's text on standard output)")
            ->type_name("FMT");
    if (ascii)
        command.add_flag("--ascii", *ascii, "write STL and PLY as text instead of binary");
}

namespace {

struct convert_options {
    std::string in, out, from, to;
    bool ascii = false, drop_degenerate = false, drop_duplicates = false;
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
    return write_mesh_file(o.out, o.to, o.ascii, list) ? status_done : status_cannot_run;
}

} // namespace

void add_convert_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<convert_options>();
    CLI::App* c = program.add_subcommand(
        "convert", "Write a mesh in another format, face order, windings and bits kept");
    c->add_option("IN", o->in, "the mesh to read (- for standard input)")->required();
    c->add_option("-o,--output", o->out,
                  "the file to write, replaced safely as polywind -o does (- for standard "
                  "output)")
        ->type_name("OUT")
        ->required();
    add_format_options(*c, &o->from, &o->to, &o->ascii);
    c->add_flag("--drop-degenerate", o->drop_degenerate,
                "leave out the faces that hold a point twice");
    c->add_flag("--drop-duplicates", o->drop_duplicates,
                "leave out the faces that repeat an earlier face's points");
    c->callback([o, &status] { status = run_convert(*o); });
}

} // namespace polywind
