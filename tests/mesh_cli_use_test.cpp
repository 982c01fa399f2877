// polywind-mesh in everyday use: many files a run, the messages of a mistyped or empty option,
// help, completions, progress on a terminal, and the edges a hostile user reaches (an empty
// mesh, a name with a newline, standard output that fails).
#include "base/fd_io.h"
#include "support/fixtures.h"
#include "support/support.h"
#include "support/walk_oracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace polywind;

namespace {

using json = nlohmann::json;

std::string joined_args(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args) {
        if (!s.empty())
            s += ' ';
        s += show(a);
    }
    return s;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Three meshes, one of each verdict.
const vector A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{0, -1, 0}, G{0, 0, 1};
std::vector<polygon> octahedron()
{
    const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, x{-1, 0, 0}, y{0, -1, 0}, z{0, 0, -1};
    return {{X, Y, Z}, {Y, x, Z}, {x, y, Z}, {y, X, Z}, {Y, X, z}, {x, Y, z}, {y, x, z}, {X, y, z}};
}
const std::string consistent = list_text(octahedron());                       // status 0
const std::string fixable = list_text({{A, B, C}, {A, B, D}});                // status 1
const std::string conflicting = list_text({{A, B, C}, {A, B, D}, {A, B, G}}); // status 2
const std::string fixed_pair = list_text({{A, B, C}, {A, D, B}});             // fixable, wound

const std::string usage_tail = " --help)\n";

// ---- an empty mesh -------------------------------------------------------------------------

// Every way a file can hold no triangle: each subcommand takes it as the mesh of 0 triangles
// it is, as orient --every-piece always did.
TEST(MeshEmpty, EverySubcommandTakesAnEmptyMesh)
{
    std::string stl(80, '\0');
    stl.append(4, '\0'); // 84 bytes: a header and a count of 0
    const std::pair<const char*, std::string> files[] = {
        {"empty.obj", ""},
        {"comment.obj", "# nothing but a comment\n"},
        {"points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"},
        {"none.stl", stl},
        {"none.off", "OFF\n0 0 0\n"},
        {"none.ply", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float "
                     "y\nproperty float z\nelement face 0\nproperty list uchar int "
                     "vertex_indices\nend_header\n"},
    };
    for (const auto& [name, content] : files) {
        scratch dir;
        dir.write(name, content);
        const std::vector<std::vector<std::string>> runs = {
            {"orient", name, "-o", "out.txt"},
            {"orient", "--every-piece", "--outward", name, "-o", "out.txt"},
            {"check", name, "--bad", "bad.txt", "--html", "page.html"},
            {"convert", name, "-o", "out.txt"},
        };
        for (const std::vector<std::string>& args : runs) {
            SCOPED_TRACE(joined_args(args));
            run_result r = run_mesh(dir, args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(dir.read("out.txt"), "");
        EXPECT_EQ(dir.read("bad.txt"), "");
        run_result r = run_mesh(dir, {"check", name});
        EXPECT_EQ(r.out, std::string(name) + ": 0 triangles in 0 pieces: consistent\n");
    }
    run_options pipe;
    pipe.stdin_pipe = true;
    scratch dir;
    run_result r = run_mesh(dir, {"orient", "--from", "obj"}, pipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// ---- values after "=" and empty names --------------------------------------------------------

// An empty value is a command-line error naming the option, whether after "=" or as an empty
// argument: never the next argument, never standard input or output, and no file is touched.
struct refused_case {
    std::vector<std::string> args;
    const char* err; // after "polywind-mesh: ", before the pointer to the subcommand's help
};
TEST(MeshCli, EmptyValueIsAnErrorAndTouchesNothing)
{
    const refused_case cases[] = {
        {{"check", "--html=", "mesh.txt"},
         "--html= gives an empty value; --html needs one (see polywind-mesh check"},
        {{"check", "--bad=", "mesh.txt"},
         "--bad= gives an empty value; --bad needs one (see polywind-mesh check"},
        {{"check", "--from=", "mesh.txt"},
         "--from= gives an empty value; --from needs one (see polywind-mesh check"},
        {{"orient", "--output=", "mesh.txt"},
         "--output= gives an empty value; --output needs one (see polywind-mesh orient"},
        {{"orient", "-o=", "mesh.txt"},
         "-o= gives an empty value; -o needs one (see polywind-mesh orient"},
        {{"orient", "mesh.txt", "-o", ""}, "-o '': an empty file name (see polywind-mesh orient"},
        {{"check", "mesh.txt", "--bad", ""},
         "--bad '': an empty file name (see polywind-mesh check"},
        {{"check", "mesh.txt", "--html", ""},
         "--html '': an empty file name (see polywind-mesh check"},
        {{"check", "--from", "", "mesh.txt"},
         "--from '': an empty format word (see polywind-mesh check"},
        {{"check", "-s", "", "mesh.txt"}, "-s '': an empty grid size (see polywind-mesh check"},
        {{"convert", "mesh.txt", "-o", "x.txt", "--to", ""},
         "--to '': an empty format word (see polywind-mesh convert"},
        {{"check", ""}, "check: an empty file name (see polywind-mesh check"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        scratch dir;
        dir.write("mesh.txt", fixable);
        run_result r = run_mesh(dir, c.args, conflicting);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "polywind-mesh: " + std::string(c.err) + usage_tail);
        EXPECT_EQ(dir.read("mesh.txt"), fixable);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"mesh.txt"});
    }
    // -o=X is -o X, as --output=X is.
    scratch dir;
    dir.write("mesh.txt", fixable);
    EXPECT_EQ(run_mesh(dir, {"orient", "mesh.txt", "-o=out.txt"}).status, 0);
    EXPECT_EQ(dir.read("out.txt"), fixed_pair);
}

// A -s that is no number is refused, where polywind reads it as no snapping.
TEST(MeshCli, SnapSizeMustBeANumber)
{
    const refused_case cases[] = {
        {{"check", "-s", "0,01", "mesh.txt"},
         "-s 0,01: not a number; a grid size takes a point: 0.01 (see polywind-mesh check"},
        {{"check", "-s", "O.01", "mesh.txt"},
         "-s O.01: not a number; a grid size is a decimal number such as 0.001 (see "
         "polywind-mesh check"},
        {{"orient", "--snap", "2.5mm", "mesh.txt"},
         "-s 2.5mm: not a number; a grid size is a decimal number such as 0.001 (see "
         "polywind-mesh orient"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        scratch dir;
        dir.write("mesh.txt", fixable);
        run_result r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "polywind-mesh: " + std::string(c.err) + usage_tail);
    }
    scratch dir;
    dir.write("mesh.txt", fixable);
    for (const char* size : {"0", " 0.5", "1e-3", "-2."})
        EXPECT_EQ(run_mesh(dir, {"check", "-s", size, "mesh.txt"}).status, 1) << size;
}

// ---- names that are not typed right --------------------------------------------------------

// What was mistyped is named, with the known names nearest to it and the help of the
// subcommand it was given to.
TEST(MeshCli, UnknownNamesGetTheNearestKnownOnes)
{
    const refused_case cases[] = {
        {{"--bogus"},
         "no option --bogus; a subcommand comes first: check, orient, convert or help (see "
         "polywind-mesh"},
        {{}, "a subcommand is needed: check, orient, convert or help (see polywind-mesh"},
        {{"chek", "x.stl"}, "chek: no such subcommand; did you mean check? (see polywind-mesh"},
        {{"covnert", "x.stl"},
         "covnert: no such subcommand; did you mean convert? (see polywind-mesh"},
        {{"--verison"}, "no option --verison; did you mean --version? (see polywind-mesh"},
        {{"--json", "x.stl"},
         "--json is an option of check; a subcommand comes first: polywind-mesh check --json "
         "... (see polywind-mesh"},
        {{"check", "--jsn", "x.stl"},
         "check: no option --jsn; did you mean --json? (see polywind-mesh check"},
        {{"check", "x.stl", "--html=x.html", "--jsonn"},
         "check: no option --jsonn; did you mean --json? (see polywind-mesh check"},
        {{"orient", "--outwards", "x.stl"},
         "orient: no option --outwards; did you mean --outward? (see polywind-mesh orient"},
        {{"orient", "--every", "x.stl"},
         "orient: no option --every; did you mean --every-piece? (see polywind-mesh orient"},
        {{"orient", "--output-di", "d", "x.stl"},
         "orient: no option --output-di; did you mean --output-dir? (see polywind-mesh orient"},
        {{"convert", "--frobnicate", "x.stl"},
         "convert: no option --frobnicate (see polywind-mesh convert"},
        {{"help", "orinet"}, "orinet: no such subcommand; did you mean orient? (see polywind-mesh"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        scratch dir;
        run_result r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "polywind-mesh: " + std::string(c.err) + usage_tail);
    }
}

// help works as a subcommand, and each subcommand's help ends with examples and its exit
// statuses; check's says what --bad writes.
TEST(MeshCli, HelpSubcommandExamplesAndStatuses)
{
    scratch dir;
    run_result top = run_mesh(dir, {"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(run_mesh(dir, {"help"}).out, top.out);
    EXPECT_NE(top.out.find("\n  help "), std::string::npos);
    for (const char* sub : {"check", "orient", "convert"}) {
        SCOPED_TRACE(sub);
        run_result own = run_mesh(dir, {sub, "--help"}), asked = run_mesh(dir, {"help", sub});
        EXPECT_EQ(own.status, 0);
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out, own.out);
        EXPECT_NE(own.out.find(std::string("Usage: polywind-mesh ") + sub), std::string::npos);
        std::size_t examples = own.out.find("\nExamples:\n"),
                    statuses = own.out.find("\nExit status: 0 ");
        ASSERT_NE(examples, std::string::npos);
        ASSERT_NE(statuses, std::string::npos);
        EXPECT_LT(examples, statuses);
        std::vector<std::string> lines =
            lines_of(own.out.substr(examples + 1, statuses - examples));
        int shown = 0;
        for (const std::string& l : lines)
            shown += l.rfind(std::string("  polywind-mesh ") + sub + " ", 0) == 0;
        EXPECT_GE(shown, 2);
        EXPECT_LE(shown, 3);
        EXPECT_NE(own.out.find("3 could not run", statuses), std::string::npos);
    }
    EXPECT_NE(run_mesh(dir, {"check", "--help"}).out.find("in the format its extension names"),
              std::string::npos);
}

// ---- many files ------------------------------------------------------------------------------

// check FILE...: a report each, headed by its name, in order; a file that cannot be read is
// reported and the rest go on; the status is the worst of them.
TEST(MeshBatch, ChecksEachFileAndEndsWithTheWorst)
{
    scratch dir;
    dir.write("good.txt", consistent);
    dir.write("fix.txt", fixable);
    dir.write("bad.txt", conflicting);
    run_result one = run_mesh(dir, {"check", "fix.txt"});
    run_result r = run_mesh(dir, {"check", "good.txt", "missing.txt", "fix.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "polywind-mesh: missing.txt: cannot be opened (No such file or directory)\n");
    EXPECT_EQ(r.out, run_mesh(dir, {"check", "good.txt"}).out + "\n" + one.out);

    const std::pair<std::vector<std::string>, int> worst[] = {
        {{"good.txt", "good.txt"}, 0},
        {{"good.txt", "fix.txt", "good.txt"}, 1},
        {{"fix.txt", "bad.txt", "good.txt"}, 2},
        {{"bad.txt", "missing.txt"}, 3},
    };
    for (const auto& [files, status] : worst) {
        std::vector<std::string> args{"check"};
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(run_mesh(dir, args).status, status) << joined_args(args);
    }
}

// --json: one object a line, each parsed on its own, opened by the file, its format and the
// schema; a file that could not be checked has its line with the message.
TEST(MeshBatch, JsonLinesNameFileFormatAndSchema)
{
    scratch dir;
    dir.write("good.txt", consistent);
    dir.write("fix.stl", "");
    ASSERT_EQ(run_mesh(dir, {"convert", "-", "-o", "fix.stl"}, fixable).status, 0);
    run_result r = run_mesh(dir, {"check", "--json", "good.txt", "fix.stl", "missing.ply"});
    EXPECT_EQ(r.status, 3);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    struct want {
        const char *file, *format, *verdict;
    } wants[] = {{"good.txt", "text", "consistent"},
                 {"fix.stl", "stl", "fixable"},
                 {"missing.ply", "ply", nullptr}};
    for (std::size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        json j = json::parse(lines[i]);
        EXPECT_EQ(lines[i].rfind(std::string("{\"file\":\"") + wants[i].file + "\",\"format\":\"" +
                                     wants[i].format + "\",\"schema\":1,",
                                 0),
                  0u);
        if (wants[i].verdict) {
            EXPECT_EQ(j["verdict"], wants[i].verdict);
            EXPECT_FALSE(j.contains("error"));
        } else {
            EXPECT_EQ(j["error"], "cannot be opened (No such file or directory)");
            EXPECT_FALSE(j.contains("verdict"));
        }
    }
    // Standard input is "-"; a name that is no UTF-8 keeps what it can.
    json in = json::parse(run_mesh(dir, {"check", "--json"}, consistent).out);
    EXPECT_EQ(in["file"], "-");
    dir.write("caf\xe9.txt", consistent);
    json odd = json::parse(run_mesh(dir, {"check", "--json", "caf\xe9.txt"}).out);
    EXPECT_EQ(odd["file"], "caf\xef\xbf\xbd.txt");
}

// orient over several files: each replaced safely, or written into a directory under its
// name; what cannot work is refused before any file is read.
TEST(MeshBatch, OrientsEachFileInPlaceOrIntoADirectory)
{
    scratch dir;
    dir.write("a.txt", fixable);
    dir.write("b.txt", consistent);
    run_result r = run_mesh(dir, {"orient", "--in-place", "a.txt", "b.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("a.txt"), fixed_pair);
    EXPECT_EQ(dir.read("b.txt"), consistent);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.txt", "b.txt"}));

    dir.write("a.txt", fixable);
    r = run_mesh(dir, {"orient", "a.txt", "b.txt", "--output-dir", "out", "--verbose"});
    EXPECT_EQ(r.status, 0);
    // a.txt is two flat triangles: wound alike, no side of them holds material.
    EXPECT_EQ(r.err, "polywind-mesh: a.txt: 1 triangle turned, 1 piece wound, 0 pieces left, 1 of "
                     "the wound undecided\n"
                     "polywind-mesh: b.txt: 0 triangles turned, 1 piece wound, 0 pieces left\n");
    EXPECT_EQ(dir.read("a.txt"), fixable);
    EXPECT_EQ(dir.read("out/a.txt"), fixed_pair);
    EXPECT_EQ(dir.read("out/b.txt"), consistent);

    // --to gives the names its extension; convert reads them back to the same text.
    r = run_mesh(dir, {"orient", "a.txt", "b.txt", "--output-dir", "objs", "--to", "obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_mesh(dir, {"convert", "objs/a.obj", "-o", "-", "--to", "text"}).out, fixed_pair);

    ::mkdir(dir.at("sub").c_str(), 0777);
    dir.write("sub/a.txt", fixable);
    const refused_case cases[] = {
        {{"orient", "a.txt", "b.txt"},
         "orient: several files need --in-place (each replaced) or --output-dir DIR (each "
         "written there under its name) (see polywind-mesh orient"},
        {{"orient", "a.txt", "b.txt", "-o", "x.txt"},
         "orient: -o takes the mesh of one file; for several, give --in-place or --output-dir "
         "DIR (see polywind-mesh orient"},
        {{"orient", "a.txt", "-o", "sub"},
         "orient: -o sub: is a directory; --output-dir writes into one under the file's name "
         "(see polywind-mesh orient"},
        {{"orient", "--in-place", "-"},
         "orient: --in-place: standard input is no file with a name (see polywind-mesh orient"},
        {{"orient", "--in-place", "a.txt", "--to", "stl"},
         "orient: --in-place keeps each file's format; --to cannot change it (see "
         "polywind-mesh orient"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "polywind-mesh: " + std::string(c.err) + usage_tail);
        EXPECT_EQ(dir.read("a.txt"), fixable);
        EXPECT_FALSE(dir.exists("x.txt"));
    }
    r = run_mesh(dir, {"orient", "a.txt", "sub/a.txt", "--output-dir", "new"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "polywind-mesh: --output-dir: a.txt and sub/a.txt would both write new/a.txt\n");
    EXPECT_FALSE(dir.exists("new/a.txt"));
}

// check's --bad and --html take a directory for several files; --html - gives the page
// alone on standard output.
TEST(MeshBatch, PagesAndBadTrianglesIntoADirectory)
{
    scratch dir;
    dir.write("a.txt", conflicting);
    dir.write("b.txt", consistent);
    run_result r = run_mesh(dir, {"check", "a.txt", "b.txt", "--html", "pages", "--bad", "bad"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    for (const char* page : {"pages/a.txt.html", "pages/b.txt.html"})
        EXPECT_EQ(dir.read(page).rfind("<!DOCTYPE html>", 0), 0u) << page;
    EXPECT_EQ(dir.read("bad/a.txt"), conflicting);
    EXPECT_EQ(dir.read("bad/b.txt"), "");

    // One file and a name that ends in "/": a directory too.
    r = run_mesh(dir, {"check", "a.txt", "--html", "one/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(dir.read("one/a.txt.html"), dir.read("pages/a.txt.html"));

    r = run_mesh(dir, {"check", "a.txt", "--html", "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, dir.read("pages/a.txt.html"));
    r = run_mesh(dir, {"check", "a.txt", "--bad", "-"});
    EXPECT_EQ(r.out, conflicting);

    const refused_case cases[] = {
        {{"check", "a.txt", "b.txt", "--html", "-"},
         "check: --html -: several files give several results; give a directory (see "
         "polywind-mesh check"},
        {{"check", "a.txt", "b.txt", "--html", "page.html"},
         "check: --html page.html: several files give several results; give a directory (see "
         "polywind-mesh check"},
        {{"check", "a.txt", "b.txt", "--bad", "bad.stl"},
         "check: --bad bad.stl: several files give several results; give a directory (see "
         "polywind-mesh check"},
        {{"check", "a.txt", "--html", "-", "--bad", "-"},
         "check: --bad - and --html - cannot both have standard output (see polywind-mesh check"},
        {{"check", "a.txt", "--json", "--html", "-"},
         "check: --json and --html - cannot both have standard output (see polywind-mesh "
         "check"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "polywind-mesh: " + std::string(c.err) + usage_tail);
    }
}

TEST(MeshBatch, ConvertsEachFileIntoADirectory)
{
    scratch dir;
    dir.write("a.txt", fixable);
    dir.write("b.txt", consistent);
    run_result r = run_mesh(dir, {"convert", "a.txt", "b.txt", "--to", "ply", "--output-dir", "ply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.txt", "b.txt", "ply"}));
    EXPECT_EQ(run_mesh(dir, {"convert", "ply/b.ply", "-o", "-", "--to", "text"}).out, consistent);
    r = run_mesh(dir, {"convert", "a.txt", "b.txt", "-o", "x.ply"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "polywind-mesh: convert: -o takes the mesh of one file; for several, give "
                     "--output-dir DIR (see polywind-mesh convert --help)\n");
}

// ---- what reaches the terminal --------------------------------------------------------------

// A name is shown as data words are: with a newline or an escape, quoted and the byte as \xNN,
// so that a message stays one line and no escape reaches the terminal; letters of any script
// stay as they are.
TEST(MeshCli, NamesThatWouldNotPrintAreQuoted)
{
    scratch dir;
    run_result r = run_mesh(dir, {"check", "two\nlines.stl"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(
        r.err,
        "polywind-mesh: \"two\\x0alines.stl\": cannot be opened (No such file or directory)\n");
    dir.write("\x1b[31mred.txt", fixable);
    r = run_mesh(dir, {"check", "\x1b[31mred.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("\"\\x1b[31mred.txt\": 2 triangles in 1 piece: fixable\n", 0), 0u)
        << show(r.out);
    r = run_mesh(dir, {"orient", "\x1b[31mred.txt", "-o", "new\rname.txt"}, "");
    EXPECT_EQ(r.status, 0);
    dir.write("modèle.txt", fixable);
    r = run_mesh(dir, {"check", "modèle.txt", "--bad", "nowhere/x\ty\".txt"});
    EXPECT_EQ(r.out.rfind("modèle.txt: 2 triangles", 0), 0u);
    EXPECT_EQ(r.err, "polywind-mesh: \"nowhere/x\\x09y\\x22.txt\": cannot be written (no such "
                     "directory or no right to)\n");
}

// Standard output that fails is said once; a help or version that cannot be written fails.
TEST(MeshCli, FailedStandardOutputIsSaidOnceAndFails)
{
    scratch dir;
    dir.write("mesh.txt", fixable);
    const std::vector<std::string> runs[] = {
        {"check", "mesh.txt"},  {"check", "--json", "mesh.txt", "mesh.txt"},
        {"orient", "mesh.txt"}, {"--help"},
        {"check", "--help"},    {"help", "orient"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(joined_args(args));
        for (bool closed : {false, true}) {
            run_options opt;
            if (closed)
                opt.shell_prefix = "exec 1>&-";
            else
                opt.stdout_path = "/dev/full";
            run_result r = run_mesh(dir, args, opt);
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err, "polywind-mesh: standard output: writing failed\n");
        }
    }
}

// A program in dir with standard error on a new terminal (and standard input too, when
// stdin_terminal), else standard input a pipe that is fed input once the terminal shows
// wait_for, or after hold_ms. What the terminal shows, the exit status and standard output.
struct terminal_run {
    int status = -1;
    std::string terminal, out;
};
struct terminal_options {
    bool stderr_terminal = true, stdin_terminal = false;
    std::string input, wait_for;
    int hold_ms = 0;
};
terminal_run run_on_terminal(const scratch& dir, const std::vector<std::string>& args,
                             const terminal_options& t)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no terminal to test on");
    std::string slave = ::ptsname(master);
    int feed[2], errs[2];
    if (::pipe(feed) != 0 || ::pipe(errs) != 0)
        throw std::runtime_error("pipe failed");
    scratch io;
    std::string out_file = io.at("stdout");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int term = ::open(slave.c_str(), O_RDWR);
        int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (term < 0 || out < 0 || ::chdir(dir.path.c_str()) != 0)
            _exit(125);
        ::dup2(t.stdin_terminal ? term : feed[0], 0);
        ::dup2(out, 1);
        ::dup2(t.stderr_terminal ? term : errs[1], 2);
        for (int fd : {term, out, feed[0], feed[1], errs[0], errs[1], master})
            ::close(fd);
        std::vector<std::string> words{"polywind-mesh"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(POLYWIND_MESH_BIN, argv.data());
        _exit(126);
    }
    ::close(feed[0]);
    ::close(errs[1]);
    terminal_run r;
    int from = t.stderr_terminal ? master : errs[0];
    auto start = std::chrono::steady_clock::now();
    bool fed = false;
    auto feed_now = [&] {
        if (t.stdin_terminal) {
            std::string typed = t.input + "\x04"; // Ctrl-D at a line's start: the end
            if (::write(master, typed.data(), typed.size()) < 0)
                ADD_FAILURE() << "typing failed";
        } else if (!t.input.empty() && ::write(feed[1], t.input.data(), t.input.size()) < 0) {
            ADD_FAILURE() << "feeding failed";
        }
        ::close(feed[1]);
        fed = true;
    };
    for (;;) {
        if (!fed) {
            bool seen = !t.wait_for.empty() && r.terminal.find(t.wait_for) != std::string::npos;
            auto held = std::chrono::steady_clock::now() - start;
            if (seen || (t.wait_for.empty() && held >= std::chrono::milliseconds(t.hold_ms)) ||
                held > std::chrono::seconds(10))
                feed_now();
        }
        pollfd p{from, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = ::read(from, buf, sizeof buf);
            if (n <= 0)
                break; // every end of the terminal or pipe is closed: the program has ended
            r.terminal.append(buf, std::size_t(n));
        }
    }
    if (!fed)
        ::close(feed[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ::close(master);
    ::close(errs[0]);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::ifstream f(out_file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    r.out = s.str();
    return r;
}

// On a terminal a run that takes a while shows what it does on one line, redrawn in place
// and erased at the end; --quiet shows nothing, and nothing is drawn into a pipe or file.
TEST(MeshTerminal, ProgressOnlyOnATerminalAndNotQuiet)
{
    scratch dir;
    const std::string report = "standard input: 2 triangles in 1 piece: fixable\n";
    terminal_options slow;
    slow.input = fixable;
    slow.wait_for = "reading standard input";
    terminal_run r = run_on_terminal(dir, {"check"}, slow);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(report, 0), 0u);
    // Later steps may be drawn too, on a slow machine; the line is erased at the end.
    const std::string first = "\rpolywind-mesh: reading standard input\x1b[K", erased = "\r\x1b[K";
    EXPECT_EQ(r.terminal.rfind(first, 0), 0u) << show(r.terminal);
    ASSERT_GE(r.terminal.size(), first.size() + erased.size());
    EXPECT_EQ(r.terminal.substr(r.terminal.size() - erased.size()), erased) << show(r.terminal);
    EXPECT_EQ(r.terminal.find('\n'), std::string::npos) << show(r.terminal);

    terminal_options quiet;
    quiet.input = fixable;
    quiet.hold_ms = 1500; // past the second after which progress would show
    r = run_on_terminal(dir, {"check", "--quiet"}, quiet);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.terminal, "");

    terminal_options piped = quiet;
    piped.stderr_terminal = false;
    r = run_on_terminal(dir, {"check"}, piped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(report, 0), 0u);
    EXPECT_EQ(r.terminal, "");
}

// With no file and standard input a terminal, one line says what the run waits for; --quiet
// leaves it out.
TEST(MeshTerminal, WaitingForTheTerminalIsSaid)
{
    scratch dir;
    const std::string line = "polywind-mesh: waiting for a mesh on standard input, the terminal "
                             "(end it with Ctrl-D, or give a FILE)\r\n";
    terminal_options typed;
    typed.stdin_terminal = true;
    typed.input = fixable;
    typed.wait_for = line;
    terminal_run r = run_on_terminal(dir, {"check"}, typed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.terminal.rfind(line, 0), 0u) << show(r.terminal);
    EXPECT_EQ(r.out.rfind("standard input: 2 triangles in 1 piece: fixable\n", 0), 0u);

    typed.wait_for.clear();
    typed.hold_ms = 300;
    r = run_on_terminal(dir, {"check", "-q"}, typed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.terminal.find("waiting"), std::string::npos) << show(r.terminal);
}

// ---- completions ---------------------------------------------------------------------------

// What bash offers after each partial line, with the script the program makes of its
// options; the build puts the same script beside the program.
TEST(MeshCompletion, BashOffersSubcommandsOptionsAndFormats)
{
    scratch dir;
    run_result script = run_mesh(dir, {"--completion", "bash"});
    ASSERT_EQ(script.status, 0);
    dir.write("polywind-mesh.bash", script.out);
    std::string built = std::string(POLYWIND_MESH_BIN);
    built = built.substr(0, built.rfind('/')) + "/completions/polywind-mesh";
    std::ifstream f(built, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), script.out);

    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"ch"}, "check"},
        {{""}, "check orient convert help --help -h --version"},
        {{"help", "o"}, "orient"},
        {{"check", "--js"}, "--json"},
        {{"check", "--from", ""}, "text stl obj ply off"},
        {{"check", "--from", "=", "p"}, "ply"},
        {{"orient", "--out"}, "--output --output-dir --outward"},
        {{"convert", "x.stl", "--to", "o"}, "obj off"},
        {{"check", "-s", ""}, ""},
    };
    for (const auto& [words, want] : cases) {
        std::string line = "polywind-mesh";
        for (const std::string& w : words)
            line += " '" + w + "'";
        SCOPED_TRACE(line);
        std::string cmd = "source ./polywind-mesh.bash; COMP_WORDS=(" + line +
                          "); COMP_CWORD=" + std::to_string(words.size()) +
                          "; _polywind_mesh 2>/dev/null; echo \"${COMPREPLY[*]}\"";
        run_options opt;
        opt.program = "/bin/bash";
        run_result r = run_tool(dir, {"-c", cmd}, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(want) + "\n");
    }
}

TEST(MeshCompletion, ZshScriptParses)
{
    if (::access("/usr/bin/zsh", X_OK) != 0)
        GTEST_SKIP() << "no zsh (scripts/deps --test installs it)";
    scratch dir;
    run_result script = run_mesh(dir, {"--completion", "zsh"});
    ASSERT_EQ(script.status, 0);
    EXPECT_EQ(script.out.rfind("#compdef polywind-mesh\n", 0), 0u);
    dir.write("_polywind-mesh", script.out);
    run_options opt;
    opt.program = "/usr/bin/zsh";
    run_result r = run_tool(dir, {"-n", "_polywind-mesh"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
