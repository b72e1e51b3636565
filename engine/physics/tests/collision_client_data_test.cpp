// Building the collision description from resource records: shapes, surfaces, damage spheres,
// mesh blocks and their padding, and the refusal of every kind of bad record.
#include "engine/physics/collision_client_data.h"
#include "engine/physics/tests/collision_record_writer.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;
using physicstest::ShapeSpec;
using physicstest::Sphere;
using physicstest::WriteCollisionRecord;

// Takes over the mesh it is given: its buffers are released here, so a caller passes a temporary
// from a fixture and keeps nothing of it. Failures are EXPECTs because gtest's fatal assertions
// need a void function.
std::vector<uint8_t> Blob(KnmConvexMesh mesh) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KnmWriteConvexMesh(&mesh, &blob, &size), KNM_OK);
    std::vector<uint8_t> out(blob, blob + size);
    Knm_AlignedFree(blob);
    KnmReleaseConvexMesh(&mesh);
    return out;
}

std::vector<uint8_t> Blob(KnmLargeTriMesh mesh) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KnmWriteLargeTriMesh(&mesh, &blob, &size), KNM_OK);
    std::vector<uint8_t> out(blob, blob + size);
    Knm_AlignedFree(blob);
    KnmReleaseLargeTriMesh(&mesh);
    return out;
}

ShapeSpec Mesh(uint8_t type, std::vector<uint8_t> blob, uint16_t surface = 0) {
    ShapeSpec s;
    s.type = type;
    s.blob = std::move(blob);
    s.surface = surface;
    return s;
}

// One shape of every type, the meshes between primitives so a wrong cursor shows in the next.
RecordSpec EveryType() {
    RecordSpec spec;
    // With this flag the loaded rigidBodyId is the node number, 7; the single-shape test below
    // leaves it unset and gets -1.
    spec.flags = 1;
    spec.node = 7;
    // One surface record for each entry, so indices 0 to 2 are valid and 3 is the first one a
    // shape may not name.
    spec.groundTypes = {0, 0x100, 0x200};
    ShapeSpec capsule{2, {0.5f, 2.0f}};
    ShapeSpec cylinder{3, {0.25f, 1.5f}};
    ShapeSpec core{6, {2.0f}};
    core.surface = 2;
    // A real rotation, of unit length as 0.36 + 0.64 = 1, so the test can see that the loader puts
    // the identity in its place while keeping the position.
    core.orientation[0] = 0.6f;
    core.orientation[3] = 0.8f;
    core.position[1] = 3.0f;
    // A one-triangle hull's blob is 78 bytes and the quad's float mesh 255: both need padding.
    spec.shapes = {Sphere(1.0f, 1),
                   Mesh(4, Blob(knm_fixtures::Hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, false))),
                   Box(1.0f, 2.0f, 3.0f),
                   Mesh(5, Blob(knm_fixtures::Build(knm_fixtures::Quad(), kKnmMeshTypeFloat))),
                   capsule,
                   cylinder,
                   core,
                   Mesh(4, Blob(knm_fixtures::Cube()))};
    return spec;
}

