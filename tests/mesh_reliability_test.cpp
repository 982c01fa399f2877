// polywind-mesh on files a hostile tester wrote: counts that claim more than the file holds,
// old line ends, words behind a point, binary headers that open with a magic word, marks and
// empty files. Each row is a file, the tool's text convert makes of it, what it says and its
// status.
#include "base/fd_io.h"
#include "support/fixtures.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace polywind;

namespace {

const vector p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};
const polygon tri{p0, p1, p2};

// A binary STL of list behind the given header (cut or padded to 80 bytes), normals zero.
std::string binary_stl(const std::vector<polygon>& list, const std::string& header)
{
    std::string bytes = header.substr(0, 80);
    bytes.resize(80, ' ');
    std::uint32_t count = std::uint32_t(list.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const polygon& p : list) {
        bytes.append(12, '\0');
        bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
        bytes.append(2, '\0');
    }
    return bytes;
}

// The bytes of v in the given order of bytes.
template <class T> std::string packed(T v, bool big)
{
    std::string bytes(sizeof v, '\0');
    std::memcpy(bytes.data(), &v, sizeof v);
    if (big)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The triangle p0 p1 p2 as a PLY whose header puts extra (elements of its own) between the
// vertices and the faces; binary little or big endian, or ASCII.
enum class ply_kind { little, big, ascii };
std::string ply_with(ply_kind kind, const std::string& extra)
{
    const char* format = kind == ply_kind::little ? "binary_little_endian"
                         : kind == ply_kind::big  ? "binary_big_endian"
                                                  : "ascii";
    std::string bytes = std::string("ply\nformat ") + format +
                        " 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                        "property float z\n" +
                        extra + "element face 1\nproperty list uchar int vertex_indices\n" +
                        "end_header\n";
    if (kind == ply_kind::ascii)
        return bytes + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    bool big = kind == ply_kind::big;
    for (vector p : {p0, p1, p2})
        for (float c : {p.x, p.y, p.z})
            bytes += packed(c, big);
    bytes += '\3';
    for (std::int32_t i : {0, 1, 2})
        bytes += packed(i, big);
    return bytes;
}

struct read_case {
    const char* name; // what the row shows
    std::string file, bytes;
    std::string out, err; // out: the tool's text of what was read
    int status;
};

// Converts the file to the tool's text on standard output. A CPU limit ends a run that loops,
// so a reader that hangs fails its row instead of the whole test.
void expect_read(const read_case& c)
{
    run_options how;
    how.shell_prefix = "ulimit -t 10";
    expect_run({.args = {"convert", c.file, "-o", "-", "--to", "text"},
                .before = {{c.file, c.bytes}},
                .out = c.out,
                .err = c.err,
                .status = c.status,
                .program = POLYWIND_MESH_BIN},
               how, c.name);
}

const std::string one = list_text({tri});

// An element of no properties takes no bytes whatever its count says, in either byte order and
// in text; a count of fixed-size records beyond the bytes left is refused, not trusted.
TEST(PolywindMesh, PlyCountsAreNotTrustedBeyondTheBytes)
{
    const std::string none = "element junk 9223372036854775807\n";
    const std::string bytes = none + "property uchar a\n";
    const read_case cases[] = {
        {"no properties, little endian", "t.ply", ply_with(ply_kind::little, none), one, "", 0},
        {"no properties, big endian", "t.ply", ply_with(ply_kind::big, none), one, "", 0},
        {"no properties, ASCII", "t.ply", ply_with(ply_kind::ascii, none), one, "", 0},
        {"a byte each, little endian", "t.ply", ply_with(ply_kind::little, bytes), "",
         "polywind-mesh: t.ply: byte 268: the file ends inside the 9223372036854775807 junk "
         "elements\n",
         3},
    };
    for (const read_case& c : cases)
        expect_read(c);
}

// A lone "\r" ends a line of an OBJ, as in files of old Macs, and lines are counted so; a point
// takes three coordinates, then a weight or a colour of three, and any other word behind them
// is an error on its line.
TEST(PolywindMesh, ObjLinesAndPointsAreReadWhole)
{
    const read_case cases[] = {
        {"old Mac line ends", "t.obj", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r", one, "", 0},
        {"a comment ended by \\r", "t.obj", "# made on a Mac\rv 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3",
         one, "", 0},
        {"all three line ends", "t.obj", "v 0 0 0\r\nv 1 0 0\rv 0 1 0\r\r\nf 1 2 3\n", one, "", 0},
        {"line counted past lone returns", "t.obj", "v 0 0 0\rv 1 0 0\r\nv 0 1 0\rf 1 2 9\r", "",
         "polywind-mesh: t.obj: line 4: face index 9 out of range (3 vertices)\n", 3},
        {"weights", "t.obj", "v 0 0 0 1\nv 1 0 0 0.5\nv 0 1 0 1\nf 1 2 3\n", one, "", 0},
        {"colours and a comment", "t.obj",
         "v 0 0 0 1 0 0\nv 1 0 0 0 1 0 # green\nv 0 1 0\nf 1 2 3\n", one,
         "polywind-mesh: t.obj: dropped 3 point colours: the tool's text holds none\n", 0},
        {"five numbers", "t.obj", "v 0 0 0\nv 1 0 0 1 1\n", "",
         "polywind-mesh: t.obj: line 2: a point of 5 numbers (three, then a weight or a colour of "
         "three)\n",
         3},
        {"seven numbers", "t.obj", "v 0 0 0 1 1 1 1\n", "",
         "polywind-mesh: t.obj: line 1: a point of 7 numbers (three, then a weight or a colour of "
         "three)\n",
         3},
        {"a word behind the point", "t.obj", "v 0 0 0\nv 1 0 0 junk\n", "",
         "polywind-mesh: t.obj: line 2: expected a weight or a colour behind the point, found "
         "\"junk\"\n",
         3},
    };
    for (const read_case& c : cases)
        expect_read(c);
}

// The size rule of a binary STL decides before any magic word its free 80-byte header opens
// with; the same header with a byte too many is what its words say.
TEST(PolywindMesh, BinaryStlSizeRuleDecidesBeforeMagicWords)
{
    const read_case cases[] = {
        {"ply", "t.stl", binary_stl({tri}, "ply\nformat ascii 1.0\n"), one, "", 0},
        {"ply with \\r\\n", "t.stl", binary_stl({tri}, "ply\r\n"), one, "", 0},
        {"solid", "t.stl", binary_stl({tri}, "solid part\n"), one, "", 0},
        {"OFF", "t.stl", binary_stl({tri}, "OFF\n3 1 0\n"), one, "", 0},
        {"a byte too many", "t.stl", binary_stl({tri}, "ply\n") + " ", "",
         "polywind-mesh: t.stl: is a PLY, not STL; use --from ply to read it as PLY\n", 3},
    };
    for (const read_case& c : cases)
        expect_read(c);
}

// An ASCII STL behind a UTF-8 byte-order mark is read as text, its lines counted as without
// the mark; an empty OFF or PLY says it is empty, not where in it something went wrong.
TEST(PolywindMesh, MessagesSayWhatIsWrong)
{
    const std::string mark = "\xef\xbb\xbf";
    const std::string facet = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                              "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid x\n";
    const read_case cases[] = {
        {"ASCII STL behind a mark", "t.stl", mark + facet, one, "", 0},
        {"a fault behind a mark", "t.stl",
         mark + "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zero\n", "",
         "polywind-mesh: t.stl: line 4: expected a coordinate, found \"zero\"\n", 3},
        {"empty OFF", "t.off", "", "",
         "polywind-mesh: t.off: is empty: an OFF opens with \"OFF\" or its counts\n", 3},
        {"OFF of comments", "t.off", "# nothing\n\n", "",
         "polywind-mesh: t.off: line 2: the file ends before \"OFF\" or the counts\n", 3},
        {"empty PLY", "t.ply", "", "",
         "polywind-mesh: t.ply: is empty: a PLY opens with the line \"ply\"\n", 3},
    };
    for (const read_case& c : cases)
        expect_read(c);
}

} // namespace
