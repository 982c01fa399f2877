// The ways into polywind-mesh: standard input by its content (a file or a pipe, from where it
// stands), a closed one, an empty text, a file whose content is another format than its name,
// and a result named after a directory.
#include "support/fixtures.h"
#include "support/format_files.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace polywind;

namespace {

std::string file_of(file_kind k)
{
    const attribute_mesh m =
        k == file_kind::stl_binary ? attribute_torus(3, 4, true) : attribute_torus(3, 4, false);
    return mesh_file(m, k, std::vector<bool>(m.faces.size()));
}

const char* word_of(file_kind k)
{
    switch (k) {
    case file_kind::stl_binary:
    case file_kind::stl_ascii:
        return "stl";
    case file_kind::obj:
        return "obj";
    case file_kind::off:
        return "off";
    default:
        return "ply";
    }
}

// Each format on standard input is what its content says, from a file or a pipe, with or
// without "-"; --from still decides, and says what the content is when it is not that.
TEST(MeshInput, StandardInputIsReadByItsContent)
{
    const std::string tri = list_text({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {"binary STL",
         file_of(file_kind::stl_binary),
         {"check"},
         "standard input: 24 triangles in 1 piece: consistent",
         "",
         0},
        {"ASCII STL",
         file_of(file_kind::stl_ascii),
         {"check", "-"},
         "standard input: 24 triangles in 1 piece: consistent",
         "",
         0},
        {"OBJ",
         file_of(file_kind::obj),
         {"check"},
         "standard input: 24 triangles in 1 piece: consistent",
         "",
         0},
        {"PLY",
         file_of(file_kind::ply_big),
         {"check", "-"},
         "standard input: 24 triangles in 1 piece: consistent",
         "",
         0},
        {"OFF",
         file_of(file_kind::off),
         {"check"},
         "standard input: 24 triangles in 1 piece: consistent",
         "",
         0},
        {"the tool's text",
         tri,
         {"check"},
         "standard input: 1 triangle in 1 piece: consistent",
         "",
         0},
        {"--from over the content",
         file_of(file_kind::stl_binary),
         {"check", "--from", "obj"},
         "",
         "polywind-mesh: standard input: is a binary STL, not OBJ; use --from stl to read it as "
         "STL\n",
         3},
        {"no format",
         "just words\n",
         {"check"},
         "",
         "polywind-mesh: standard input: is no mesh format this tool reads (text, STL, OBJ, "
         "PLY, OFF)\n",
         3},
    };
    for (const auto& c : cases)
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipe ? ", a pipe" : ", a file"));
            scratch dir;
            run_options how;
            how.stdin_text = c.bytes;
            how.stdin_pipe = pipe;
            run_result r = run_mesh(dir, c.args, how);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out);
            EXPECT_EQ(r.err, c.err);
        }
}

// A named file read as its name says; when its content plainly is another format, the message
// ends with the --from that reads it.
TEST(MeshInput, ANameThatLiesNamesTheOptionThatReadsIt)
{
    const struct {
        const char* name;
        file_kind content;
        const char* err;
    } cases[] = {
        {"scan.obj", file_kind::stl_binary,
         "scan.obj: is a binary STL, not OBJ; use --from stl to read it as STL"},
        {"scan.stl", file_kind::ply_little,
         "scan.stl: is a PLY, not STL; use --from ply to read it as PLY"},
        {"scan.ply", file_kind::off,
         "scan.ply: is an OFF, not PLY; use --from off to read it as OFF"},
        {"scan.txt", file_kind::obj,
         "scan.txt: is an OBJ, not the tool's text; use --from obj to read it as OBJ"},
    };
    for (const auto& c : cases) {
        scratch dir;
        dir.write(c.name, file_of(c.content));
        run_result r = run_mesh(dir, {"check", c.name});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, std::string("polywind-mesh: ") + c.err + "\n");
        r = run_mesh(dir, {"check", c.name, "--from", word_of(c.content)});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Standard input that is a regular file read in part before is read from where it stands,
// exactly as a pipe of the bytes behind that place.
TEST(MeshInput, StandardInputIsReadFromWhereItStands)
{
    const std::string stl = file_of(file_kind::stl_binary);
    scratch dir;
    dir.write("pre.stl", "9 bytes!\n" + stl);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--json"}, {"check", "--json", "--from", "stl"}}) {
        SCOPED_TRACE(args.back());
        run_options how;
        how.shell_prefix = "exec < pre.stl; dd bs=1 count=9 of=/dev/null 2>/dev/null";
        run_result r = run_mesh(dir, args, how);
        run_options pipe;
        pipe.stdin_text = stl;
        pipe.stdin_pipe = true;
        run_result want = run_mesh(dir, {"check", "--json"}, pipe);
        EXPECT_EQ(r.status, want.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want.out);
    }
}

// A closed standard input says that it is closed; an empty text is a mesh of none, from a
// file or standard input (polywind keeps its own rule for it).
TEST(MeshInput, ClosedAndEmptyInputs)
{
    scratch dir;
    run_options closed;
    closed.with_stdin = false;
    run_result r = run_mesh(dir, {"check"}, closed);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "polywind-mesh: standard input: cannot be read (it is closed)\n");
    EXPECT_EQ(r.out, "");

    dir.write("e.txt", "");
    r = run_mesh(dir, {"check", "e.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "e.txt: 0 triangles in 0 pieces: consistent");
    r = run_mesh(dir, {"orient", "e.txt", "-o", "o.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("o.txt"), "");
    for (const char* text : {"", "\n  \n"}) {
        run_options how;
        how.stdin_text = text;
        r = run_mesh(dir, {"check"}, how);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(run_tool(dir, {"-i", "e.txt"}).err, "Input file is not in a proper format.\n");
}

// -o on an existing directory says that it is one, and leaves it as it was.
TEST(MeshInput, AResultNamedAfterADirectorySaysSo)
{
    scratch dir;
    dir.write("in.stl", file_of(file_kind::stl_binary));
    ASSERT_EQ(::mkdir(dir.at("out").c_str(), 0755), 0);
    for (const char* command : {"orient", "convert"}) {
        run_result r = run_mesh(dir, {command, "in.stl", "-o", "out"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, std::string("polywind-mesh: ") + command +
                             ": -o out: is a directory; --output-dir writes into one under the "
                             "file's name (see polywind-mesh " +
                             command + " --help)\n");
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.stl", "out"}));
}

} // namespace
