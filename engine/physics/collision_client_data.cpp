/*
 * Turns a packed resource record of bytes into a CollisionClientData: surface records, one
 * collidable with up to 64 shapes, and their meshes, then answers lookups on the result. Load
 * checks the header before it allocates, LoadShapes walks the fixed-size shape records in step
 * with a cursor over the variable geometry blocks, and ReadMesh takes the mesh blobs from that
 * same cursor. A failure at any step goes through Refuse, which releases whatever the record holds
 * so far, so each block must hang on the record or be freed by hand first. The getters check no
 * shape index and need a loaded record.
 */
#include "engine/physics/collision_client_data.h"

#include "engine/physics/kinemotionutils.h"

#include "core/math/mat44_build.h"
#include "core/system/debug_output.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"

#include <cstring>
#include <new>

namespace {

// Copies instead of casting, so the offset needs no alignment. The caller has to have checked that
// the bytes are there.
template <class T> T ReadAt(const uint8_t* bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

// 13 becomes 16, while 16 stays 16.
size_t RoundUp4(size_t v) {
    return (v + 3) & ~size_t{3};
}

template <class T> T* AllocZeroed(size_t bytes, size_t alignment) {
    void* p = physics::KnmAllocate(bytes, alignment);
    if (p != nullptr) std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

// Logs, empties the record and returns false so that a caller can refuse in one statement. `value`
// is taken by copy, so it may come from a shape that Release is about to free. After this call
// nothing may use the record's blocks.
bool Refuse(CollisionClientData* record, const char* why, uint32_t value) {
    tb::DebugPrintf("collision: resource record refused: %s (%u)\n", why, value);
    record->Release();
    return false;
}

// Reads the mesh blob of shape `shape` (type 4 or 5) at `at`; the cursor moves past its padding.
bool ReadMesh(CollisionClientData* record, KnmShape* shape, const uint8_t* bytes, size_t size, size_t* at) {
    // The rounding of the cursor can carry it up to 3 bytes past the end of the record, so it is
    // compared first; otherwise the unsigned subtraction would wrap to a huge remainder.
    if (size < *at || size - *at < 4) return Refuse(record, "mesh byte count past the end", shape->m_type);
    const uint32_t m = ReadAt<uint32_t>(bytes, *at);
    // Compared with what is left, not by adding to the cursor. With 100 bytes and the cursor at
    // 40, 56 bytes follow the count, so a blob of 57 is refused.
    if (m > size - *at - 4) return Refuse(record, "mesh blob past the end", m);
    const uint8_t* blob = bytes + *at + 4;
    *at = RoundUp4(*at + 4 + m);
    KnmStatus status;
    if (shape->m_type == kKnmShapeConvexMesh) {
        auto* mesh = AllocZeroed<KnmConvexMesh>(sizeof(KnmConvexMesh), 16);
        if (mesh == nullptr) return Refuse(record, "out of memory for a convex mesh", m);
        status = KnmReadConvexMesh(mesh, blob, m);
        if (status != KNM_OK) {
            // The mesh is not on the shape yet, so the Release inside Refuse would not find it.
            physics::KnmFree(mesh);
            return Refuse(record, "convex mesh blob refused", status);
        }
        // From here the record owns the mesh, and Release frees it.
        shape->m_vecDataPtr[0] = mesh;
    } else {
        auto* mesh = AllocZeroed<KnmLargeTriMesh>(sizeof(KnmLargeTriMesh), 16);
        if (mesh == nullptr) return Refuse(record, "out of memory for a large mesh", m);
        status = KnmReadLargeTriMesh(mesh, blob, m);
        if (status != KNM_OK) {
            physics::KnmFree(mesh);
            return Refuse(record, "large mesh blob refused", status);
        }
        shape->m_vecDataPtr[0] = mesh;
    }
    shape->m_vecDataPtr[1] = nullptr;
    shape->m_scale = {1.0f, 1.0f, 1.0f};
    return true;
}

// Frees the mesh a shape owns (the record's shapes are cleared before their blocks are read, so
// an unread shape holds no reference).
void ReleaseMesh(KnmShape* shape) {
    // The type decides whether the pointer counts as a mesh. The library's release comes before
    // the free because it still needs the mesh structure.
    if (shape->m_type == kKnmShapeConvexMesh && shape->m_vecDataPtr[0] != nullptr) {
        auto* mesh = static_cast<KnmConvexMesh*>(shape->m_vecDataPtr[0]);
        KnmReleaseConvexMesh(mesh);
        physics::KnmFree(mesh);
    } else if (shape->m_type == kKnmShapeLargeTriMesh && shape->m_vecDataPtr[0] != nullptr) {
        auto* mesh = static_cast<KnmLargeTriMesh*>(shape->m_vecDataPtr[0]);
        KnmReleaseLargeTriMesh(mesh);
        physics::KnmFree(mesh);
    }
    shape->m_vecDataPtr[0] = nullptr;
}

// Fills the collidable in record order, so shape i of the collidable, entry i of shapeSurface and
// record i in the bytes all belong together. On false the record has already been emptied by
// Refuse.
bool LoadShapes(CollisionClientData* record, const uint8_t* bytes, size_t size, uint32_t n) {
    const uint32_t c = record->surfaceCount, s = record->surfaceStride;
    // The geometry blocks start after the shape records and the surface records, at the next
    // multiple of 4. From there they follow each other in shape order, without offsets of their
    // own.
    size_t at =
        RoundUp4(kCollisionRecordShapesOffset + size_t{kCollisionShapeRecordBytes} * n + size_t{s} * c);
    uint8_t damage[kCollisionMaxShapes];
    uint32_t damageCount = 0;
    KnmCollidable* collidable = record->collidable;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = bytes + kCollisionRecordShapesOffset + size_t{kCollisionShapeRecordBytes} * i;
        KnmShape shape = KnmShape::Defaults();
        const uint16_t surface = ReadAt<uint16_t>(r, 36);
        const uint8_t type = r[38];
        // GetShapeSurface later uses the stored index unchecked, so it must be proved here. With
        // no surface records at all, every index is refused.
        if (surface >= c) return Refuse(record, "shape's surface record index past the records", surface);
        if (type > kKnmShapeCoreSphere) return Refuse(record, "unknown shape type", type);
        record->shapeSurface[i] = surface;
        std::memcpy(&shape.m_offsetPosition, r, 12);
        std::memcpy(shape.m_offsetOrientation, r + 12, 16);
        shape.m_categoryBits = ReadAt<uint32_t>(r, 28);
        shape.m_collidesWithBits = ReadAt<uint32_t>(r, 32);
        // Number of floats in the geometry block by shape type: sphere 1, box 3, capsule and
        // cylinder 2, core sphere 1. The two mesh types have 0 because their blob carries its own
        // byte count.
        static constexpr uint8_t kFloats[] = {1, 3, 2, 2, 0, 0, 1};
        if (kFloats[type] != 0) {
            if (size < at || size - at < 4u * kFloats[type])
                return Refuse(record, "geometry block past the end", i);
            float f[3];
            std::memcpy(f, bytes + at, 4u * kFloats[type]);
            at += 4u * kFloats[type];
            if (type == kKnmShapeSphere) {
                // The type is not written in this branch, so it relies on Defaults() giving a
                // sphere.
                shape.m_vecData[0] = f[0];
            } else if (type == kKnmShapeBox) {
                shape.m_type = kKnmShapeBox;
                std::memcpy(shape.m_vecData, f, 12);
            } else if (type == kKnmShapeCapsule || type == kKnmShapeCylinder) {
                // Stored radius first; the shape holds the half length first.
                shape.m_type = type;
                // A stored pair of radius 0.5 and half length 2 ends up as {2, 0.5, 0}.
                shape.m_vecData[0] = f[1];
                shape.m_vecData[1] = f[0];
                shape.m_vecData[2] = 0.0f;
            } else {
                // Written as a negated comparison so that a NaN radius is refused too.
                if (!(f[0] > 0.0f)) return Refuse(record, "core sphere radius not above 0", i);
                shape.SetCoreSphere(f[0]);
            }
        } else {
            // Added before its blob is read, so a later refusal frees the mesh with the rest.
            shape.m_type = type;
            shape.m_vecDataPtr[0] = nullptr;
        }
        collidable->AddShapeSilent(shape);
        if (type == kKnmShapeConvexMesh || type == kKnmShapeLargeTriMesh) {
            // The mesh pointer has to go into the shape held by the collidable, because that is
            // the one Release walks; the local `shape` is gone after this pass.
            KnmShape& stored = collidable->GetShape(static_cast<int>(i));
            if (!ReadMesh(record, &stored, bytes, size, &at)) return false;
        }
        // Only spheres of world 0 can be damage shapes. The flag word is the four bytes at offset
        // 4 of the surface record, which the minimum stride of 40 for that world covers.
        if (record->worldIndex == 0 && (type == kKnmShapeSphere || type == kKnmShapeCoreSphere)) {
            const uint32_t ground = ReadAt<uint32_t>(record->surfaces, size_t{surface} * s + 4);
            if ((ground & kCollisionDamageGroundMask) != 0) damage[damageCount++] = static_cast<uint8_t>(i);
        }
    }
    collidable->Finish();
    if (damageCount != 0) {
        record->damageShapes = AllocZeroed<uint8_t>(damageCount, 16);
        if (record->damageShapes == nullptr) return Refuse(record, "out of memory for the damage list", n);
        std::memcpy(record->damageShapes, damage, damageCount);
        record->damageShapeCount = static_cast<uint8_t>(damageCount);
        // The category from the resource is replaced for damage shapes; their collides-with bits
        // stay as read.
        for (uint32_t k = 0; k < damageCount; ++k)
            collidable->GetShape(damage[k]).m_categoryBits = kCollisionPhantomCategory;
    }
    return true;
}

// The header's counts against the record's size; null when they fit.
const char* CheckHeader(const uint8_t* bytes, size_t size, uint32_t* value) {
    *value = static_cast<uint32_t>(size);
    // `value` is set ahead of each test, so the log line shows the number that failed it.
    if (bytes == nullptr || size < kCollisionRecordShapesOffset) return "record shorter than its header";
    const uint32_t world = bytes[12], n = bytes[13], c = ReadAt<uint16_t>(bytes, 14), s = bytes[18];
    *value = n;
    if (n < 1 || n > kCollisionMaxShapes) return "shape count outside 1..64";
    *value = world;
    if (world > kCollisionMaxWorld) return "world index above 7";
    *value = s;
    if (s < CollisionMinSurfaceStride(world)) return "surface records shorter than the world reads";
    const size_t surfacesAt = kCollisionRecordShapesOffset + size_t{kCollisionShapeRecordBytes} * n;
    *value = static_cast<uint32_t>(size);
    // Same order as in ReadMesh: the offset is tested before the subtraction, which could
    // otherwise wrap.
    if (size < surfacesAt || size - surfacesAt < size_t{s} * c)
        return "shape or surface records past the end";
    return nullptr;
}

} // namespace

uint32_t CollisionMinSurfaceStride(uint32_t world) {
    if (world == 0) return 40;
    if (world == 1 || world == 2 || world == 3 || world == 5) return 108;
    return 8;
}

// Overwrites the record without freeing anything, so one that was loaded before must be released
// first. Null means refused; the record itself then stays with the caller, empty and with
// rigidBodyId -1.
CollisionClientData* CollisionClientData::Load(CollisionClientData* record, const uint8_t* bytes,
                                               size_t size) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->typeWord = kCollisionClientDataHeader;
    record->rigidBodyId = -1;
    uint32_t value = 0;
    if (const char* why = CheckHeader(bytes, size, &value)) {
        Refuse(record, why, value);
        return nullptr;
    }
    const uint32_t n = bytes[13];
    const uint16_t d = ReadAt<uint16_t>(bytes, 16);
    record->worldIndex = bytes[12];
    record->nodeIndex = static_cast<int16_t>(d);
    // One stored number serves both fields: it is always the node index, and with bit 0 of byte 19
    // set also the rigid body id. 0xFFFF reads as -1.
    if ((bytes[19] & 1) != 0) record->rigidBodyId = static_cast<int16_t>(d);
    record->surfaceStride = bytes[18];
    record->surfaceCount = ReadAt<uint16_t>(bytes, 14);
    const size_t surfaceBytes = size_t{record->surfaceStride} * record->surfaceCount;
    record->surfaces = AllocZeroed<uint8_t>(surfaceBytes, 8);
    record->collidable = AllocZeroed<KnmCollidable>(sizeof(KnmCollidable), 16);
    record->shapeSurface = AllocZeroed<uint16_t>(2u * n, 4);
    // A single shape gets no separate array; the collidable is then set up with Reset instead of
    // Init.
    KnmShape* shapes = n > 1 ? AllocZeroed<KnmShape>(sizeof(KnmShape) * n, 16) : nullptr;
    if (record->surfaces == nullptr || record->collidable == nullptr || record->shapeSurface == nullptr ||
        (n > 1 && shapes == nullptr)) {
        // The array is not attached to the collidable yet, so Release cannot reach it.
        physics::KnmFree(shapes);
        Refuse(record, "out of memory", n);
        return nullptr;
    }
    std::memcpy(record->surfaces,
                bytes + kCollisionRecordShapesOffset + size_t{kCollisionShapeRecordBytes} * n, surfaceBytes);
    if (n == 1) {
        record->collidable->Reset();
    } else {
        uint16_t ids[kCollisionMaxShapes];
        // Identity ids keep the shape numbers equal to the record order.
        for (uint32_t i = 0; i < n; ++i) ids[i] = static_cast<uint16_t>(i);
        record->collidable->Init(shapes, ids, static_cast<uint8_t>(n));
    }
    return LoadShapes(record, bytes, size, n) ? record : nullptr;
}

