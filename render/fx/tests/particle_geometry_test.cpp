// Geometry meshes: the triangle count from the resource size, and the checks that make a mesh
// count as missing instead of sending a surface emitter off its triangles; the geometry parm and
// client over them.
#include "render/fx/particles/particle_geometry.h"

#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/tagged_mat44.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using particle::GeometryTriangle;

// A mesh of `vertices` vertices and the given triangles, plus `padding` bytes after them.
std::vector<uint64_t> Mesh(uint32_t vertices, const std::vector<GeometryTriangle>& triangles,
                           size_t padding = 0, size_t* size = nullptr) {
    // The layout is a 24-byte header, 24 bytes for each vertex, then 8 for each triangle. Four
    // vertices, two triangles and 7 padding bytes give 120 + 16 + 7 = 143 bytes. Storage is made
    // of 8-byte words so that the mesh starts aligned.
    const size_t bytes = 24 * (size_t{vertices} + 1) + 8 * triangles.size() + padding;
    std::vector<uint64_t> storage((bytes + 7) / 8);
    auto* base = reinterpret_cast<uint8_t*>(storage.data());
    std::memcpy(base, &vertices, 4);
    // Each vertex has its own index as x, so a read of vertex 3 must give 3.0 and a wrong stride
    // or base shows at once.
    for (uint32_t v = 0; v < vertices; ++v) {
        const float position[3] = {float(v), 0, 0};
        std::memcpy(base + 24 + 24 * v, position, sizeof position);
    }
    // An empty vector may return a null data(), which memcpy must not receive even for zero bytes.
    if (!triangles.empty())
        std::memcpy(base + 24 * (size_t{vertices} + 1), triangles.data(), 8 * triangles.size());
    // The exact byte count, not the rounded storage size: the triangle count is derived from it.
    if (size != nullptr) *size = bytes;
    return storage;
}

TEST(ParticleGeometry, BindFixesThePointersAndCountsTrianglesFromTheSize) {
    size_t size = 0;
    // The weights rise and end at 65535, as a valid mesh needs. The 7 extra bytes are one short of
    // a third triangle: (143 - 120) / 8 = 2, remainder 7.
    std::vector<uint64_t> mesh = Mesh(4, {{{0, 1, 2}, 20000}, {{1, 2, 3}, 65535}}, 7, &size);
    uint32_t triangles = 0;
    const particle::GeometryMesh* bound = particle::GeometryMesh_Bind(mesh.data(), size, &triangles);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(triangles, 2u) << "trailing bytes short of a triangle are not one";
    // The pointer stored in the mesh must lead into the same memory, right behind the 24-byte
    // header; nothing is copied out.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(bound->vertices),
              reinterpret_cast<uint8_t*>(mesh.data()) + 24);
    EXPECT_EQ(bound->vertices[3].position[0], 3.0f);
    EXPECT_EQ(bound->triangles[1].vertex[2], 3);
    EXPECT_EQ(bound->triangles[1].weight, 65535);
    // Binding writes into the mesh, so a second bind meets pointers that are already set and must
    // still accept it. The count output may be left out.
    EXPECT_EQ(particle::GeometryMesh_Bind(mesh.data(), size), bound) << "bound again by the next parm";
}

