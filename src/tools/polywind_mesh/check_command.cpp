#include "check_command.h"

#include "page/html_page.h"

#include "check/mesh_check.h"
#include "check/mesh_report_json.h"
#include "check/mesh_report_text.h"
#include "convert_command.h"
#include "mesh_files.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

namespace {

struct check_options {
    std::string file, grid, bad, html, from;
    bool json = false;
};

// The triangles to look at on their own: every conflict loop, every crowded edge, every
// repeated or non-finite point, every copy and every face that faces the wrong way, each once
// and in list order.
std::vector<polygon> bad_triangles(std::span<const polygon> list, const mesh_report& r)
{
    std::vector<std::uint64_t> picked = r.repeated_points;
    picked.insert(picked.end(), r.not_finite.begin(), r.not_finite.end());
    for (const duplicate_face& d : r.duplicates)
        picked.push_back(d.copy);
    for (std::size_t t = 0; t < r.turn.size(); t++)
        if (r.turn[t])
            picked.push_back(t);
    for (const piece_report& p : r.pieces)
        if (p.conflict)
            picked.insert(picked.end(), p.conflict->loop.begin(), p.conflict->loop.end());
    for (const crowded_edge& e : r.crowded_edges)
        picked.insert(picked.end(), e.triangles.begin(), e.triangles.end());
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    std::vector<polygon> out;
    for (std::uint64_t t : picked)
        out.push_back(list[t]);
    return out;
}

int status_of(verdict v)
{
    switch (v) {
    case verdict::consistent:
        return 0;
    case verdict::fixable:
        return 1;
    case verdict::conflict:
        return status_conflict;
    }
    return status_cannot_run;
}

int run_check(const check_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid))
        return status_cannot_run;
    polygon_list list;
    if (!read_mesh_file(o.file, o.from, grid, list))
        return status_cannot_run;
    mesh_report report = check_mesh(list);
    // The report comes first: a --bad file that cannot be written still leaves it to read.
    // The JSON goes out as it is made; the text is short.
    bool written;
    if (o.json) {
        written = write_report_json(report, {}, writer_sink(mesh_stdout()));
    } else {
        std::string text = report_text(report, input_name(o.file));
        written = put(mesh_stdout(), text.data(), text.size());
    }
    if (!written || !flush(mesh_stdout())) {
        complain("standard output: writing failed");
        return status_cannot_run;
    }
    if (!o.bad.empty() && !write_mesh_file(o.bad, "", false, bad_triangles(list, report)))
        return status_cannot_run;
    if (!o.html.empty()) {
        std::span<const polygon> mesh = list;
        const json_producer json = [&](const sink& out) {
            return write_report_json(report, {}, out);
        };
        if (!write_result(o.html, [&](const sink& out) {
                return write_html_page(mesh, report, json, out) ? fault::none : fault::write;
            }))
            return status_cannot_run;
    }
    return status_of(report.result);
}

} // namespace

void add_check_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<check_options>();
    CLI::App* c = program.add_subcommand(
        "check", "Report the pieces of a mesh, how each can be wound and where winding goes "
                 "wrong; change nothing");
    c->add_option("FILE", o->file,
                  "the mesh: the tool's text, STL, OBJ, PLY or OFF by its extension (default: "
                  "the tool's text on standard input)");
    add_format_options(*c, &o->from, nullptr, nullptr);
    c->add_option("-s,--snap", o->grid,
                  "snap every coordinate to this grid size first, as "
                  "polywind -s does")
        ->type_name("SIZE");
    c->add_flag("--json", o->json, "print the whole report as one JSON object");
    c->add_option("--bad", o->bad,
                  "write the triangles of every conflict loop, crowded edge and repeated or "
                  "non-finite point to this file")
        ->type_name("OUT");
    c->add_option("--html", o->html,
                  "also write the findings as one self-contained HTML page, to open in a browser")
        ->type_name("OUT");
    c->callback([o, &status] { status = run_check(*o); });
}

} // namespace polywind
