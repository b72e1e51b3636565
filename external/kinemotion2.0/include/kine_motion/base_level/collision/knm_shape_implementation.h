// KnmShape: one primitive or mesh reference with its offset in the owning object's frame, its
// typed accessors, and the per-type bounding-box table. Plain data, copied by value into and out
// of the world's pools; the accessors check the shape type and stop on a caller's error.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cstddef>
#include <cstdint>

struct KnmConvexMesh;
struct KnmLargeTriMesh;
struct KnmLargeCompound;

enum : uint8_t {
    kKnmShapeSphere = 0,
    kKnmShapeBox = 1,
    kKnmShapeCapsule = 2, // half length, radius; the segment runs along local x
    kKnmShapeCylinder = 3,
    kKnmShapeConvexMesh = 4,
    kKnmShapeLargeTriMesh = 5,
    kKnmShapeCoreSphere = 6,
    kKnmShapeLargeCompound = 7,
};

#define KNM_SHAPE_PATH KNM_PATH_INCLUDE "base_level/collision/knm_shape_implementation"

// The two bit words are also called "contact filter self/target".
struct KnmShape {
    union {
        float m_vecData[4];    // sphere radius; box half extents; capsule/cylinder half length, radius
        void* m_vecDataPtr[2]; // mesh or compound reference in word 0, word 1 zero
    };
    uint8_t m_type;
    uint8_t m_pad0[3];
    KnmFloat3 m_scale; // meshes per axis; primitives use x as a uniform factor
    KnmFloat3 m_offsetPosition;
    // Four floats, not the 16-byte register quaternion: keeps the record at 80 bytes and
    // alignment 8, so the collidable's inline shape stays at offset 168.
    float m_offsetOrientation[4];
    uint32_t m_categoryBits;
    uint32_t m_collidesWithBits;
    uint32_t m_pad1;
    uint64_t m_userData;

    /// A sphere of radius 1 at the origin: unit scale, identity orientation, all filter bits.
    static KnmShape Defaults() {
        KnmShape s{};
        s.m_scale = {1.0f, 1.0f, 1.0f};
        s.m_offsetOrientation[3] = 1.0f;
        s.m_categoryBits = 0xFFFFFFFFu;
        s.m_collidesWithBits = 0xFFFFFFFFu;
        return s;
    }

    KnmFloat3 GetBox() const {
        KNM_ASSERT_AT(m_type == kKnmShapeBox, KNM_SHAPE_PATH, 126, "m_type==kKnmShapeBox");
        return {m_vecData[0], m_vecData[1], m_vecData[2]};
    }
    /// (half length, radius).
    KnmVec2 GetCapsule() const {
        KNM_ASSERT_AT(m_type == kKnmShapeCapsule, KNM_SHAPE_PATH, 133, "m_type==kKnmShapeCapsule");
        return {m_vecData[0], m_vecData[1]};
    }
    KnmVec2 GetCylinder() const {
        KNM_ASSERT_AT(m_type == kKnmShapeCylinder, KNM_SHAPE_PATH, 140, "m_type==kKnmShapeCylinder");
        return {m_vecData[0], m_vecData[1]};
    }
    float GetSphere() const {
        KNM_ASSERT_AT(m_type == kKnmShapeSphere || m_type == kKnmShapeCoreSphere, KNM_SHAPE_PATH, 147,
                      "m_type==kKnmShapeSphere||m_type==kKnmShapeCoreSphere");
        return m_vecData[0];
    }
    const KnmConvexMesh* GetConvexMesh() const {
        KNM_ASSERT_AT(m_type == kKnmShapeConvexMesh, KNM_SHAPE_PATH, 154, "m_type==kKnmShapeConvexMesh");
        KNM_ASSERT_AT(m_vecDataPtr[0] != nullptr, KNM_SHAPE_PATH, 155, "m_vecDataPtr[0]");
        return static_cast<const KnmConvexMesh*>(m_vecDataPtr[0]);
    }
    const KnmLargeTriMesh* GetLargeTriMesh() const {
        KNM_ASSERT_AT(m_type == kKnmShapeLargeTriMesh, KNM_SHAPE_PATH, 162, "m_type==kKnmShapeLargeTriMesh");
        KNM_ASSERT_AT(m_vecDataPtr[0] != nullptr, KNM_SHAPE_PATH, 163, "m_vecDataPtr[0]");
        return static_cast<const KnmLargeTriMesh*>(m_vecDataPtr[0]);
    }
    const KnmLargeCompound* GetLargeCompound() const {
        KNM_ASSERT_AT(m_type == kKnmShapeLargeCompound, KNM_SHAPE_PATH, 170,
                      "m_type==kKnmShapeLargeCompound");
        KNM_ASSERT_AT(m_vecDataPtr[0] != nullptr, KNM_SHAPE_PATH, 171, "m_vecDataPtr[0]");
        return static_cast<const KnmLargeCompound*>(m_vecDataPtr[0]);
    }
    float GetCoreSphere() const {
        KNM_ASSERT_AT(m_type == kKnmShapeCoreSphere, KNM_SHAPE_PATH, 178, "m_type==kKnmShapeCoreSphere");
        return m_vecData[0];
    }