// Works from the inside out: meshes, then the shape array, then the collidable that points to
// both. The type word survives the clearing.
void CollisionClientData::Release() {
    physics::KnmFree(damageShapes);
    if (collidable != nullptr) {
        for (int i = 0; i < collidable->m_numShapes; ++i) ReleaseMesh(&collidable->GetShape(i));
        physics::KnmFree(collidable->m_shapeBase);
    }
    physics::KnmFree(collidable);
    physics::KnmFree(shapeSurface);
    physics::KnmFree(surfaces);
    const uint32_t keep = typeWord;
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    typeWord = keep;
    rigidBodyId = -1;
}

// Null when the shape has no single surface: a large mesh, or a convex mesh with user data per
// facet. Callers have to expect it.
const uint8_t* CollisionClientData::GetShapeSurface(uint32_t i) const {
    const KnmShape& shape = Shape(i);
    if (shape.m_type == kKnmShapeLargeTriMesh) return nullptr;
    if (shape.m_type == kKnmShapeConvexMesh && shape.GetConvexMesh()->m_facetUserData != nullptr)
        return nullptr;
    return surfaces + size_t{shapeSurface[i]} * surfaceStride;
}

const uint8_t* CollisionClientData::GetContactSurface(uint32_t i, uint32_t sub, bool useSubIndex) const {
    if (!useSubIndex) return GetShapeSurface(i);
    // The sub-index comes from mesh user data: past the records names nothing.
    return sub < surfaceCount ? surfaces + size_t{sub} * surfaceStride : nullptr;
}

