// polywind-mesh convert and the choice of what a result is written as: what each target keeps
// and what it drops (counted, or refused with --strict), the format by extension, --to,
// --ascii and --binary or the input's own, names that name no format, binary output to a
// terminal, and gzip.
#include "base/fd_io.h"
#include "formats/gzip.h"
#include "formats/mesh_file.h"
#include "support/fixtures.h"
#include "support/format_files.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace polywind;

namespace {

// The whole mesh a file holds, read as its name says, and what it was read as.
mesh_data read_back(const std::string& bytes, const std::string& name, mesh_kind& kind)
{
    mesh_data m;
    read_failure why;
    read_request how;
    how.format = format_of_name(name).format;
    EXPECT_TRUE(read_whole({memory_source(bytes.data(), bytes.size()), {}, bytes.size()}, how, m,
                           kind, why))
        << name << ": " << failure_text(why);
    return m;
}

// What a point carries, whichever way the file gives it: by the point, or by its corners.
struct carried {
    vector at, normal{};
    texcoord uv{};
    colour rgba{};
};
std::vector<carried> corners_of(const mesh_data& m)
{
    std::vector<carried> out;
    const std::size_t n = corner_count(m);
    for (std::size_t c = 0; c < n; c++) {
        std::uint32_t p = corner_point(m, c);
        carried k{m.points[p]};
        std::uint32_t t = m.corner_texcoords.empty() ? p : m.corner_texcoords[c];
        std::uint32_t v = m.corner_normals.empty() ? p : m.corner_normals[c];
        if (!m.texcoords.empty() && t != no_entry) // a corner may name none
            k.uv = m.texcoords[t];
        if (!m.normals.empty() && v != no_entry)
            k.normal = m.normals[v];
        if (!m.colours.empty())
            k.rgba = m.colours[p];
        out.push_back(k);
    }
    return out;
}

bool same(const carried& a, const carried& b)
{
    return same_bits(a.at, b.at) && same_bits(a.normal, b.normal) && same_bits(a.uv.u, b.uv.u) &&
           same_bits(a.uv.v, b.uv.v) && same_bits(a.rgba.r, b.rgba.r) &&
           same_bits(a.rgba.g, b.rgba.g) && same_bits(a.rgba.b, b.rgba.b);
}

// OBJ -> PLY -> OBJ keeps every corner's point, normal, texture coordinate and colour, bit
// for bit, and the faces as polygons; through every PLY encoding and OFF as well.
TEST(MeshConvert, ObjThroughPlyAndBackKeepsWhatItCarries)
{
    const attribute_mesh m = attribute_torus(6, 5, false);
    const std::string obj = mesh_file(m, file_kind::obj, std::vector<bool>(m.faces.size()));
    scratch dir;
    dir.write("in.obj", obj);
    mesh_kind kind;
    const mesh_data first = read_back(obj, "in.obj", kind);
    const std::vector<carried> want = corners_of(first);
    for (std::vector<std::string> via : {std::vector<std::string>{"mid.ply"},
                                         {"mid.ply", "--ascii"},
                                         {"mid.ply", "--to", "ply", "--binary"},
                                         {"mid.off"}}) {
        SCOPED_TRACE(via.back());
        std::vector<std::string> args{"convert", "in.obj", "-o"};
        args.insert(args.end(), via.begin(), via.end());
        run_result r = run_mesh(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // OBJ groups, materials and smoothing are the only things dropped, and said so.
        EXPECT_EQ(r.err, "polywind-mesh: in.obj: dropped 1 OBJ mtllib statement: convert keeps "
                         "none\npolywind-mesh: in.obj: dropped 1 OBJ o statement: convert keeps "
                         "none\npolywind-mesh: in.obj: dropped 2 OBJ g statements: convert keeps "
                         "none\npolywind-mesh: in.obj: dropped 2 OBJ usemtl statements: convert "
                         "keeps none\npolywind-mesh: in.obj: dropped 2 OBJ s statements: convert "
                         "keeps none\n");
        r = run_mesh(dir, {"convert", via[0], "-o", "back.obj"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const mesh_data back = read_back(dir.read("back.obj"), "back.obj", kind);
        EXPECT_EQ(back.face_start, first.face_start); // quads stay quads
        std::vector<carried> got = corners_of(back);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t c = 0; c < want.size(); c++)
            EXPECT_TRUE(same(got[c], want[c])) << "corner " << c;
    }
}

// An independent reader sees in the PLY what the OBJ held: per-point normals, texture
// coordinates and colours under their usual names.
TEST(MeshConvert, PlyReadsBackInAnotherLibrary)
{
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import meshio' 2>/dev/null") != 0)
        GTEST_SKIP() << "no meshio (python3-meshio)";
    scratch dir;
    dir.write("in.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nvt 0.25 0.5\nvt 1 0\n"
                        "vt 0 1\nvn 0 0 1\nvn 0 0.5 1\nvn 0 0 -1\nf 1/1/1 2/2/2 3/3/3\n");
    ASSERT_EQ(run_mesh(dir, {"convert", "in.obj", "-o", "out.ply"}).status, 0);
    const std::string script = "import meshio, sys\n"
                               "m = meshio.read(sys.argv[1])\n"
                               "d = m.point_data\n"
                               "for k in ('nx','ny','nz','s','t','red','green','blue'):\n"
                               "    print(k, ' '.join(repr(float(x)) for x in d[k]))\n"
                               "print('faces', m.cells[0].data.tolist())\n";
    dir.write("look.py", script);
    std::string cmd = "cd '" + dir.path + "' && /usr/bin/python3 look.py out.ply";
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, p.get())) > 0;)
        out.append(buf, k);
    EXPECT_EQ(out, "nx 0.0 0.0 0.0\nny 0.0 0.5 0.0\nnz 1.0 1.0 -1.0\ns 0.25 1.0 0.0\n"
                   "t 0.5 0.0 1.0\nred 1.0 0.0 0.0\ngreen 0.0 1.0 0.0\nblue 0.0 0.0 1.0\n"
                   "faces [[0, 1, 2]]\n");
}

