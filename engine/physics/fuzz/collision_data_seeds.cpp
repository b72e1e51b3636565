// Writes the seed records of collision_data_fuzz: one primitive, a sound-region pair, a chain
// of sound records and a record with every shape type (meshes included). Usage: collision_data_seeds
// <folder>.
#include "engine/physics/tests/collision_record_writer.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <cstdio>
#include <string>

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at close, so a failed close also fails the save.
    // Calling fclose before testing ok closes the file even after a short write.
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Copies the serialised mesh and frees the library's block, so the pointer passed in is dead
// afterwards; main then reuses the variable for the next mesh.
std::vector<uint8_t> Take(uint8_t* blob, uint32_t size) {
    std::vector<uint8_t> out(blob, blob + size);
    Knm_AlignedFree(blob);
    return out;
}

} // namespace

// Exit code 0 means all four seeds were written, 1 that a mesh or file failed, 2 a wrong argument
// count.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: collision_data_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    using namespace physicstest;
    RecordSpec box;
    box.shapes = {Box(1, 0.5f, 2)};
    RecordSpec sound;
    sound.world = 1;
    sound.stride = 108;
    sound.shapes = {Sphere(1), Box(2, 2, 2)};

    // Three sound records chained 0 → 2 → 1, the last ending the chain, with remap curves.
    RecordSpec chained = sound;
    chained.groundTypes = {0, 0, 0};
    std::vector<uint8_t> chain = WriteCollisionRecord(chained);
    // The sound records follow 148 bytes and 40 per shape: with two shapes they start at 148 + 80
    // = 228, then at 336 and 444.
    const size_t records = 148 + 40 * chained.shapes.size();
    const int32_t next[3] = {2, -1, 1};
    const float curve[4] = {0, 2, 0, 1};
    for (size_t k = 0; k < 3; ++k) {
        // The link is at byte 68 of a record and the curve's four floats fill bytes 92 to 107, the
        // end of the 108-byte stride. Record 2's link, for example, lies at 228 + 216 + 68 = 512.
        Put<int32_t>(chain, records + 108 * k + 68, next[k]);
        for (size_t i = 0; i < 4; ++i) Put<float>(chain, records + 108 * k + 92 + 4 * i, curve[i]);
    }

    RecordSpec every;
    every.flags = 1;
    every.groundTypes = {0, 0x100};
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    KnmConvexMesh hull = knm_fixtures::Tetrahedron();
    if (KnmWriteConvexMesh(&hull, &blob, &size) != KNM_OK) return 1;
    // The blob is a separate serialised copy, so the mesh can go before Take reads it.
    KnmReleaseConvexMesh(&hull);
    ShapeSpec convex;
    convex.type = 4;
    convex.blob = Take(blob, size);
    KnmLargeTriMesh quad = knm_fixtures::Build(knm_fixtures::Quad(), kKnmMeshTypeFloat);
    if (KnmWriteLargeTriMesh(&quad, &blob, &size) != KNM_OK) return 1;
    KnmReleaseLargeTriMesh(&quad);
    ShapeSpec large;
    large.type = 5;
    large.blob = Take(blob, size);
    every.shapes = {
        Sphere(1, 1),     convex, Box(1, 2, 3), large, ShapeSpec{2, {0.5f, 2}}, ShapeSpec{3, {0.5f, 1}},
        ShapeSpec{6, {1}}};
    // Stops at the first file that fails, leaving the earlier ones in place. The folder must
    // already exist, since fopen does not create it.
    return Save(dir + "/box", WriteCollisionRecord(box)) &&
                   Save(dir + "/sound", WriteCollisionRecord(sound)) && Save(dir + "/chain", chain) &&
                   Save(dir + "/every", WriteCollisionRecord(every))
               ? 0
               : 1;
}