    /// Turns the shape into a core sphere of 0.95 × radius; the offset orientation becomes the
    /// identity, the offset position stays.
    void SetCoreSphere(float radius) {
        KNM_ASSERT_AT(radius > 0.0f, KNM_SHAPE_PATH, 190, "radius>0.0f");
        m_type = kKnmShapeCoreSphere;
        m_vecData[0] = radius * 0.95f;
        m_offsetOrientation[0] = m_offsetOrientation[1] = m_offsetOrientation[2] = 0.0f;
        m_offsetOrientation[3] = 1.0f;
    }

    KnmQuat GetOffsetOrientation() const { return {_mm_loadu_ps(m_offsetOrientation)}; }
    KnmTransform3 GetOffsetTransform() const {
        return KnmTransform3_FromQuat(GetOffsetOrientation(), KnmVector3_Load(m_offsetPosition));
    }
    /// The offset transform with rotation column j times scale j: the shape in its owner's frame.
    KnmTransform3 GetScaledOffsetTransform() const {
        KnmTransform3 t = GetOffsetTransform();
        t.col[0] = _mm_mul_ps(t.col[0], _mm_set1_ps(m_scale.x));
        t.col[1] = _mm_mul_ps(t.col[1], _mm_set1_ps(m_scale.y));
        t.col[2] = _mm_mul_ps(t.col[2], _mm_set1_ps(m_scale.z));
        return t;
    }
};
static_assert(sizeof(KnmShape) == 80 && alignof(KnmShape) <= 8 && offsetof(KnmShape, m_type) == 16 &&
              offsetof(KnmShape, m_scale) == 20 && offsetof(KnmShape, m_offsetPosition) == 32 &&
              offsetof(KnmShape, m_offsetOrientation) == 44 && offsetof(KnmShape, m_categoryBits) == 60 &&
              offsetof(KnmShape, m_collidesWithBits) == 64 && offsetof(KnmShape, m_userData) == 72);

// The box of a shape in its collidable's frame (offset, orientation and scale applied).
using KnmShapeAabbFn = void (*)(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);

constexpr uint32_t kKnmShapeAabbSlots = 17;
/// Slots 0-7 by shape type, 8-11 `knmGetNoAabb`, 12-16 empty until set.
extern KnmShapeAabbFn knmShapeAabbTable[kKnmShapeAabbSlots];

/// KNM_ERR_OUT_OF_RANGE when type > 16, the table unchanged.
KnmStatus knmSetShapeAabbFunc(uint8_t type, KnmShapeAabbFn fn);
/// Callers preset an empty box (min +1e38, max −1e38) so a type without a box leaves a defined
/// result; the slot of the shape's type must hold a routine, else the library's assertion stops.
void knmGetShapeAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);

void knmGetSphereAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
void knmGetBoxAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
void knmGetCapsuleAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
void knmGetCylinderAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
void knmGetConvexMeshAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
void knmGetLargeTriMeshAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
/// The root node's box turned and moved by the offset, unscaled; an empty compound gives the
/// zero-size box at the offset position.
void knmGetLargeCompoundAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
/// Writes nothing.
void knmGetNoAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax);