// What a target cannot hold is dropped with one line that counts it; --strict refuses instead,
// and writes nothing.
TEST(MeshConvert, WhatTheTargetCannotHoldIsCounted)
{
    const std::string obj = "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nvt 0 0\nvt 1 0\n"
                            "vt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n";
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                            "property float y\nproperty float z\nproperty float confidence\n"
                            "element face 1\nproperty list uchar int vertex_indices\n"
                            "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                            "end_header\n0 0 0 0.5\n1 0 0 1\n0 1 0 1\n3 0 1 2 255 0 0\n";
    const struct {
        const char* in;
        std::string bytes;
        const char* out;
        const char* err;
    } cases[] = {
        {"in.obj", obj, "out.stl",
         "dropped 1 normal: STL holds none\npolywind-mesh: in.obj: dropped 3 texture "
         "coordinates: STL holds none\npolywind-mesh: in.obj: dropped 3 point colours: STL "
         "holds none\n"},
        {"in.obj", obj, "out.off", ""}, // COFF, STOFF, NOFF: by the point, corners split
        {"in.ply", ply, "out.obj",
         "dropped 1 face colour: OBJ holds none\npolywind-mesh: in.ply: dropped 3 values of "
         "the PLY vertex property confidence: convert keeps none\n"},
        {"in.ply", ply, "out.txt",
         "dropped 1 face colour: the tool's text holds none\npolywind-mesh: in.ply: dropped 3 "
         "values of the PLY vertex property confidence: convert keeps none\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " to " + c.out);
        scratch dir;
        dir.write(c.in, c.bytes);
        run_result r = run_mesh(dir, {"convert", c.in, "-o", c.out});
        EXPECT_EQ(r.status, 0);
        const std::string lines =
            *c.err ? "polywind-mesh: " + std::string(c.in) + ": " + c.err : std::string();
        EXPECT_EQ(r.err, lines);
        EXPECT_TRUE(dir.exists(c.out));
        dir.write(c.out, "keep me\n");
        r = run_mesh(dir, {"convert", c.in, "-o", c.out, "--strict"});
        EXPECT_EQ(r.status, *c.err ? 3 : 0) << r.err;
        EXPECT_EQ(dir.read(c.out) == "keep me\n", *c.err != 0);
    }
}

// The kind of file a name and the options give, by what its bytes plainly are.
std::string kind_of_bytes(const std::string& bytes)
{
    std::optional<sniffed> s = sniff(bytes.data(), bytes.size(), bytes.size());
    if (!s)
        return "nothing";
    if (s->format == mesh_format::ply)
        return s->numbers == encoding::text            ? "ASCII PLY"
               : s->numbers == encoding::little_endian ? "little-endian PLY"
                                                       : "big-endian PLY";
    return s->phrase;
}

// By the output's extension; the input's format and numbers on standard output and for a name
// without one; --to, --ascii and --binary over both; PLY in the input's byte order.
TEST(MeshConvert, OutputIsWhatItsNameOrTheOptionsSay)
{
    const attribute_mesh m = attribute_cube();
    const std::vector<bool> none(m.faces.size());
    scratch dir;
    dir.write("a.stl", mesh_file(m, file_kind::stl_ascii, none));
    dir.write("big.ply", mesh_file(m, file_kind::ply_big, none));
    dir.write("m.obj", mesh_file(m, file_kind::obj, none));
    const struct {
        std::vector<std::string> args;
        const char* kind; // of what is written to out (or standard output)
    } cases[] = {
        {{"convert", "a.stl", "-o", "-"}, "an ASCII STL"},
        {{"convert", "a.stl", "-o", "out.stl"}, "an ASCII STL"},
        {{"convert", "a.stl", "-o", "out"}, "an ASCII STL"},
        {{"convert", "a.stl", "-o", "out.stl", "--binary"}, "a binary STL"},
        {{"convert", "a.stl", "-o", "out.ply"}, "little-endian PLY"},
        {{"convert", "big.ply", "-o", "out.ply"}, "big-endian PLY"},
        {{"convert", "big.ply", "-o", "out.ply", "--ascii"}, "ASCII PLY"},
        {{"convert", "big.ply", "-o", "out", "--to", "stl"}, "a binary STL"},
        {{"convert", "m.obj", "-o", "out.txt"}, "polygon text"},
        {{"convert", "m.obj", "-o", "out.OFF"}, "an OFF"},
        {{"orient", "big.ply"}, "big-endian PLY"},
        {{"orient", "a.stl", "-o", "out.stl", "--binary"}, "a binary STL"},
        {{"orient", "m.obj", "--to", "stl", "-o", "-"}, "a binary STL"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        run_result r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        auto o = std::find(c.args.begin(), c.args.end(), "-o");
        std::string bytes = o == c.args.end() || o[1] == "-" ? r.out : dir.read(o[1]);
        EXPECT_EQ(kind_of_bytes(bytes), c.kind);
    }
}

// A name whose extension names no format, --binary for a text format and --ascii with
// --binary are refused before anything is read: status 3, nothing written.
TEST(MeshConvert, NamesThatNameNoFormatAreRefused)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"orient", "in.stl", "-o", "x.3mf"},
         "polywind-mesh: x.3mf: no format this tool writes has the extension .3mf (.txt, .stl, "
         ".obj, .ply, .off, each also with .gz; or --to)\n"},
        {{"convert", "in.stl", "-o", "x.xyz.gz"},
         "polywind-mesh: x.xyz.gz: no format this tool writes has the extension .xyz (.txt, "
         ".stl, .obj, .ply, .off, each also with .gz; or --to)\n"},
        {{"convert", "in.stl", "-o", "x.obj", "--binary"},
         "polywind-mesh: --binary: OBJ has no binary form (binary STL and PLY have)\n"},
        {{"convert", "in.stl", "-o", "x.stl", "--binary", "--ascii"},
         "polywind-mesh: --ascii and --binary ask for two things\n"},
        {{"check", "in.stl", "--bad", "x.step"},
         "polywind-mesh: x.step: no format this tool writes has the extension .step (.txt, "
         ".stl, .obj, .ply, .off, each also with .gz; or --to)\n"},
    };
    for (const auto& c : cases) {
        scratch dir;
        dir.write("in.stl",
                  mesh_file(attribute_cube(), file_kind::stl_ascii, std::vector<bool>(6)));
        run_result r = run_mesh(dir, c.args);
        EXPECT_EQ(r.status, 3) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"in.stl"});
    }
}