Mat44* CollisionClientData::GetShapeLocalMatrix(Mat44* out, uint32_t i) const {
    const KnmShape& shape = Shape(i);
    const float* q = shape.m_offsetOrientation;
    const KnmFloat3& p = shape.m_offsetPosition;
    return Mat44_FromQuatPos(out, Quat_Set(q[0], q[1], q[2], q[3]), Vec4_Set(p.x, p.y, p.z, 1.0f));
}

// Both mesh types fall into class 4, so the class does not tell them apart.
uint32_t CollisionClientData::GetShapeClass(uint32_t i) const {
    switch (Shape(i).m_type) {
    case kKnmShapeSphere:
    case kKnmShapeCoreSphere:
        return 0;
    case kKnmShapeBox:
        return 1;
    case kKnmShapeCylinder:
        return 2;
    case kKnmShapeCapsule:
        return 3;
    default:
        return 4;
    }
}

KnmFloat3 CollisionClientData::GetSize() const {
    const KnmFloat3& h = collidable->m_halfExtent;
    return {2.0f * h.x, 2.0f * h.y, 2.0f * h.z};
}

// Swaps back to the order of the resource, radius first: a shape holding {2, 0.5} gives {0.5, 2}.
KnmVec2 CollisionClientData::GetCapsule(uint32_t i) const {
    const KnmVec2 v = Shape(i).GetCapsule();
    return {v.y, v.x};
}

KnmVec2 CollisionClientData::GetCylinder(uint32_t i) const {
    const KnmVec2 v = Shape(i).GetCylinder();
    return {v.y, v.x};
}

KnmFloat3 CollisionClientData::GetBox(uint32_t i) const {
    return Shape(i).GetBox();
}

float CollisionClientData::GetSphereRadius(uint32_t i) const {
    return Shape(i).GetSphere();
}

uint32_t CollisionClientData::GetShapeCollidesWith(uint32_t i) const {
    return Shape(i).m_collidesWithBits;
}

uint32_t CollisionClientData::GetCategory() const {
    return Shape(0).m_categoryBits;
}

// Repeats on another collidable what LoadShapes did to the record's own, for a target whose
// category bits were set anew. Indices beyond the target's shapes are skipped, so it may hold
// fewer than the record.
void CollisionClientData::MarkDamageShapesPhantom(KnmCollidable* target) const {
    for (uint32_t k = 0; k < damageShapeCount; ++k)
        if (damageShapes[k] < target->m_numShapes)
            target->GetShape(damageShapes[k]).m_categoryBits = kCollisionPhantomCategory;
}
