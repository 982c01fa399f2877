#include "check_command.h"

#include "page/html_page.h"

#include "batch.h"
#include "check/mesh_check.h"
#include "check/mesh_report_json.h"
#include "check/mesh_report_text.h"
#include "command_line.h"
#include "mesh_files.h"
#include "mesh_options.h"
#include "messages.h"

#include "base/json_writer.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace polywind {

namespace {

struct check_options {
    std::vector<std::string> files;
    std::string file, grid, bad, html, from;
    bool json = false, quiet = false;
};

// The version of the JSON report's keys, in every object; a key that changes its meaning or
// goes away raises it, one that is added does not.
constexpr int report_schema = 1;

// Whether the file at hand has had its report printed; the next one's is set apart from it.
bool report_printed = false, any_report = false;

bool is_standard_output(const std::string& name)
{
    return name == "-";
}

// The keys that open each object of the JSON report: which file ("-" for standard input),
// read as which format, in which version of the keys.
report_header json_header(const check_options& o, mesh_format format)
{
    return {{{"file", o.file.empty() ? "-" : o.file},
             {"format", format_word(format)},
             {"schema", std::int64_t(report_schema)}}};
}

// The JSON line of a file that could not be checked: its header and the message.
void print_json_error(const check_options& o, const std::string& message)
{
    std::string line;
    sink out = string_sink(line);
    json_writer json(out);
    json.begin_object();
    // Not read, it has the format its name or --from gives.
    mesh_format format = mesh_format::text;
    format_for(o.file, o.from, format);
    for (const report_field& f : json_header(o, format).fields) {
        json.key(f.key);
        if (const std::string* text = std::get_if<std::string>(&f.value))
            json.string(*text);
        else
            json.integer(std::get<std::int64_t>(f.value));
    }
    json.key("error");
    json.string(message);
    json.end_object();
    json.line_end();
    json.finish();
    print_out(line);
}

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
    mesh_input in;
    if (!load_mesh({.file = o.file, .from = o.from, .grid = grid}, in))
        return status_cannot_run;
    const polygon_list& list = in.mesh.triangles;
    show_step("checking", input_name(o.file), list.size());
    check_settings settings;
    settings.faces = &in.mesh.faces;
    mesh_report report = check_mesh(list, settings);
    // The report comes first: a --bad file that cannot be written still leaves it to read. A
    // page or a mesh on standard output goes there alone. The JSON goes out as it is made; the
    // text is short.
    if (!is_standard_output(o.bad) && !is_standard_output(o.html)) {
        bool failed_before = mesh_stdout().failed;
        if (o.json) {
            write_report_json(report, json_header(o, in.kind.format), writer_sink(mesh_stdout()),
                              in.mesh.faces);
        } else {
            std::string text =
                (any_report ? "\n" : "") + report_text(report, input_name(o.file), in.mesh.faces);
            put(mesh_stdout(), text.data(), text.size());
        }
        if (!standard_output_ok(failed_before))
            return status_cannot_run;
        report_printed = any_report = true;
    }
    if (!o.bad.empty()) {
        show_step("writing", output_name(o.bad));
        output_choice choice;
        if (!output_for(o.bad, {}, in, choice) ||
            !write_triangles_file(o.bad, choice, in, bad_triangles(list, report)))
            return status_cannot_run;
    }
    if (!o.html.empty()) {
        show_step("writing", output_name(o.html));
        std::span<const polygon> mesh = list;
        const json_producer json = [&](const sink& out) {
            return write_report_json(report, {}, out, in.mesh.faces);
        };
        if (!write_result(o.html, [&](const sink& out) {
                return write_html_page(mesh, report, json, page_name(o.file), out) ? fault::none
                                                                                   : fault::write;
            }))
            return status_cannot_run;
    }
    return status_of(report.result);
}

// Where --bad or --html (option) puts the file's result: into the directory out when there are
// several files or out is one (each under the file's name, with suffix), else out itself.
bool output_place(const std::string& out, const char* option, const std::vector<std::string>& files,
                  bool& into_directory)
{
    into_directory = false;
    if (out.empty())
        return true;
    bool several = files.size() > 1;
    auto fail = [](const std::string& text) { return refuse("check", text), false; };
    if (is_standard_output(out))
        return !several ||
               fail(std::string(option) + " -: several files give several results; give a "
                                          "directory");
    // A name that ends in "/" is a directory to make; one that names a file of the kind it
    // would hold (page.html, bad.stl) is never made a directory.
    into_directory = several || is_directory(out) || out.back() == '/';
    if (!into_directory)
        return true;
    std::size_t dot = out.rfind('.'), slash = out.rfind('/');
    std::string ext = dot == out.npos || (slash != out.npos && dot < slash) ? "" : out.substr(dot);
    bool file_like = option == std::string("--html")
                         ? ext == ".html" || ext == ".htm"
                         : !ext.empty() && format_of_name(out).format.value_or(mesh_format::text) !=
                                               mesh_format::text;
    if (!is_directory(out) && (file_like || ext == ".txt"))
        return fail(std::string(option) + " " + shown_name(out) +
                    ": several files give several results; give a directory");
    for (const std::string& f : files)
        if (f == "-")
            return fail(std::string(option) + " " + shown_name(out) +
                        ": standard input has no name to write under there");
    return directory_ready(out, option);
}