// Binary output to a terminal is refused with a hint; text goes there, and binary goes into a
// pipe.
TEST(MeshConvert, BinaryIsNotWrittenToATerminal)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the run a terminal";
    scratch dir;
    dir.write("in.stl",
              mesh_file(attribute_torus(3, 3, true), file_kind::stl_binary, std::vector<bool>(18)));
    auto on_terminal = [&](const std::string& args, int& status) {
        std::string cmd = "cd '" + dir.path + "' && script -qec '" + POLYWIND_MESH_BIN + " " +
                          args + "' /dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
        std::string out;
        char buf[4096];
        for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, p.get())) > 0;)
            out.append(buf, k);
        status = WEXITSTATUS(::pclose(p.release()));
        return out;
    };
    int status;
    std::string out = on_terminal("orient in.stl", status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, "polywind-mesh: standard output: a terminal, where binary STL is not written "
                   "(write it with -o FILE, or into a pipe)\r\n");
    out = on_terminal("convert in.stl -o - --ascii", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("\nsolid polywind\r\n"), std::string::npos) << show(out.substr(0, 200));
    out = on_terminal("convert in.stl -o - | wc -c", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::stoul(out), dir.read("in.stl").size());
}

// A .gz name writes gzip; gzip is read by its content whatever the name; a broken stream is
// bad input, named.
TEST(MeshConvert, GzipInAndOut)
{
    scratch dir;
    const std::string stl =
        mesh_file(attribute_torus(5, 4, true), file_kind::stl_binary, std::vector<bool>(40));
    dir.write("in.stl", stl);
    ASSERT_EQ(run_mesh(dir, {"convert", "in.stl", "-o", "out.stl.gz"}).status, 0);
    const std::string packed = dir.read("out.stl.gz");
    EXPECT_EQ(gunzipped(packed), stl);
    dir.write("plain.stl", packed); // the name says nothing of gzip
    run_result r = run_mesh(dir, {"convert", "plain.stl", "-o", "back.stl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("back.stl"), stl);
    const struct {
        std::string bytes;
        const char* err;
    } broken[] = {
        {packed.substr(0, packed.size() / 2),
         "polywind-mesh: cut.stl.gz: the gzip stream ends early\n"},
        {packed.substr(0, 20) + std::string(40, 'x'), "polywind-mesh: cut.stl.gz: *\n"},
        {packed + "trailing", "polywind-mesh: cut.stl.gz: bytes that are no gzip member follow "
                              "the stream\n"},
    };
    for (const auto& b : broken) {
        dir.write("cut.stl.gz", b.bytes);
        r = run_mesh(dir, {"convert", "cut.stl.gz", "-o", "x.stl"});
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(matches(r.err, b.err)) << r.err;
        EXPECT_FALSE(dir.exists("x.stl"));
    }
}

// The tool's text written from another format counts the coordinates its six decimals
// change; one it holds exactly says nothing.
TEST(MeshConvert, TheToolsTextCountsWhatSixDecimalsChange)
{
    scratch dir;
    dir.write("in.obj", "v 0.1 0 0\nv 1 0.0000001 0\nv 0 1 0.1234567\nf 1 2 3\n");
    dir.write("round.obj", "v 0.5 0 0\nv 1 0 0\nv 0 1 0.25\nf 1 2 3\n");
    run_result r = run_mesh(dir, {"convert", "in.obj", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "polywind-mesh: in.obj: 2 of 9 coordinates change in the six decimals of "
                     "the tool's text\n");
    r = run_mesh(dir, {"convert", "round.obj", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
