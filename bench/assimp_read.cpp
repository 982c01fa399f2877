// Reads a mesh file through the Open Asset Import Library with no post-processing, as the
// peer the format readers are timed against: assimp_read FILE prints its face count.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: assimp_read FILE\n", stderr);
        return 2;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(argv[1], 0);
    if (!scene) {
        std::fprintf(stderr, "%s: %s\n", argv[1], importer.GetErrorString());
        return 3;
    }
    unsigned long faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; i++)
        faces += scene->mMeshes[i]->mNumFaces;
    std::printf("%lu\n", faces);
    return 0;
}