TEST(CollisionClientData, BuildsEveryShapeType) {
    const RecordSpec spec = EveryType();
    // These two check the test's own premise: remainders 2 and 3 mean 2 and 1 bytes of padding up
    // to the next 4-byte boundary. With sizes that divide by 4 a padding mistake would go unseen.
    ASSERT_EQ(spec.shapes[1].blob.size() % 4, 2u);
    ASSERT_EQ(spec.shapes[3].blob.size() % 4, 3u);
    const std::vector<uint8_t> bytes = WriteCollisionRecord(spec);
    CollisionClientData d;
    ASSERT_EQ(CollisionClientData::Load(&d, bytes.data(), bytes.size()), &d);
    EXPECT_EQ(d.typeWord, kCollisionClientDataHeader);
    EXPECT_EQ(d.rigidBodyId, 7);
    EXPECT_EQ(d.nodeIndex, 7);
    EXPECT_EQ(d.surfaceCount, 3);
    EXPECT_EQ(d.surfaceStride, 40);
    ASSERT_EQ(d.GetShapeCount(), 8u);

    EXPECT_EQ(d.GetSphereRadius(0), 1.0f);
    EXPECT_EQ(d.GetBox(2).y, 2.0f);
    EXPECT_EQ(d.Shape(4).m_vecData[0], 2.0f); // half length first in the shape
    EXPECT_EQ(d.GetCapsule(4).x, 0.5f);
    EXPECT_EQ(d.GetCapsule(4).y, 2.0f);
    EXPECT_EQ(d.GetCylinder(5).x, 0.25f);
    EXPECT_EQ(d.Shape(5).m_vecData[2], 0.0f);
    EXPECT_FLOAT_EQ(d.GetSphereRadius(6), 2.0f * kCoreSphereShrink);
    EXPECT_EQ(d.Shape(6).m_offsetOrientation[0], 0.0f);
    EXPECT_EQ(d.Shape(6).m_offsetOrientation[3], 1.0f);
    EXPECT_EQ(d.Shape(6).m_offsetPosition.y, 3.0f);
    EXPECT_EQ(d.collidable->m_hasCoreSphere, 1);
    EXPECT_EQ(d.Shape(3).GetLargeTriMesh()->m_numIslands, 1);
    EXPECT_EQ(d.Shape(7).GetConvexMesh()->m_numVerts, 8);
    // Expected class by shape index. The numbering differs from the record types: the capsule is
    // type 2 but class 3, the cylinder type 3 but class 2, and the core sphere counts as a sphere,
    // 0.
    const uint32_t classes[] = {0, 4, 1, 4, 3, 2, 0, 4};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(d.GetShapeClass(i), classes[i]) << i;

    // Meshes with per-triangle data (the cube, every large mesh) name surfaces per contact.
    EXPECT_NE(d.GetShapeSurface(1), nullptr);
    EXPECT_EQ(d.GetShapeSurface(3), nullptr);
    EXPECT_EQ(d.GetShapeSurface(7), nullptr);
    EXPECT_EQ(d.GetShapeSurface(0), d.surfaces + 40);
    // The second argument picks the surface record here: 2 × 40 bytes is offset 80, and 3 is past
    // the last record, which gives null rather than a pointer beyond the array.
    EXPECT_EQ(d.GetContactSurface(7, 2, true), d.surfaces + 80);
    EXPECT_EQ(d.GetContactSurface(7, 3, true), nullptr);

    // The damage spheres (deal 0x100 on record 1, take 0x200 on record 2) are phantoms.
    ASSERT_EQ(d.damageShapeCount, 2);
    EXPECT_EQ(d.damageShapes[0], 0);
    EXPECT_EQ(d.damageShapes[1], 6);
    EXPECT_EQ(d.GetCategory(), kCollisionPhantomCategory);
    EXPECT_EQ(d.Shape(2).m_categoryBits, 0x2u);
    // The marking works on the collidable handed to it, here a copy whose first shape was set back
    // to an ordinary category.
    KnmCollidable copy = *d.collidable;
    copy.m_firstShape.m_categoryBits = 0x2;
    d.MarkDamageShapesPhantom(&copy);
    EXPECT_EQ(copy.m_firstShape.m_categoryBits, kCollisionPhantomCategory);
    d.Release();
    EXPECT_EQ(d.collidable, nullptr);
}

