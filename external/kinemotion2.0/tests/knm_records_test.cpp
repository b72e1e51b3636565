/*
 * Checks the data records of the collision and rigid body layers by filling them by hand and
 * comparing what their methods return. The collidable tests run from adding shapes to a bounding
 * box over them, and the box tests then take single shapes through a table of functions indexed by
 * shape type. The mesh tests cover the choice of storage type and the byte encoding of tree boxes,
 * and the cursor test writes a buffer and reads it back. Two tests change global state, the cell
 * size and the box function table, and put it back before later code depends on it. Several death
 * tests match the assertion text, some including its line number.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_collidable_implementation.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_byte_cursor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Shape 0 is stored inline, and shape i above 0 is m_shapeBase[m_shapeIds[i - 1]]. The limit of 3
// therefore counts the inline shape plus two pool slots. No id names pool[1], so a write there
// would reveal an addressing mistake.
TEST(KnmRecordsTest, CollidableShapeSlots) {
    KnmShape pool[3] = {KnmShape::Defaults(), KnmShape::Defaults(), KnmShape::Defaults()};
    KnmCollidable c{};
    c.m_shapeBase = pool;
    c.m_maxShapes = 3;
    c.m_shapeIds[0] = 2;
    c.m_shapeIds[1] = 0;
    KnmShape s = KnmShape::Defaults();
    // The shapes get 10, 11 and 12 in turn: 10 goes inline, 11 to pool[2] and 12 to pool[0].
    for (int i = 0; i < 3; ++i) {
        s.m_userData = 10u + static_cast<uint64_t>(i);
        EXPECT_TRUE(c.AddShapeSilent(s));
    }
    EXPECT_EQ(c.m_firstShape.m_userData, 10u);
    EXPECT_EQ(pool[2].m_userData, 11u) << "shape 1 lives at m_shapeIds[0]";
    EXPECT_EQ(&c.GetShape(2), &pool[0]);
    EXPECT_EQ(&c.GetShape(-3), &c.m_firstShape) << "a negative index is the inline shape";
    KnmShapeCursor cursor(c);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cursor.Next(), &c.GetShape(i)) << i;
    EXPECT_EQ(cursor.Next(), nullptr);
    EXPECT_EQ(KnmShapeCursor(KnmCollidable{}).Next(), nullptr) << "no shapes, not even the inline one";

    s.m_userData = 99;
    EXPECT_FALSE(c.AddShapeSilent(s));
    EXPECT_EQ(c.m_numShapes, 3);
    EXPECT_EQ(pool[1].m_userData, 0u) << "a full collidable is left unchanged";
    // AddShape asserts where AddShapeSilent returns false. The pattern contains the assertion's
    // line number, so moving that line in the implementation means updating this string too. The
    // statement runs in a child process, which leaves c unchanged here.
    EXPECT_DEATH(c.AddShape(s), "knm_collidable_implementation:105 \\(m_numShapes<=m_maxShapes\\)");

    // With a limit of 1 the inline shape is the whole capacity, so no pool or id list has to be
    // set.
    KnmCollidable one{};
    one.m_maxShapes = 1;
    one.AddShape(s);
    EXPECT_EQ(one.GetShapeConst(0).m_userData, 99u);
    EXPECT_DEATH(one.GetShape(1), "knm_collidable_implementation:81 \\(i<m_numShapes\\)");
}

TEST(KnmRecordsTest, CollidableBoundsOverItsShapes) {
    KnmShape pool[2] = {KnmShape::Defaults(), KnmShape::Defaults()};
    KnmCollidable c{};
    c.m_shapeBase = pool;
    c.m_maxShapes = 3;
    c.m_shapeIds[0] = 0;
    c.m_shapeIds[1] = 1;
    // A non-zero preset shows that Finish leaves the centre alone when there are no shapes, rather
    // than writing zero.
    c.m_center = {7, 7, 7};
    c.Finish();
    EXPECT_EQ(c.m_center.x, 7.0f) << "no shapes: unchanged";

    KnmShape s = KnmShape::Defaults();
    s.m_vecData[0] = 1.0f; // a unit sphere
    s.m_offsetPosition = {-5, 0, 0};
    c.AddShape(s);
    KnmShape mesh = KnmShape::Defaults();
    mesh.m_type = kKnmShapeConvexMesh; // no geometry yet: skipped
    c.AddShape(mesh);
    s.m_offsetPosition = {5, 2, 0};
    s.m_type = kKnmShapeCoreSphere;
    c.AddShape(s);
    c.Finish();
    // The first sphere spans -6 to -4 on x and -1 to 1 on y, the second 4 to 6 and 1 to 3. Their
    // union is -6 to 6 and -1 to 3, which gives centre (0, 1) and half extents 6 and 2.
    EXPECT_EQ(c.m_center.x, 0.0f);
    EXPECT_EQ(c.m_center.y, 1.0f);
    EXPECT_EQ(c.m_halfExtent.x, 6.0f);
    EXPECT_EQ(c.m_halfExtent.y, 2.0f);
    EXPECT_EQ(c.m_halfExtent.z, 1.0f);
    EXPECT_EQ(c.m_hasCoreSphere, 1);
}

TEST(KnmRecordsTest, ShapeAccessorsAndCoreSphere) {
    KnmShape s = KnmShape::Defaults();
    s.m_offsetPosition = {1, 2, 3};
    // Quaternions are stored x, y, z, w, so this is a half turn about x. SetCoreSphere must
    // replace it with the identity (0, 0, 0, 1).
    s.m_offsetOrientation[0] = 1.0f;
    s.m_offsetOrientation[3] = 0.0f;
    s.SetCoreSphere(1.0f);
    // A radius of 1 is stored as 0.95, so the value read back is smaller than the argument.
    // GetSphere accepts the core sphere type as well.
    EXPECT_EQ(s.GetSphere(), 0.95f);
    EXPECT_EQ(s.GetCoreSphere(), 0.95f);
    EXPECT_EQ(s.m_offsetOrientation[0], 0.0f);
    EXPECT_EQ(s.m_offsetOrientation[3], 1.0f);
    EXPECT_EQ(s.m_offsetPosition.z, 3.0f) << "the offset position stays";
    EXPECT_DEATH(s.SetCoreSphere(0.0f), "\\(radius>0.0f\\)");
    EXPECT_DEATH(s.GetBox(), "knm_shape_implementation:126 \\(m_type==kKnmShapeBox\\)");
    s.m_type = kKnmShapeConvexMesh;
    // The type now matches, so the call gets past the type check and stops at the missing geometry
    // pointer.
    s.m_vecDataPtr[0] = nullptr;
    EXPECT_DEATH(s.GetConvexMesh(), "knm_shape_implementation:155 \\(m_vecDataPtr\\[0\\]\\)");
}

TEST(KnmRecordsTest, MotionTypesAndState) {
    KnmRigidState st{};
    // A change of motion type wakes the body and restarts its sleep count, but the permission to
    // rest has to survive.
    st.m_flags = kKnmStateFlagSleeping | kKnmStateFlagRestAllowed;
    st.m_sleepCount = 40;
    EXPECT_TRUE(st.IsSleeping());
    st.SetMotionType(kKnmMotionTypeKeyframe);
    EXPECT_FALSE(st.IsSleeping());
    EXPECT_EQ(st.m_sleepCount, 0);
    EXPECT_EQ(st.m_flags, kKnmStateFlagRestAllowed);
    EXPECT_DEATH(st.SetMotionType(5), "knm_rigid_state:135 \\(t<kKnmMotionTypeCount\\)");
    st.SetGroupId(1, -1);
    EXPECT_EQ(st.GetGroupId(1), -1);
    EXPECT_DEATH(st.GetGroupId(2), "knm_rigid_state:275 \\(i<2\\)");

    // A type is an index and a kind is the single bit at that index, so the two conversions must
    // undo each other.
    for (uint8_t t = 0; t < kKnmMotionTypeCount; ++t) {
        EXPECT_EQ(KnmMotionKindFromType(t), 1u << t);
        EXPECT_EQ(KnmMotionTypeFromKind(1u << t), t);
    }
    // No bit, two bits, and single bits beyond the last type all fall back to fixed.
    for (uint32_t kind : {0u, 3u, 32u, 0x80000000u})
        EXPECT_EQ(KnmMotionTypeFromKind(kind), kKnmMotionTypeFixed);

    const uint32_t savedCellSize = knmCellSize;
    knmCellSize = 1000;
    // World position is cell times cell size plus local: 1 * 1000 + 5 = 1005 and -2 * 1000 + 6 =
    // -1994. The 77 takes no part in it.
    st.m_position = {{1, -2, 0, 77}, {5, 6, 7}, 0};
    const KnmFloat3 world = st.GetWorldPosition();
    EXPECT_EQ(world.x, 1005.0f);
    EXPECT_EQ(world.y, -1994.0f);
    // The world point stays put while the local offset absorbs the change: -1994 - (-3 * 1000) =
    // 1006. That exceeds one cell and is not wrapped.
    st.MoveToCell({0, -3, 0, 9});
    EXPECT_EQ(st.m_position.m_local.x, 1005.0f);
    EXPECT_EQ(st.m_position.m_local.y, 1006.0f);
    EXPECT_EQ(st.m_position.m_cell.w, 9) << "the fourth word moves with the cell";
    EXPECT_EQ(st.GetWorldPosition().y, world.y);
    // The EXPECT checks above do not leave the test on failure, so this restore is still reached
    // and later tests see the old cell size.
    knmCellSize = savedCellSize;

    KnmRigidBody body{};
    EXPECT_EQ(body.GetInverseMass(), 0.0f) << "mass 0 takes no acceleration";
    body.m_mass = 4.0f;
    EXPECT_EQ(body.GetInverseMass(), 0.25f);
}

// One shape with its expected box. The data holds half extents for a box, half length then radius
// for a capsule or cylinder along x, and the radius for a sphere; values left out are zero.
struct AabbCase {
    const char* name;
    uint8_t type;
    float data[3];
    KnmFloat3 scale;
    float quat[4];
    KnmFloat3 pos;
    KnmFloat3 wantMin, wantMax;
};

TEST(KnmRecordsTest, ShapeBoxes) {
    // Sine and cosine of 45 degrees, so (0, 0, r2, r2) is a quarter turn about z. It swaps the
    // box's x and y half extents, (1, 2, 3) becoming (2, 1, 3), and around x = 10 that gives 8 to
    // 12.
    const float r2 = 0.70710678f;
    const AabbCase cases[] = {
        {"box turned about z",
         kKnmShapeBox,
         {1, 2, 3},
         {1, 1, 1},
         {0, 0, r2, r2},
         {10, 0, 0},
         {8, -1, -3},
         {12, 1, 3}},
        {"box scaled by x only",
         kKnmShapeBox,
         {1, 2, 3},
         {2, 9, 9},
         {0, 0, 0, 1},
         {0, 0, 0},
         {-2, -4, -6},
         {2, 4, 6}},
        {"capsule along x",
         kKnmShapeCapsule,
         {1, 0.5f},
         {1, 1, 1},
         {0, 0, 0, 1},
         {1, 2, 3},
         {-0.5f, 1.5f, 2.5f},
         {2.5f, 2.5f, 3.5f}},
        {"capsule turned onto y",
         kKnmShapeCapsule,
         {1, 0.5f},
         {1, 1, 1},
         {0, 0, r2, r2},
         {0, 0, 0},
         {-0.5f, -1.5f, -0.5f},
         {0.5f, 1.5f, 0.5f}},
        {"sphere by scale x",
         kKnmShapeSphere,
         {1},
         {2, 5, 5},
         {0, 0, 0, 1},
         {0, 0, 0},
         {-2, -2, -2},
         {2, 2, 2}},
        {"core sphere ignores turn",
         kKnmShapeCoreSphere,
         {1},
         {1, 1, 1},
         {1, 0, 0, 0},
         {0, 1, 0},
         {-1, 0, -1},
         {1, 2, 1}},
        {"cylinder", kKnmShapeCylinder, {2, 1}, {1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-2, -1, -1}, {2, 1, 1}},
    };
    for (const AabbCase& c : cases) {
        SCOPED_TRACE(c.name);
        KnmShape s = KnmShape::Defaults();
        s.m_type = c.type;
        for (int i = 0; i < 3; ++i) s.m_vecData[i] = c.data[i];
        s.m_scale = c.scale;
        for (int i = 0; i < 4; ++i) s.m_offsetOrientation[i] = c.quat[i];
        s.m_offsetPosition = c.pos;
        KnmFloat3 lo{}, hi{};
        knmGetShapeAabb(&s, &lo, &hi);
        EXPECT_NEAR(lo.x, c.wantMin.x, 1e-5f);
        EXPECT_NEAR(lo.y, c.wantMin.y, 1e-5f);
        EXPECT_NEAR(lo.z, c.wantMin.z, 1e-5f);
        EXPECT_NEAR(hi.x, c.wantMax.x, 1e-5f);
        EXPECT_NEAR(hi.y, c.wantMax.y, 1e-5f);
        EXPECT_NEAR(hi.z, c.wantMax.z, 1e-5f);
    }
}

TEST(KnmRecordsTest, MeshBoxesAndEmptySlots) {
    KnmLargeTriMesh mesh{};
    mesh.m_center = {1, 2, 3};
    mesh.m_halfExtent = {1, 1, 2};
    KnmShape s = KnmShape::Defaults();
    s.m_type = kKnmShapeLargeTriMesh;
    // The shape holds a plain pointer to the mesh on this stack frame, so the mesh must outlive
    // its use through the shape.
    s.m_vecDataPtr[0] = &mesh;
    s.m_scale = {-2, 1, 1};
    KnmFloat3 lo{}, hi{};
    knmGetShapeAabb(&s, &lo, &hi);
    // Mirrored on x: centre −2, extent stays positive.
    EXPECT_EQ(lo.x, -4.0f);
    EXPECT_EQ(hi.x, 0.0f);
    EXPECT_EQ(lo.z, 1.0f);
    EXPECT_EQ(hi.z, 5.0f);

    KnmConvexMesh hull{};
    hull.m_halfExtent = {1, 2, 3};
    s.m_type = kKnmShapeConvexMesh;
    s.m_vecDataPtr[0] = &hull;
    // A negative scale must enter the extent by its absolute value, or the minimum and maximum
    // would trade places.
    s.m_scale = {1, 1, -1};
    knmGetShapeAabb(&s, &lo, &hi);
    EXPECT_EQ(lo.z, -3.0f);
    EXPECT_EQ(hi.z, 3.0f);

    // Slots without a box keep the caller's empty preset.
    for (uint8_t type : {8, 11}) {
        s.m_type = type;
        // This preset is inside out, so merging it with a real box by minimum and maximum leaves
        // that box as it was.
        KnmFloat3 emptyMin = {1e38f, 1e38f, 1e38f}, emptyMax = {-1e38f, -1e38f, -1e38f};
        knmGetShapeAabb(&s, &emptyMin, &emptyMax);
        EXPECT_EQ(emptyMin.x, 1e38f);
        EXPECT_EQ(emptyMax.z, -1e38f);
    }
    // Slot 16 is the last one that can be set, and 17 is refused with an error code instead of an
    // assertion.
    EXPECT_EQ(knmSetShapeAabbFunc(17, knmGetNoAabb), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(knmSetShapeAabbFunc(16, knmGetBoxAabb), KNM_OK);
    EXPECT_EQ(knmShapeAabbTable[16], &knmGetBoxAabb);
    // The table is global, and the loop below needs slot 16 to be empty again.
    knmShapeAabbTable[16] = nullptr;

    // An empty slot or a type past the table stops instead of calling through it.
    for (uint8_t type : {12, 16, 17, 255}) {
        s.m_type = type;
        EXPECT_DEATH(knmGetShapeAabb(&s, &lo, &hi),
                     "knm_shape_aabb:[0-9]+ \\(knmShapeAabbTable\\[m_type\\]!=nullptr\\)")
            << int(type);
    }
}

TEST(KnmMeshRecordsTest, StorageTypeFromCreationFlags) {
    const struct {
        uint32_t flags, type;
    } cases[] = {
        {0x0, kKnmMeshTypeFloat},
        {kKnmMeshFlagQuantize, kKnmMeshTypeQuantized},
        {kKnmMeshFlagIslandBvh, kKnmMeshTypeBvhFloat},
        {kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize, kKnmMeshTypeBvhQuantized},
        {kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagCompact, kKnmMeshTypeCompressed},
        // The compact flag alone or with only one of the other two changes nothing.
        {kKnmMeshFlagCompact, kKnmMeshTypeFloat},
        {kKnmMeshFlagCompact | kKnmMeshFlagQuantize, kKnmMeshTypeQuantized},
        {kKnmMeshFlagCompact | kKnmMeshFlagIslandBvh, kKnmMeshTypeBvhFloat},
        // Index width, winding, degenerate removal, edge angles and reports do not choose it.
        {0x1FF, kKnmMeshTypeCompressed},
        {0x9F, kKnmMeshTypeFloat},
    };
    // The type depends on the island tree and quantize bits, and compact matters when both are
    // set. 0x9F gives plain float, so neither of those two bits is in it.
    for (const auto& c : cases) EXPECT_EQ(KnmMeshTypeFromFlags(c.flags), c.type) << std::hex << c.flags;
}

TEST(KnmByteCursorTest, LittleEndianWithoutPadding) {
    uint8_t buf[32] = {};
    uint8_t* p = buf;
    // The write functions receive just the position and advance it, so the caller must provide
    // enough room. These calls use 23 of the 32 bytes.
    knmWriteU16(&p, 0xA1B2);
    knmWriteU32(&p, 0x01020304);
    knmWriteU8(&p, 0xEE);
    knmWriteFloat(&p, -0.0f);
    const uint32_t nanBits = 0x7FC01234;
    knmWriteFloat(&p, std::bit_cast<float>(nanBits));
    knmWriteU64(&p, 0x1122334455667788ull);
    EXPECT_EQ(p - buf, 2 + 4 + 1 + 4 + 4 + 8);
    const uint8_t head[7] = {0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01, 0xEE};
    EXPECT_EQ(0, std::memcmp(buf, head, 7));

    KnmReadCursor c = KnmReadCursor_Make(buf, static_cast<size_t>(p - buf));
    uint16_t a;
    // The two floats are read back as integers because a float comparison treats -0 and 0 as equal
    // and a NaN as unequal to itself.
    uint32_t b, negZero, nan;
    uint8_t e;
    uint64_t d;
    knmReadU16(&c, &a);
    knmReadU32(&c, &b);
    knmReadU8(&c, &e);
    knmReadU32(&c, &negZero);
    knmReadU32(&c, &nan);
    knmReadU64(&c, &d);
    // Failure is sticky, so one check after the last read covers the whole sequence.
    EXPECT_FALSE(c.m_failed);
    EXPECT_EQ(a, 0xA1B2);
    EXPECT_EQ(b, 0x01020304u);
    EXPECT_EQ(negZero, 0x80000000u);
    EXPECT_EQ(nan, nanBits);
    EXPECT_EQ(d, 0x1122334455667788ull);

    // Past the end: nothing moves, zeros come back, the failure sticks.
    knmReadU8(&c, &e);
    EXPECT_TRUE(c.m_failed);
    // The variable held 0xEE before, so the failing read itself wrote the zero.
    EXPECT_EQ(e, 0);
    // Four bytes do not fit in three. The single byte read afterwards would fit, yet it must fail
    // too because the cursor has already failed.
    KnmReadCursor shortOne = KnmReadCursor_Make(buf, 3);
    knmReadU32(&shortOne, &b);
    knmReadU8(&shortOne, &e);
    EXPECT_TRUE(shortOne.m_failed);
    EXPECT_EQ(shortOne.m_p, buf) << "a failed cursor stays put";
    EXPECT_EQ(e, 0);
}

} // namespace

namespace {

// Child boxes against a parent: island-tree bytes as the rule gives them, facet-tree bytes one
// lower except 0, and every decoded box holding its exact box.
TEST(KnmMeshRecordsTest, TreeNodeBoxes) {
    // Bytes 0 to 2 measure the low corner up from the parent's minimum, and bytes 3 to 5 the high
    // corner down from its maximum, in 255ths of the parent's size, rounded down. In the second
    // case x gives 1 / 10 * 255 = 25.5, so 25, and (10 - 2.5) / 10 * 255 = 191.25, so 191. The
    // flat z axis has no size to divide by and gets 0.
    const KnmFloat3 pmin = {0, -2, 10}, pmax = {10, 2, 10}; // flat on z
    struct Case {
        KnmFloat3 lo, hi;
        uint8_t island[6];
    } const cases[] = {
        {{0, -2, 10}, {10, 2, 10}, {0, 0, 0, 0, 0, 0}},
        {{1, -1, 10}, {2.5f, 0, 10}, {25, 63, 0, 191, 127, 0}},
        {{9.99f, 1.99f, 10}, {10, 2, 10}, {254, 254, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t island[6], facet[6];
        KnmQuantizeTreeNodeBox(pmin, pmax, c.lo, c.hi, false, island);
        KnmQuantizeTreeNodeBox(pmin, pmax, c.lo, c.hi, true, facet);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(island[k], c.island[k]) << k;
            // One step lower moves each face outwards and so widens the box. A byte of 0 already
            // lies on the parent's face and would wrap to 255.
            EXPECT_EQ(facet[k], c.island[k] == 0 ? 0 : c.island[k] - 1) << k;
        }
        for (const uint8_t* box : {island, facet}) {
            KnmFloat3 lo, hi;
            KnmDecodeTreeNodeBox(pmin, pmax, box, &lo, &hi);
            // Rounding down may enlarge the decoded box but must not cut into the exact one, apart
            // from the small tolerance.
            EXPECT_LE(lo.x, c.lo.x + KDX_KNM_MESH_CREATE_EPSILON);
            EXPECT_LE(lo.y, c.lo.y + KDX_KNM_MESH_CREATE_EPSILON);
            EXPECT_GE(hi.x, c.hi.x - KDX_KNM_MESH_CREATE_EPSILON);
            EXPECT_GE(hi.y, c.hi.y - KDX_KNM_MESH_CREATE_EPSILON);
            EXPECT_EQ(lo.z, 10.0f);
        }
    }
}

} // namespace
