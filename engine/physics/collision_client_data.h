// CollisionClientData: a collision resource record of a package turned into a ready library
// collidable (shapes in the node frame), a copy of the per-shape surface records and the world
// and rigid body the shapes belong to. Built once per client parameter record, read-only after.
//
// Resource record (little-endian): world u8 @12, shape count n u8 @13 (1..64), surface count c
// u16 @14, node index d u16 @16, surface stride s u8 @18, flags u8 @19 (bit 0: the collidable of
// rigid body d); 40-byte shape records @148; c surface records of s bytes; geometry blocks in
// shape order from the next multiple of 4.
#pragma once

#include "core/math/mat44.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_collidable_implementation.h"
#include "framework/server/svr_client.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kCollisionClientDataHeader = 0x10000004; // server 4's client-parameter header
constexpr uint32_t kCollisionRecordShapesOffset = 148;
constexpr uint32_t kCollisionShapeRecordBytes = 40;
constexpr uint32_t kCollisionMaxShapes = 64;
constexpr uint32_t kCollisionMaxWorld = 7;
constexpr uint32_t kCollisionDamageGroundMask = 0x301; // take damage, deal damage, temporary
constexpr uint32_t kCollisionPhantomCategory = 0x100;
constexpr uint32_t kCollisionTriggerCategory = 0x8000;
constexpr float kCoreSphereShrink = 0.95f;

/// Bytes of a surface record that the readers of world `world` look at: the attributes of world
/// 0, the attribute view (up to the output range) of worlds 1, 2, 3 and 5, the flag word else.
uint32_t CollisionMinSurfaceStride(uint32_t world);

/// The client parameters of the collision server: the parm header (word 0x10000004, the
/// framework's words zero at build), then the description.
struct CollisionClientData : svrClientParm {
    KnmCollidable* collidable;
    uint8_t* surfaces;      // surfaceCount × surfaceStride bytes
    uint16_t* shapeSurface; // surface record index of each shape
    uint8_t* damageShapes;  // shape indexes of the damage spheres, or null
    uint32_t worldIndex;
    int16_t rigidBodyId; // -1 unless bound to a rigid body
    int16_t nodeIndex;
    uint16_t surfaceCount;
    uint8_t surfaceStride;
    uint8_t damageShapeCount;

    /// Builds `record` from the resource bytes, memory from the calling thread's current heap.
    /// Bad records (counts, indices or blocks outside `size`, a surface stride short of what the
    /// world reads, a mesh blob the reader refuses, a core radius not above 0, a shape type above
    /// 6) are logged and refused: null, nothing left allocated, `record` cleared.
    static CollisionClientData* Load(CollisionClientData* record, const uint8_t* bytes, size_t size);
    /// Frees everything Load allocated, the mesh objects included. A cleared record is a no-op.
    void Release();

    /// Null for a large mesh and for a convex mesh with per-triangle user data (their contacts
    /// name their record by sub-index).
    const uint8_t* GetShapeSurface(uint32_t shape) const;
    /// With `useSubIndex`, record `sub` (null past the records); otherwise GetShapeSurface.
    const uint8_t* GetContactSurface(uint32_t shape, uint32_t sub, bool useSubIndex) const;
    /// Rotation rows from the shape's offset quaternion, translation row its offset position.
    Mat44* GetShapeLocalMatrix(Mat44* out, uint32_t shape) const;
    /// 0 sphere or core sphere, 1 box, 2 cylinder, 3 capsule, 4 any other.
    uint32_t GetShapeClass(uint32_t shape) const;
    uint32_t GetShapeCount() const { return collidable->m_numShapes; }
    /// Twice the collidable's half extent.
    KnmFloat3 GetSize() const;
    /// (radius, half length).
    KnmVec2 GetCapsule(uint32_t shape) const;
    KnmVec2 GetCylinder(uint32_t shape) const;
    KnmFloat3 GetBox(uint32_t shape) const;
    float GetSphereRadius(uint32_t shape) const;
    uint32_t GetShapeCollidesWith(uint32_t shape) const;
    /// Category bits of shape 0.
    uint32_t GetCategory() const;
    /// The damage shapes of `target` (a copy of this collidable) become phantoms.
    void MarkDamageShapesPhantom(KnmCollidable* target) const;

    const KnmShape& Shape(uint32_t i) const { return collidable->GetShapeConst(static_cast<int>(i)); }
};
