// Writes the seed blobs of knm_mesh_blob_fuzz: the tetrahedron and cube hulls, and the quad,
// a 4 x 4 grid and the four-triangle strip in every storage type. Usage: knm_mesh_blob_seeds <folder>.
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <cstdio>
#include <string>

namespace {

// Takes ownership of blob: it is freed whether or not the file could be opened or written, so the
// caller must not use the pointer after the call.
bool Save(const std::string& path, uint8_t* blob, uint32_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(blob, 1, size, f) == size;
    // fclose stands before ok so that it runs even after a short write; buffered bytes that fail
    // to reach the file only at the close also make the result false.
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    Knm_AlignedFree(blob);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: knm_mesh_blob_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    for (bool cube : {false, true}) {
        KnmConvexMesh hull = cube ? knm_fixtures::Cube() : knm_fixtures::Tetrahedron();
        // The order matters: Save runs only once the write has succeeded and set blob and size,
        // which the next pass then overwrites.
        if (KnmWriteConvexMesh(&hull, &blob, &size) != KNM_OK ||
            !Save(dir + (cube ? "/cube" : "/tetrahedron"), blob, size))
            return 1;
        KnmReleaseConvexMesh(&hull);
    }
    const struct {
        const char* name;
        knm_fixtures::Triangles tris;
        uint32_t perIsland;
    } meshes[] = {{"quad", knm_fixtures::Quad(), 64},
                  {"grid", knm_fixtures::Grid(4), 8},
                  {"strip", knm_fixtures::Strip(), 3}};
    for (const auto& m : meshes)
        for (uint32_t type : {0u, 1u, 2u, 3u, 7u}) {
            KnmLargeTriMesh mesh = knm_fixtures::Build(m.tris, type, m.perIsland);
            // Three meshes in five types give fifteen files, quad_type0 to strip_type7, beside the
            // two hulls.
            if (KnmWriteLargeTriMesh(&mesh, &blob, &size) != KNM_OK ||
                !Save(dir + "/" + m.name + "_type" + std::to_string(type), blob, size))
                return 1;
            KnmReleaseLargeTriMesh(&mesh);
        }
    return 0;
}
