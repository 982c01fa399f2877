// The whole mesh's record: faces as triangles, turning faces with what their corners carry,
// welding a soup, splitting corners for formats that hold values by the point, normals that
// point against their faces, and what each format drops.
#include "formats/mesh_data.h"
#include "support/support.h"

#include <gtest/gtest.h>

using namespace polywind;

namespace {

// A quad and a triangle on four points, the quad's corners naming texture coordinates of their
// own (OBJ's v/vt), the triangle's none.
mesh_data quad_and_triangle()
{
    mesh_data m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.corners = {0, 1, 2, 3, 0, 2, 1};
    m.face_start = {0, 4, 7};
    m.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.corner_texcoords = {0, 1, 2, 3, no_entry, no_entry, no_entry};
    m.normals = {{0, 0, 1}};
    m.corner_normals = {0, 0, 0, 0, 0, 0, 0};
    return m;
}

// Each face as its fan, with where each face's triangles start.
TEST(MeshData, FacesBecomeTheirFans)
{
    const mesh_data m = quad_and_triangle();
    polygon_list list;
    face_map faces;
    triangles_of(m, list, &faces);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(same_bits(list[0], polygon{m.points[0], m.points[1], m.points[2]}));
    EXPECT_TRUE(same_bits(list[1], polygon{m.points[0], m.points[2], m.points[3]}));
    EXPECT_TRUE(same_bits(list[2], polygon{m.points[0], m.points[2], m.points[1]}));
    EXPECT_EQ(faces.start, (std::vector<std::uint32_t>{0, 2, 3}));
}

// A face turns whole: corner 0 first, the rest reversed, each corner's texture coordinate and
// normal with it; an STL's stored normal is negated but where it is zero. Twice is the same.
TEST(MeshData, TurningAFaceKeepsEachCornerWhole)
{
    mesh_data m = quad_and_triangle();
    m.facet_normals = {{0, -0.0f, 1}, {0.5f, 0, -1}};
    const std::uint8_t turn[2] = {1, 0};
    turn_faces(m, turn);
    EXPECT_EQ(m.corners, (std::vector<std::uint32_t>{0, 3, 2, 1, 0, 2, 1}));
    EXPECT_EQ(m.corner_texcoords,
              (std::vector<std::uint32_t>{0, 3, 2, 1, no_entry, no_entry, no_entry}));
    EXPECT_TRUE(same_bits(m.facet_normals[0], vector{0, -0.0f, -1}));
    EXPECT_TRUE(same_bits(m.facet_normals[1], vector{0.5f, 0, -1}));
    turn_faces(m, turn);
    EXPECT_EQ(m.corners, quad_and_triangle().corners);

    const std::vector<polygon> one_triangle = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    mesh_data soup = soup_of(one_triangle);
    soup.colours = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const std::uint8_t one[1] = {1};
    turn_faces(soup, one);
    EXPECT_TRUE(same_bits(soup.points[1], vector{0, 1, 0}));
    EXPECT_EQ(soup.colours[1].b, 1); // the colour goes with its corner
}

// A soup welded where all 96 bits agree (0 and -0 stay two points), in order of first use.
TEST(MeshData, WeldingKeepsSignedZerosApart)
{
    const std::vector<polygon> two = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                      {{1, 0, 0}, {0, 0, 0}, {-0.0f, 0, 0}}};
    mesh_data m = soup_of(two);
    ASSERT_TRUE(weld_points(m));
    EXPECT_FALSE(m.soup);
    EXPECT_EQ(m.points.size(), 4u);
    EXPECT_EQ(m.corners, (std::vector<std::uint32_t>{0, 1, 2, 1, 0, 3}));
}

// Splitting for formats that hold values by the point: a point keeps its number and the values
// its first corner names; a corner that names others gets a copy of its point behind the rest.
TEST(MeshData, SplittingCornersCopiesOnlyThePointsThatNeedIt)
{
    mesh_data m = quad_and_triangle();
    split_corners(m);
    EXPECT_TRUE(m.corner_texcoords.empty());
    EXPECT_TRUE(m.corner_normals.empty());
    // Corners 4 and 6 (points 0 and 1 without a texture coordinate) need copies; corner 5
    // (point 2) too.
    EXPECT_EQ(m.corners, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(m.points.size(), 7u);
    EXPECT_TRUE(same_bits(m.points[5], m.points[2]));
    ASSERT_EQ(m.texcoords.size(), 7u);
    EXPECT_EQ(m.texcoords[2].u, 1);
    EXPECT_EQ(m.texcoords[4].u, 0); // none named: zero
    ASSERT_EQ(m.normals.size(), 7u);
    EXPECT_EQ(m.normals[6].z, 1);
}

// Faces whose vertex normals point against their winding, counted after a turn too.
TEST(MeshData, NormalsAgainstTheirFacesAreCounted)
{
    mesh_data m = quad_and_triangle(); // the triangle 0 2 1 winds down, its normals point up
    EXPECT_EQ(faces_against_normals(m), 1u);
    const std::uint8_t both[2] = {1, 1};
    turn_faces(m, both);
    EXPECT_EQ(faces_against_normals(m), 1u);
    m.normals = {};
    EXPECT_EQ(faces_against_normals(m), 0u);
}

// What each target drops, in one counted line each.
TEST(MeshData, DroppedDataIsCountedByWhatTheTargetHolds)
{
    mesh_data m = quad_and_triangle();
    m.face_colours = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    m.attributes = {0, 7};
    m.skipped = {{"OBJ g statements", 2}};
    struct want {
        mesh_kind kind;
        std::vector<std::string> lines;
    };
    const want cases[] = {
        {{mesh_format::stl, encoding::little_endian},
         {"dropped 1 normal: STL holds none", "dropped 4 texture coordinates: STL holds none",
          "dropped 2 face colours: STL holds none",
          "dropped 2 OBJ g statements: convert keeps none"}},
        {{mesh_format::stl, encoding::text},
         {"dropped 1 normal: ASCII STL holds none",
          "dropped 4 texture coordinates: ASCII STL holds none",
          "dropped 2 face colours: ASCII STL holds none",
          "dropped 1 attribute word: ASCII STL holds none",
          "dropped 2 OBJ g statements: convert keeps none"}},
        {{mesh_format::ply, encoding::big_endian},
         {"dropped 1 attribute word: PLY holds none",
          "dropped 2 OBJ g statements: convert keeps none"}},
        {{mesh_format::obj, encoding::text},
         {"dropped 2 face colours: OBJ holds none", "dropped 1 attribute word: OBJ holds none",
          "dropped 2 OBJ g statements: convert keeps none"}},
    };
    for (const want& c : cases) {
        std::vector<std::string> lines;
        for (const dropped_data& d : dropped_by(m, c.kind))
            lines.push_back(dropped_text(d));
        EXPECT_EQ(lines, c.lines) << format_label(c.kind.format);
    }
    EXPECT_EQ(grouped(13317), "13,317");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000000), "1,000,000");
}

} // namespace