TEST(ParticleGeometry, InvalidMeshesCountAsMissing) {
    struct Case {
        const char* what;
        uint32_t vertices;
        std::vector<GeometryTriangle> triangles;
        // Added to the true size before the checks. The storage keeps its full length, so a
        // smaller size only changes what the checks are told.
        long sizeChange;
    };
    // Each row breaks one rule and keeps the others where it can: the falling weights still end at
    // 65535, and the low last weight still rises. For the short size, 24 * 4 + 8 = 104, less 9 is
    // 95, one byte below the 96 that header and vertices take.
    const Case cases[] = {
        {"no triangles", 3, {}, 0},
        {"a vertex index past V", 3, {{{0, 1, 3}, 65535}}, 0},
        {"falling weights", 3, {{{0, 1, 2}, 40000}, {{0, 1, 2}, 30000}, {{0, 1, 2}, 65535}}, 0},
        {"a last weight below 65535", 3, {{{0, 1, 2}, 100}, {{0, 1, 2}, 65534}}, 0},
        {"vertices past the size", 3, {{{0, 1, 2}, 65535}}, -9},
        {"no vertices", 0, {{{0, 0, 0}, 65535}}, 0},
    };
    for (const Case& c : cases) {
        size_t size = 0;
        std::vector<uint64_t> mesh = Mesh(c.vertices, c.triangles, 0, &size);
        // Signed arithmetic, so that -9 subtracts instead of wrapping.
        size = size_t(long(size) + c.sizeChange);
        EXPECT_EQ(particle::GeometryMesh_Validate(mesh.data(), size), 0u) << c.what;
        EXPECT_EQ(particle::GeometryMesh_Bind(mesh.data(), size), nullptr) << c.what;
    }
    // In 32 bits V + 1 would wrap to 0, the vertices would seem to take no room, and the 32 bytes
    // would pass for triangles.
    uint32_t huge = 0xFFFFFFFFu;
    alignas(8) uint8_t header[32] = {};
    std::memcpy(header, &huge, 4);
    EXPECT_EQ(particle::GeometryMesh_Validate(header, sizeof header), 0u) << "V + 1 overflowing";
    // Eight bytes cannot hold the 24-byte header.
    EXPECT_EQ(particle::GeometryMesh_Validate(header, 8), 0u);
    EXPECT_EQ(particle::GeometryMesh_Bind(header + 4, 28), nullptr) << "misaligned";
}

} // namespace

namespace {

// The geometry client's parm: the word with bit 28, the placement and attachment copied, the name
// cut at 55 characters, the mesh bound (again for each parm) or missing.
TEST(ParticleGeometry, AParmBindsItsMeshAndTheClientKeepsIt) {
    svrtest::StartMemory();
    size_t size = 0;
    std::vector<uint64_t> mesh = Mesh(3, {{{0, 1, 2}, 65535}}, 0, &size);
    particle::GeometryLoadParm load;
    // Kind 1 sits above the shift and 13 below it; the parm must keep both and add only its own
    // bit.
    load.typeWord = 13u | 1u << kSvrKindShift;
    load.local.r[3] = Vec4_Set(1, 2, 3, 1);
    load.attachment[1] = 2;
    std::memset(load.name, 'g', sizeof load.name - 1);
    {
        particle::GeometryClientParm parm(load, mesh.data(), size);
        EXPECT_EQ(parm.typeWord, load.typeWord | kSvrDataComponentBit);
        EXPECT_EQ(parm.Kind(), 1);
        EXPECT_EQ(std::strlen(parm.name), 55u);
        EXPECT_EQ(parm.auxIndex, 2);
        EXPECT_EQ(parm.animChannelFirst, 0xFFFD);
        Mat44 placement;
        TaggedMat44_Unpack(parm.localTransform, &placement);
        // The parm holds the placement in packed form, so it is unpacked before the translation
        // row is compared.
        EXPECT_EQ(Vec4_GetZ(placement.r[3]), 3.0f);
        ASSERT_NE(parm.mesh, nullptr);
        EXPECT_EQ(parm.triangleCount, 1u);
        // The client is declared after its parm, so it is also destroyed first.
        particle::Geometry geometry(&parm, nullptr);
        EXPECT_EQ(geometry.Mesh(), parm.mesh);
        EXPECT_EQ(geometry.attachment, 1) << "a positive attachment value sets the byte";
    }
    // Same counts as the good mesh, hence the same 104 bytes: only the index 5 among three
    // vertices makes it invalid.
    std::vector<uint64_t> bad = Mesh(3, {{{0, 1, 5}, 65535}}, 0, &size);
    particle::GeometryClientParm missing(load, bad.data(), size);
    EXPECT_EQ(missing.mesh, nullptr) << "an index past the vertices: the mesh counts as missing";
    // A missing mesh does not prevent the client from being built; users of Mesh() must handle
    // null.
    particle::Geometry geometry(&missing, nullptr);
    EXPECT_EQ(geometry.Mesh(), nullptr);
}

} // namespace
