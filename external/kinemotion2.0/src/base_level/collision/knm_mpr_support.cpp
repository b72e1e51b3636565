// Support mappings and centres of the primitive shapes. A zero component picks the negative side.
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <cmath>

namespace {

// The sign alone decides, so x may have any scale. A NaN fails the comparison and also gives -h.
float SupportSignedHalf(float x, float h) {
    return x > 0.0f ? h : -h;
}

// Shapes arrive as untyped pointers and are read as packed floats: the radius alone for a sphere,
// three half extents for a box, half length then radius for a capsule, cylinder or cone. Nothing
// here can check the type, so the caller must pair each function with its own shape.
const float* SupportFloats(const void* shape) {
    return static_cast<const float*>(shape);
}

// Ties keep the lower index.
void SupportOfPoints(const KnmSlot3* points, int count, const KnmFloat3& d, KnmFloat3* out, float margin) {
    // Point 0 seeds the search, so count must be at least 1.
    int best = 0;
    float bestDot = KnmFloat3_Dot(d, points[0].v);
    for (int i = 1; i < count; ++i) {
        const float dot = KnmFloat3_Dot(d, points[i].v);
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    *out = points[best].v + d * margin;
}

// The result is the mean only if scale is 1 / count; nothing here derives or checks it.
void CentreOfPoints(const KnmSlot3* points, int count, float scale, KnmFloat3* out) {
    KnmFloat3 sum = points[0].v;
    for (int i = 1; i < count; ++i) sum = sum + points[i].v;
    *out = sum * scale;
}

} // namespace

void KnmSupportSphere(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    *out = *d * (SupportFloats(shape)[0] + margin);
}

// A sphere support moved to one end of a segment along x. With h = 2, r = 0.5, margin = 0 and d =
// (0, 1, 0) the result is (-2, 0.5, 0).
void KnmSupportCapsule(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    const float h = SupportFloats(shape)[0], r = SupportFloats(shape)[1];
    *out = *d * (r + margin) + KnmFloat3{SupportSignedHalf(d->x, h), 0.0f, 0.0f};
}

void KnmSupportBox(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    const float* h = SupportFloats(shape);
    *out = {SupportSignedHalf(d->x, h[0]) + margin * d->x, SupportSignedHalf(d->y, h[1]) + margin * d->y,
            SupportSignedHalf(d->z, h[2]) + margin * d->z};
}

void KnmSupportCylinder(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    const float h = SupportFloats(shape)[0], r = SupportFloats(shape)[1];
    const float side = d->y * d->y + d->z * d->z;
    // side is the squared length of d across the axis. Near zero, y / q and z / q give no
    // dependable direction, so the other branch answers with the cap centre. With h = 1, r = 0.5,
    // no margin and d = (0.6, 0.8, 0) this branch gives (1, 0.5, 0).
    if (side >= 1e-6f) {
        const float q = std::sqrt(side);
        *out = {SupportSignedHalf(d->x, h) + margin * d->x, r * d->y / q + margin * d->y, r * d->z / q + margin * d->z};
    } else {
        *out = {d->x > 0.0f ? h + margin : -h - margin, 0.0f, 0.0f};
    }
}

void KnmSupportConvexMesh(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    const auto* mesh = static_cast<const KnmConvexMesh*>(shape);
    // Vertex 0 is read before the loop, so an empty mesh must stop here.
    KNM_ASSERT_AT(mesh->m_numVerts > 0, KNM_PATH_SRC "base_level/collision/knm_mpr_support", __LINE__,
                  "mesh->m_numVerts>0");
    int best = 0;
    float bestDot = KnmFloat3_Dot(*d, mesh->m_vertices[0]);
    for (int i = 1; i < mesh->m_numVerts; ++i) {
        const float dot = KnmFloat3_Dot(*d, mesh->m_vertices[i]);
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    *out = mesh->m_vertices[best] + *d * margin;
}

void KnmSupportPoints3(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    SupportOfPoints(static_cast<const KnmSlot3*>(shape), 3, *d, out, margin);
}
void KnmSupportPoints4(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    SupportOfPoints(static_cast<const KnmSlot3*>(shape), 4, *d, out, margin);
}
void KnmSupportPoints6(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    SupportOfPoints(static_cast<const KnmSlot3*>(shape), 6, *d, out, margin);
}

void KnmSupportCone(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    const float h = SupportFloats(shape)[0], r = SupportFloats(shape)[1];
    const float side = d->y * d->y + d->z * d->z;
    if (side >= 1e-6f) {
        const float q = std::sqrt(side);
        // The farthest point of a cone is its apex at +h or a point on the base rim at -h. Both
        // carry the same margin, which therefore cannot change the choice. With h = r = 1, d =
        // (0.6, 0.8, 0) scores 0.6 against 0.2 and picks the apex; d = (0, 1, 0) scores 0 against
        // 1 and picks the rim.
        const KnmFloat3 apex = KnmFloat3{h, 0.0f, 0.0f} + *d * margin;
        const KnmFloat3 rim = KnmFloat3{-h, r * d->y / q, r * d->z / q} + *d * margin;
        *out = KnmFloat3_Dot(*d, apex) >= KnmFloat3_Dot(*d, rim) ? apex : rim;
    } else {
        *out = {d->x > 0.0f ? h + margin : -h - margin, 0.0f, 0.0f};
    }
}

void KnmCentreZero(const void*, KnmFloat3* out) {
    *out = {0.0f, 0.0f, 0.0f};
}

void KnmCentreConvexMesh(const void* shape, KnmFloat3* out) {
    const auto* mesh = static_cast<const KnmConvexMesh*>(shape);
    KNM_ASSERT_AT(mesh->m_numVerts > 0, KNM_PATH_SRC "base_level/collision/knm_mpr_support", __LINE__,
                  "mesh->m_numVerts>0");
    // The mean of the vertices, not the centre of volume: closely spaced vertices pull it towards
    // them.
    KnmFloat3 sum = mesh->m_vertices[0];
    for (int i = 1; i < mesh->m_numVerts; ++i) sum = sum + mesh->m_vertices[i];
    *out = sum * (1.0f / static_cast<float>(mesh->m_numVerts));
}

void KnmCentrePoints3(const void* shape, KnmFloat3* out) {
    CentreOfPoints(static_cast<const KnmSlot3*>(shape), 3, 0.33333334f, out);
}
void KnmCentrePoints4(const void* shape, KnmFloat3* out) {
    CentreOfPoints(static_cast<const KnmSlot3*>(shape), 4, 0.25f, out);
}
void KnmCentrePoints6(const void* shape, KnmFloat3* out) {
    CentreOfPoints(static_cast<const KnmSlot3*>(shape), 6, 0.16666667f, out);
}
