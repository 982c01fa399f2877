// Files the writers produce, read back through the Open Asset Import Library as an
// independent reader: the same triangles, in the same order, wound the same way. It is
// asked for no post-processing, so it neither reorders nor merges faces. Its decimal reader
// is not correctly rounded (it lands an ulp off now and then), so numbers written as text
// need only come back within one ulp; binary ones come back bit for bit.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "formats/mesh_file.h"
#include "formats/mesh_format.h"
#include "support/support.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace polywind;

namespace {

// Finite points shared among triangles, some of them needing all nine digits.
std::vector<polygon> generated(std::size_t triangles)
{
    std::mt19937 rng(7);
    std::vector<vector> points;
    auto coordinate = [&] {
        return std::ldexp(float(int(rng() % 33554432) - 16777216) / 16777216.0f,
                          int(rng() % 20) - 10);
    };
    for (std::size_t i = 0; i < triangles / 2 + 3; i++)
        points.push_back({coordinate(), coordinate(), coordinate()});
    std::vector<polygon> list;
    for (std::size_t i = 0; i < triangles; i++) {
        std::size_t a = rng() % points.size(),
                    b = (a + 1 + rng() % (points.size() - 1)) % points.size();
        std::size_t c = rng() % points.size();
        while (c == a || c == b)
            c = (c + 1) % points.size();
        list.push_back({points[a], points[b], points[c]});
    }
    return list;
}

struct peer_case {
    mesh_format f;
    bool ascii;
    const char* hint;   // the extension the library chooses its reader by
    std::uint32_t ulps; // how far off its reading of a coordinate may be
};

const peer_case cases[] = {
    {mesh_format::stl, false, "stl", 0}, {mesh_format::stl, true, "stl", 1},
    {mesh_format::obj, false, "obj", 1}, {mesh_format::ply, false, "ply", 0},
    {mesh_format::ply, true, "ply", 1},  {mesh_format::off, false, "off", 1},
};

// Floats of one sign, a few steps apart in their bit patterns.
bool near_bits(float a, float b, std::uint32_t ulps)
{
    std::uint32_t x = bits_of(a), y = bits_of(b);
    return (x >> 31) == (y >> 31) && (x > y ? x - y : y - x) <= ulps;
}

TEST(MeshFormat, PeerReadsWhatEveryWriterWritesAsTheSameTriangles)
{
    const std::vector<polygon> list = generated(2000);
    for (const peer_case& c : cases) {
        std::string file;
        ASSERT_TRUE(write_mesh(c.f, list, c.ascii, string_sink(file)));
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, c.hint);
        ASSERT_TRUE(scene) << c.hint << (c.ascii ? " ascii: " : ": ") << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u) << c.hint;
        const aiMesh* m = scene->mMeshes[0];
        ASSERT_EQ(m->mNumFaces, list.size()) << c.hint;
        for (std::size_t i = 0; i < list.size(); i++) {
            const aiFace& face = m->mFaces[i];
            ASSERT_EQ(face.mNumIndices, 3u) << c.hint << " face " << i + 1;
            const vector* want = &list[i].u;
            for (int k = 0; k < 3; k++) {
                const aiVector3D& p = m->mVertices[face.mIndices[k]];
                ASSERT_TRUE(near_bits(p.x, want[k].x, c.ulps) &&
                            near_bits(p.y, want[k].y, c.ulps) && near_bits(p.z, want[k].z, c.ulps))
                    << c.hint << (c.ascii ? " ascii" : "") << ": face " << i + 1 << " corner "
                    << k + 1 << std::hexfloat << ": " << p.x << " " << p.y << " " << p.z << " for "
                    << want[k].x << " " << want[k].y << " " << want[k].z;
            }
        }
    }
}

} // namespace
