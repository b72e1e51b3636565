/*
 * Computes the axis-aligned bounds of a shape from its own offset position, orientation and scale;
 * no outer transform is applied. knmGetShapeAabb looks up a function by m_type in a writable
 * global table, and that function writes both corners through the output pointers. Boxes,
 * cylinders, meshes and non-empty compounds are reduced to a local box that OrientedBox turns and
 * bounds, while spheres and capsules get their extents directly. Entries replaced through
 * knmSetShapeAabbFunc take effect from the next lookup.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include <cmath>

namespace {

// Rows of the offset quaternion's rotation, taken as stored (not normalised).
struct Rows {
    float r[3][3];
};
// The first index is the axis of the result and the second the local axis, so column 0 is where
// local x ends up. The formula expects a unit quaternion; other lengths distort the box.
Rows RotationRows(const KnmShape& s) {
    const float x = s.m_offsetOrientation[0], y = s.m_offsetOrientation[1];
    const float z = s.m_offsetOrientation[2], w = s.m_offsetOrientation[3];
    Rows m;
    m.r[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m.r[0][1] = 2.0f * x * y - 2.0f * z * w;
    m.r[0][2] = 2.0f * x * z + 2.0f * y * w;
    m.r[1][0] = 2.0f * x * y + 2.0f * z * w;
    m.r[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m.r[1][2] = 2.0f * y * z - 2.0f * x * w;
    m.r[2][0] = 2.0f * x * z - 2.0f * y * w;
    m.r[2][1] = 2.0f * y * z + 2.0f * x * w;
    m.r[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    return m;
}

// A local box (centre c, half extents h) under per-axis scale t, turned and moved by the offset.
void OrientedBox(const KnmShape& s, KnmFloat3 c, KnmFloat3 h, KnmFloat3 t, KnmFloat3* aabbMin,
                 KnmFloat3* aabbMax) {
    const Rows m = RotationRows(s);
    const float cl[3] = {c.x * t.x, c.y * t.y, c.z * t.z};
    const float tl[3] = {t.x, t.y, t.z};
    const float hl[3] = {h.x, h.y, h.z};
    const float p[3] = {s.m_offsetPosition.x, s.m_offsetPosition.y, s.m_offsetPosition.z};
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        float centre = p[i], extent = 0.0f;
        for (int j = 0; j < 3; ++j) {
            centre += m.r[i][j] * cl[j];
            // Taking absolute values adds up the farthest reach of all eight corners without
            // visiting them, and keeps the extent positive under a mirroring scale. A quarter turn
            // about z maps half extents (1, 2, 3) to (2, 1, 3).
            extent += std::fabs(m.r[i][j] * tl[j]) * hl[j];
        }
        lo[i] = centre - extent;
        hi[i] = centre + extent;
    }
    *aabbMin = {lo[0], lo[1], lo[2]};
    *aabbMax = {hi[0], hi[1], hi[2]};
}

} // namespace

// Indexed by m_type, so the order is fixed. Slot 6 shares the sphere function, slots 8 to 11 write
// nothing, and the null slots must be filled before such a type is dispatched.
KnmShapeAabbFn knmShapeAabbTable[kKnmShapeAabbSlots] = {
    knmGetSphereAabb,
    knmGetBoxAabb,
    knmGetCapsuleAabb,
    knmGetCylinderAabb,
    knmGetConvexMeshAabb,
    knmGetLargeTriMeshAabb,
    knmGetSphereAabb,
    knmGetLargeCompoundAabb,
    knmGetNoAabb,
    knmGetNoAabb,
    knmGetNoAabb,
    knmGetNoAabb,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A null fn is accepted and empties the slot, which the dispatcher then asserts on.
KnmStatus knmSetShapeAabbFunc(uint8_t type, KnmShapeAabbFn fn) {
    if (type >= kKnmShapeAabbSlots) return KNM_ERR_OUT_OF_RANGE;
    knmShapeAabbTable[type] = fn;
    return KNM_OK;
}

void knmGetShapeAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    // A type past the table or an empty slot is a caller's error: stop rather than call through
    // whatever lies there.
    const KnmShapeAabbFn fn = shape->m_type < kKnmShapeAabbSlots ? knmShapeAabbTable[shape->m_type] : nullptr;
    KNM_ASSERT_AT(fn != nullptr, KNM_PATH_SRC "base_level/collision/knm_shape_aabb", __LINE__,
                  "knmShapeAabbTable[m_type]!=nullptr");
    fn(shape, aabbMin, aabbMax);
}

void knmGetSphereAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const float r = shape->GetSphere() * shape->m_scale.x;
    const KnmFloat3 e = {r, r, r};
    *aabbMin = shape->m_offsetPosition - e;
    *aabbMax = shape->m_offsetPosition + e;
}

void knmGetBoxAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const float s = shape->m_scale.x;
    OrientedBox(*shape, {0, 0, 0}, shape->GetBox(), {s, s, s}, aabbMin, aabbMax);
}

void knmGetCapsuleAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const KnmVec2 hr = shape->GetCapsule();
    const float s = shape->m_scale.x;
    const Rows m = RotationRows(*shape);
    const float p[3] = {shape->m_offsetPosition.x, shape->m_offsetPosition.y, shape->m_offsetPosition.z};
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        // The capsule lies along local x, with hr.x its half length and hr.y its radius. The
        // radius counts fully on each axis: half length 2 and radius 0.5 turned onto y give
        // extents 2.5 on y and 0.5 on x and z.
        const float extent = std::fabs(m.r[i][0]) * s * hr.x + s * hr.y;
        lo[i] = p[i] - extent;
        hi[i] = p[i] + extent;
    }
    *aabbMin = {lo[0], lo[1], lo[2]};
    *aabbMax = {hi[0], hi[1], hi[2]};
}

void knmGetCylinderAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const KnmVec2 hr = shape->GetCylinder();
    const float s = shape->m_scale.x;
    // Bounds the box around the cylinder, so a turned cylinder can get looser bounds than its
    // exact ones.
    OrientedBox(*shape, {0, 0, 0}, {hr.x, hr.y, hr.y}, {s, s, s}, aabbMin, aabbMax);
}

void knmGetConvexMeshAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const KnmConvexMesh* mesh = shape->GetConvexMesh();
    OrientedBox(*shape, {0, 0, 0}, mesh->m_halfExtent, shape->m_scale, aabbMin, aabbMax);
}

void knmGetLargeTriMeshAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const KnmLargeTriMesh* mesh = shape->GetLargeTriMesh();
    OrientedBox(*shape, mesh->m_center, mesh->m_halfExtent, shape->m_scale, aabbMin, aabbMax);
}

void knmGetLargeCompoundAabb(const KnmShape* shape, KnmFloat3* aabbMin, KnmFloat3* aabbMax) {
    const KnmLargeCompound* compound = shape->GetLargeCompound();
    const uint32_t root = compound->m_root;
    // The range test comes first because IsFree and m_data are both indexed by root.
    if (root < compound->m_shapeCapacity * 2 && !compound->m_nodes.IsFree(root) &&
        (compound->m_nodes.m_data[root].m_nodeFlags & kKnmCompoundNodeInUse) != 0) {
        const KnmCompoundNode& n = compound->m_nodes.m_data[root];
        // The node box is used at scale one; the compound's m_scale plays no part.
        OrientedBox(*shape, (n.m_aabbMax + n.m_aabbMin) * 0.5f, (n.m_aabbMax - n.m_aabbMin) * 0.5f, {1, 1, 1},
                    aabbMin, aabbMax);
        return;
    }
    // An empty compound: a box of no size at its offset, so callers get something defined.
    *aabbMin = shape->m_offsetPosition;
    *aabbMax = shape->m_offsetPosition;
}

// Leaves both outputs as the caller had them.
void knmGetNoAabb(const KnmShape*, KnmFloat3*, KnmFloat3*) {}