TEST(CollisionClientData, SingleShapeAndOtherWorlds) {
    RecordSpec spec;
    spec.shapes = {Box(1, 1, 1)};
    std::vector<uint8_t> bytes = WriteCollisionRecord(spec);
    CollisionClientData d;
    ASSERT_NE(CollisionClientData::Load(&d, bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(d.collidable->m_shapeBase, nullptr);
    EXPECT_EQ(d.rigidBodyId, -1);
    EXPECT_EQ(d.GetSize().x, 2.0f);
    d.Release();

    // Sound-region shapes never list damage spheres, whatever their records hold.
    spec.world = 1;
    spec.stride = 108;
    // 0x301 has both the deal and the take bit, so in world 0 these spheres would be listed.
    spec.groundTypes = {0x301};
    spec.shapes = {Sphere(1), Sphere(2)};
    bytes = WriteCollisionRecord(spec);
    ASSERT_NE(CollisionClientData::Load(&d, bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(d.damageShapeCount, 0);
    EXPECT_EQ(d.damageShapes, nullptr);
    // m_shapeBase starts at the second shape, of radius 2; the first is held in the collidable
    // itself.
    EXPECT_EQ(d.collidable->m_shapeBase[0].m_vecData[0], 2.0f);
    d.Release();
}

TEST(CollisionClientData, RefusesBadRecords) {
    struct Case {
        const char* name;
        // Edits the valid spec before it is written. shapeCount, surfaceCount and blobBytes are
        // set apart from the data they describe, so the record can claim more or less than it
        // holds.
        std::function<void(RecordSpec&)> change;
        // Shortens the finished bytes, for damage that lies in the length: 147 is one byte under
        // the 148-byte header, and 148 + 40 × 7 = 428 has room for seven of the eight shape
        // records.
        std::function<void(std::vector<uint8_t>&)> cut;
    };
    const auto none = [](std::vector<uint8_t>&) {};
    const Case cases[] = {
        {"no shapes", [](RecordSpec& s) { s.shapeCount = 0; }, none},
        {"65 shapes", [](RecordSpec& s) { s.shapeCount = 65; }, none},
        {"world 8", [](RecordSpec& s) { s.world = 8; }, none},
        {"surface index past the records", [](RecordSpec& s) { s.shapes[2].surface = 3; }, none},
        {"no surface records", [](RecordSpec& s) { s.surfaceCount = 0; }, none},
        {"world 0 stride 39", [](RecordSpec& s) { s.stride = 39; }, none},
        {"world 1 stride 100",
         [](RecordSpec& s) {
             // World and stride change together, since the smallest stride depends on the world:
             // 40 passes in world 0, while world 1 refuses 100 and takes 108.
             s.world = 1;
             s.stride = 100;
         },
         none},
        {"world 4 stride 7",
         [](RecordSpec& s) {
             s.world = 4;
             s.stride = 7;
         },
         none},
        {"surface records past the end", [](RecordSpec& s) { s.surfaceCount = 400; }, none},
        {"header cut", [](RecordSpec&) {}, [](std::vector<uint8_t>& b) { b.resize(147); }},
        {"shape records cut", [](RecordSpec&) {}, [](std::vector<uint8_t>& b) { b.resize(148 + 40 * 7); }},
        {"last block cut", [](RecordSpec&) {}, [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"mesh byte count past the end", [](RecordSpec& s) { s.blobBytes = 1 << 20; }, none},
        {"mesh byte count short", [](RecordSpec& s) { s.blobBytes = 100; }, none},
        {"mesh blob corrupt", [](RecordSpec& s) { s.shapes[7].blob[3] = 'X'; }, none},
        {"core radius 0", [](RecordSpec& s) { s.shapes[6].geometry = {0.0f}; }, none},
        {"core radius -1", [](RecordSpec& s) { s.shapes[6].geometry = {-1.0f}; }, none},
        {"type 7", [](RecordSpec& s) { s.shapes[0].type = 7; }, none},
        {"type 9", [](RecordSpec& s) { s.shapes[0].type = 9; }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh valid spec for each case, so the one change made to it is the reason for the
        // refusal.
        RecordSpec spec = EveryType();
        c.change(spec);
        std::vector<uint8_t> bytes = WriteCollisionRecord(spec);
        c.cut(bytes);
        CollisionClientData d;
        // A refused record leaves nothing allocated (the leak check sees it) and nothing behind.
        EXPECT_EQ(CollisionClientData::Load(&d, bytes.data(), bytes.size()), nullptr);
        // Load itself has to undo a half-built description: the test calls no Release after a
        // refusal.
        EXPECT_EQ(d.collidable, nullptr);
        EXPECT_EQ(d.surfaces, nullptr);
        EXPECT_EQ(d.shapeSurface, nullptr);
        EXPECT_EQ(d.damageShapes, nullptr);
    }
}

} // namespace
