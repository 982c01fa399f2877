// polywind-mesh orient on files of every format: the file comes back with only its turned
// faces rewritten, each an exact reversal, and orienting it again changes nothing; the same
// through standard input, gzip in and out, and another format than the input's.
#include "base/fd_io.h"
#include "formats/gzip.h"
#include "formats/mesh_file.h"
#include "support/fixtures.h"
#include "support/format_files.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace polywind;

namespace {

struct edit_case {
    const char* shape;
    file_kind kind;
};

// Every format and variant, on a cube of quads (triangles for binary STL, which has none) and
// on a torus large enough that the readers cut it into blocks for the threads.
const attribute_mesh cube = attribute_cube();
const attribute_mesh cube_triangles = [] {
    attribute_mesh m = attribute_cube();
    std::vector<std::vector<std::uint32_t>> faces;
    for (const auto& f : m.faces) {
        faces.push_back({f[0], f[1], f[2]});
        faces.push_back({f[0], f[2], f[3]});
    }
    m.faces = faces;
    return m;
}();
const attribute_mesh big_quads = attribute_torus(120, 90, false);
const attribute_mesh big_triangles = attribute_torus(120, 90, true);

const file_kind every_kind[] = {file_kind::stl_binary, file_kind::stl_ascii,  file_kind::obj,
                                file_kind::ply_ascii,  file_kind::ply_little, file_kind::ply_big,
                                file_kind::off};

const attribute_mesh& shape_for(file_kind k, bool big)
{
    if (k == file_kind::stl_binary)
        return big ? big_triangles : cube_triangles;
    return big ? big_quads : cube;
}

// The wrong file oriented is the right one byte for byte; the right one oriented, and the
// result oriented again, change nothing.
TEST(MeshOrient, TurnsOnlyTheWrongFacesAndNothingElse)
{
    for (file_kind k : every_kind)
        for (bool big : {false, true}) {
            const attribute_mesh& m = shape_for(k, big);
            SCOPED_TRACE(std::string(kind_name(k)) + (big ? ", torus" : ", cube"));
            const std::string right = mesh_file(m, k, std::vector<bool>(m.faces.size(), false));
            const std::string wrong = mesh_file(m, k, every_nth(m, 3, 1));
            ASSERT_NE(right, wrong);
            const std::string name = std::string("in") + kind_extension(k);
            const std::string out = std::string("out") + kind_extension(k);
            scratch dir;
            dir.write(name, wrong);
            run_result r = run_mesh(dir, {"orient", "--every-piece", name, "-o", out});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(dir.read(out) == right) << show(dir.read(out).substr(0, 2000));
            r = run_mesh(dir, {"orient", "--every-piece", out, "-o",
                               "again" + std::string(kind_extension(k))});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(dir.read("again" + std::string(kind_extension(k))) == right);
        }
}

// Standard input is read by its content, from a pipe too, and written back in its own format;
// a gzip file is inflated whatever its name, and .gz on the output deflates it.
TEST(MeshOrient, StandardInputAndGzipComeBackTheSame)
{
    for (file_kind k : every_kind) {
        const attribute_mesh& m = shape_for(k, false);
        SCOPED_TRACE(kind_name(k));
        const std::string right = mesh_file(m, k, std::vector<bool>(m.faces.size(), false));
        const std::string wrong = mesh_file(m, k, every_nth(m, 2, 1));
        scratch dir;
        for (bool pipe : {false, true}) {
            run_options how;
            how.stdin_text = wrong;
            how.stdin_pipe = pipe;
            run_result r = run_mesh(dir, {"orient", "--every-piece"}, how);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == right) << (pipe ? "pipe" : "file");
            how.stdin_text = gzipped(wrong);
            r = run_mesh(dir, {"orient", "--every-piece", "-"}, how);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == right) << (pipe ? "gzip pipe" : "gzip file"); // inflated
        }
        const std::string ext = kind_extension(k);
        dir.write("in" + ext + ".gz", gzipped(wrong));
        run_result r =
            run_mesh(dir, {"orient", "--every-piece", "in" + ext + ".gz", "-o", "out" + ext});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(dir.read("out" + ext) == right);
        r = run_mesh(dir,
                     {"orient", "--every-piece", "in" + ext + ".gz", "-o", "out" + ext + ".gz"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(gunzipped(dir.read("out" + ext + ".gz")) == right);
    }
}

std::string data_file(const std::string& name)
{
    std::ifstream f(std::string(POLYWIND_DATA) + "/formats/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The real files: every face of the result is the input's face or its exact reversal, the
// points are the input's, and a second orient changes nothing. A piece that cannot be wound
// alike is left as it is.
TEST(MeshOrient, RealFilesChangeOnlyInTheirTurnedFaces)
{
    for (const char* name : {"awkward.obj", "bare_solid.stl", "counts_next_line.off",
                             "counts_same_line.off", "extra_properties.ply", "odd_name.stl"})
        for (const char* how : {"--every-piece", "--outward"}) {
            SCOPED_TRACE(std::string(name) + " " + how);
            const std::string in = data_file(name);
            scratch dir;
            dir.write(name, in);
            const std::string out = "out" + std::string(std::strrchr(name, '.'));
            run_result r =
                run_mesh(dir, {"orient", "--every-piece", "--keep-going", how, name, "-o", out});
            ASSERT_TRUE(r.status == 0 || r.status == 2) << r.err;
            const int status = r.status;
            const std::string result = dir.read(out);
            r = run_mesh(
                dir, {"orient", "--every-piece", "--keep-going", how, out, "-o", "again" + out});
            EXPECT_EQ(r.status, status) << r.err;
            EXPECT_TRUE(dir.read("again" + out) == result);

            mesh_data a, b;
            mesh_kind ka, kb;
            read_failure why;
            const read_request asked{format_of_name(name).format, 1, false};
            ASSERT_TRUE(read_whole({memory_source(in.data(), in.size()), {}, in.size()}, asked, a,
                                   ka, why));
            ASSERT_TRUE(read_whole({memory_source(result.data(), result.size()), {}, result.size()},
                                   asked, b, kb, why));
            EXPECT_TRUE(ka == kb);
            ASSERT_EQ(a.points.size(), b.points.size());
            EXPECT_EQ(
                std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(vector)), 0);
            ASSERT_EQ(face_count(a), face_count(b));
            for (std::size_t f = 0; f < face_count(a); f++) {
                std::vector<vector> fa, fb;
                for (std::size_t c = face_begin(a, f); c < face_end(a, f); c++)
                    fa.push_back(a.points[corner_point(a, c)]);
                for (std::size_t c = face_begin(b, f); c < face_end(b, f); c++)
                    fb.push_back(b.points[corner_point(b, c)]);
                ASSERT_EQ(fa.size(), fb.size());
                bool same = true, turned = true;
                for (std::size_t c = 0; c < fa.size(); c++) {
                    same = same && same_bits(fa[c], fb[c]);
                    turned = turned && same_bits(fa[c], fb[c == 0 ? 0 : fa.size() - c]);
                }
                EXPECT_TRUE(same || turned) << "face " << f + 1;
            }
        }
}

// Another format than the input's is written from the whole mesh, turned faces and all; the
// tool's text is written from the triangles.
TEST(MeshOrient, AnotherFormatCarriesTheTurns)
{
    const attribute_mesh& m = cube;
    const std::string right = mesh_file(m, file_kind::obj, std::vector<bool>(6, false));
    const std::string wrong = mesh_file(m, file_kind::obj, every_nth(m, 2, 1));
    scratch dir;
    dir.write("right.obj", right);
    dir.write("wrong.obj", wrong);
    for (const char* ext : {".ply", ".off", ".stl"}) {
        SCOPED_TRACE(ext);
        ASSERT_EQ(run_mesh(dir, {"convert", "right.obj", "-o", std::string("want") + ext}).status,
                  0);
        run_result r =
            run_mesh(dir, {"orient", "--every-piece", "wrong.obj", "-o", std::string("got") + ext});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(dir.read(std::string("got") + ext) == dir.read(std::string("want") + ext));
    }
    // Each triangle of a turned face is flipped where it stands, so the text holds the fans of
    // the wrong file, wound as the right one is.
    run_result r = run_mesh(dir, {"orient", "--every-piece", "wrong.obj", "-o", "got.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run_mesh(dir, {"check", "got.txt"}).status, 0);
}

// A polygon turns whole or not at all. A quad folded back on itself (its last corner where its
// second is) has two triangles that are no neighbours of each other, each a neighbour of the
// triangle before it, which keeps one and must turn the other: the face is a conflict, nothing
// is written, and --keep-going writes the rest, that face as it was.
TEST(MeshOrient, APolygonTurnedInPartIsAConflict)
{
    const std::string obj = "v 2 1 0\nv 1 1 1\nv 2 1 0\nv 2 2 0\nv 2 0 1\nf 2 5 1\nf 2 1 4 3\n";
    scratch dir;
    dir.write("in.obj", obj);
    run_result r = run_mesh(dir, {"orient", "--every-piece", "in.obj", "-o", "out.obj"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "polywind-mesh: in.obj: face 2 (triangles 2 to 3) cannot turn whole: the "
                     "walk turns only some of its triangles\n");
    EXPECT_FALSE(dir.exists("out.obj"));
    r = run_mesh(dir, {"orient", "--every-piece", "--keep-going", "in.obj", "-o", "out.obj"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(dir.read("out.obj"), obj);
}

// A result written into the input as it is read again, standard output appended to it: the
// input is held first, so the edit copies the input's bytes and not what it writes.
TEST(MeshOrient, AResultAppendedToTheInputIsEditedFromItsOldBytes)
{
    const attribute_mesh& m = big_quads; // several blocks of the edit's buffer
    const std::string right = mesh_file(m, file_kind::obj, std::vector<bool>(m.faces.size()));
    const std::string wrong = mesh_file(m, file_kind::obj, every_nth(m, 3, 1));
    scratch dir;
    dir.write("m.obj", wrong);
    for (const char* to : {"-", "/dev/stdout"}) {
        run_options appended;
        appended.shell_prefix = "ulimit -t 20; exec >> m.obj";
        run_result r = run_mesh(dir, {"orient", "--every-piece", "m.obj", "-o", to}, appended);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(dir.read("m.obj") == wrong + right) << to;
        dir.write("m.obj", wrong);
    }
}

} // namespace
