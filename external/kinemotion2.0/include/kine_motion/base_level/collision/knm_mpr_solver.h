// The convex penetration query: two convex shapes given only by support mappings and centre
// functions, their overlap found by portal refinement on the Minkowski difference A − B. Works
// in A's frame: the normal is in A's frame and points from B towards A, point A is in A's
// frame, point B in B's own frame. Also the support mappings and centres of the primitives.
// Pure functions, any thread, no heap memory.
//
//   KnmMprSolver mpr;
//   mpr.Init(&sphere, &box, &KnmSupportSphere, &KnmSupportBox, &KnmCentreZero, &KnmCentreZero);
//   float distance = 1e38f;
//   if (mpr.Collide(&distance, &normal, &pointA, &pointB, transformA, transformB) == 0 && distance < 0) ...
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cstdint>

/// The point of the shape farthest along `direction` (shape frame), moved out by margin ×
/// direction. Directions are unit.
using KnmSupportFunc = void (*)(const void* shapeData, const KnmFloat3* direction, KnmFloat3* out, float margin);
/// A point inside the shape, in its frame. (KnmCenterFunc.)
using KnmCentreFunc = void (*)(const void* shapeData, KnmFloat3* out);

// Shape data: sphere {radius}; capsule and cylinder {half length along x, radius}; box {half
// extents}; convex mesh KnmConvexMesh; point sets of 3, 4 or 6 KnmSlot3 points; cone {half
// length, base radius} with its apex at +x.
void KnmSupportSphere(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportCapsule(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportBox(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportCylinder(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportConvexMesh(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportPoints3(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportPoints4(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportPoints6(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmSupportCone(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin);
void KnmCentreZero(const void* shape, KnmFloat3* out);
void KnmCentreConvexMesh(const void* shape, KnmFloat3* out);
void KnmCentrePoints3(const void* shape, KnmFloat3* out);
void KnmCentrePoints4(const void* shape, KnmFloat3* out);
void KnmCentrePoints6(const void* shape, KnmFloat3* out);

/// One point of the Minkowski difference with the support points that made it: w in A's frame,
/// a on A (A's frame), b on B (B's frame).
struct KnmMprVertex {
    KnmFloat3 w, a, b;
};

/// The work record of one refinement run: V0 the interior start, V1..V3 the portal.
struct KnmMprPortal {
    KnmMprVertex v[4];
};

/// The frame values of one query, in A's frame: B's points carried into A (rotation, offset)
/// and A's directions carried into B.
struct KnmMprFrames {
    KnmMatrix3 rotationAB;
    KnmFloat3 offsetAB;
    KnmMatrix3 directionBA;
    KnmTransform3 transformBA; // A's frame into B's
};

/// Query status codes.
enum : int32_t { kKnmQueryAnswered = 0, kKnmQueryTouching = 1, kKnmQueryNoHit = 2, kKnmQueryFailed = 3 };
/// Callers preset distances to this: shapes apart, nothing written.
inline constexpr float kKnmApart = 1e38f;

struct KnmMprSolver {
    const void* m_shapeA = nullptr;
    const void* m_shapeB = nullptr;
    KnmSupportFunc m_supportA = nullptr;
    KnmSupportFunc m_supportB = nullptr;
    KnmCentreFunc m_centreA = nullptr;
    KnmCentreFunc m_centreB = nullptr;

    void Init(const void* shapeA, const void* shapeB, KnmSupportFunc supportA, KnmSupportFunc supportB,
              KnmCentreFunc centreA, KnmCentreFunc centreB);
    /// Up to four runs from different interior points; the shallowest penetration wins.
    int32_t Collide(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                    const KnmTransform3& transformA, const KnmTransform3& transformB) const;
    /// One run from the difference of the centres.
    int32_t CollideOnce(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                        const KnmTransform3& transformA, const KnmTransform3& transformB) const;
    /// Fills slots 1..3 of a portal whose V0 is set: 0 found, 1 none.
    int32_t FindPortal(KnmMprPortal& portal, const KnmMprFrames& frames) const;
    /// The Minkowski support along the unit direction d (A's frame).
    KnmMprVertex Support(KnmFloat3 d, const KnmMprFrames& frames) const;
    /// −h n for the face (V0, VQ, VP) of run 0's portal; the start of the extra runs.
    static KnmFloat3 OffsetStartPoint(KnmFloat3 v0, KnmFloat3 vp, KnmFloat3 vq);
};

/// Both frames' values: T_AB = inverse(A)·B, directions by transpose(inverse(3x3 of T_BA)).
KnmMprFrames KnmMprFrames_Make(const KnmTransform3& transformA, const KnmTransform3& transformB);
/// m · v in single precision, column by column.
KnmFloat3 KnmMatrix3_MulFloat3(const KnmMatrix3& m, KnmFloat3 v);
/// t applied to the point p.
KnmFloat3 KnmTransform3_MulFloat3(const KnmTransform3& t, KnmFloat3 p);