int run_check_files(const check_options& o)
{
    float grid = 0;
    if (!grid_option(o.grid, grid))
        return status_cannot_run;
    std::vector<std::string> files = files_or_standard_input(o.files);
    // One result at most takes standard output, and then alone.
    std::string taken = o.json ? "--json" : "";
    bool bad_dir = false, html_dir = false;
    for (auto [option, out] : {std::pair{"--bad", &o.bad}, std::pair{"--html", &o.html}}) {
        if (!is_standard_output(*out))
            continue;
        if (!taken.empty())
            return refuse("check",
                          taken + " and " + option + " - cannot both have standard output");
        taken = std::string(option) + " -";
    }
    if (!output_place(o.bad, "--bad", files, bad_dir) ||
        !output_place(o.html, "--html", files, html_dir))
        return status_cannot_run;
    std::vector<std::string> bad_outs, html_outs;
    for (const std::string& f : files) {
        bad_outs.push_back(bad_dir ? path_in(o.bad, f) : o.bad);
        html_outs.push_back(html_dir ? path_in(o.html, f) + ".html" : o.html);
    }
    if ((bad_dir && !outputs_apart(files, bad_outs, "--bad")) ||
        (html_dir && !outputs_apart(files, html_outs, "--html")))
        return status_cannot_run;
    std::size_t i = 0;
    return for_each_file(
        files,
        [&](const std::string& file) {
            check_options one = o;
            one.file = file;
            one.bad = bad_outs[i];
            one.html = html_outs[i++];
            report_printed = false;
            int status = run_check(one);
            // A file that could not be checked still has its line among the JSON lines, with
            // the message, less the name that "file" holds already.
            if (status == status_cannot_run && o.json && !report_printed && !mesh_stdout().failed) {
                std::string text = last_message(), name = input_name(file) + ": ";
                print_json_error(one, text.rfind(name, 0) == 0 ? text.substr(name.size()) : text);
            }
            return status;
        },
        [] { return mesh_stdout().failed; });
}

} // namespace

void add_check_command(CLI::App& program, int& status)
{
    auto o = std::make_shared<check_options>();
    CLI::App* c = program.add_subcommand(
        "check", "Report the pieces of a mesh, how each can be wound and where winding goes "
                 "wrong; change nothing");
    c->add_option("FILE", o->files,
                  "the meshes: the tool's text, STL, OBJ, PLY or OFF by the extension, each "
                  "reported in turn (none or -: standard input, by its content)")
        ->type_name("");
    add_from_option(*c, o->from);
    c->add_option("-s,--snap", o->grid,
                  "snap every coordinate to this grid size first, as "
                  "polywind -s does")
        ->type_name(value_size);
    c->add_flag("--json", o->json,
                "print the whole report as JSON, one object a line for each file (JSON Lines)");
    c->add_option("--bad", o->bad,
                  "write the triangles of every conflict loop, crowded edge and repeated or "
                  "non-finite point to this file, in the format its extension names (with several "
                  "files: into this directory, under each file's name)")
        ->type_name(value_out);
    c->add_option("--html", o->html,
                  "also write the findings as one self-contained HTML page, to open in a browser "
                  "(- for standard output, alone; with several files: into this directory, "
                  "NAME.html each)")
        ->type_name(value_out);
    c->add_flag("-q,--quiet", o->quiet, "show no progress, hint or warning");
    c->footer("\nExamples:\n"
              "  polywind-mesh check part.stl                       the report, for people\n"
              "  polywind-mesh check --json parts/*.stl > r.jsonl   a JSON line for each file\n"
              "  polywind-mesh check scan.ply --html scan.html      the findings on a page\n"
              "\nExit status: 0 consistent, 1 fixable (flips would wind every piece alike), 2 "
              "conflict\n(a piece cannot be wound alike, or an edge is crowded), 3 could not run; "
              "with several\nfiles, the worst of them.");
    c->callback([o, c, &status] {
        status = run_command(*c, o->quiet, [&] { return run_check_files(*o); });
    });
}

} // namespace polywind
