// The continuous routines of a core sphere against a sphere, box, capsule, cylinder or convex
// mesh: a speculative point while the two are still apart, its other-side feature marked with
// the override bit when the sphere's path over the step reaches the other shape.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_gjk_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_shape_routines_detail.h"

#include <cmath>

// Builds the rotation from half-angle terms: s is twice the cosine of half the angle, and the
// vector part is the cross product of the x axis and u, divided by s. For u = (0,1,0), s is about
// 1.414 and the result (0, 0, 0.707, 0.707) is a quarter turn about z.
KnmQuat KnmShortestArcFromX(const KnmFloat3& from, const KnmFloat3& to) {
    const KnmFloat3 d = to - from;
    const float length = std::sqrt(KnmFloat3_LengthSq(d));
    // Centres this close give no usable direction, and the negated test catches NaN too. A sphere
    // that did not move needs no rotation, so identity will do.
    if (!(length >= 1.0e-5f)) return KnmQuat_Identity();
    const KnmFloat3 u = KnmFloat3_Div(d, length);
    float s = std::sqrt(2.0f + 2.0f * u.x);
    // Close to −x, 2 + 2 u.x loses its digits to rounding: 1 + u.x = (u.y² + u.z²) / (1 − u.x)
    // keeps them. Exactly along −x any half turn about an axis normal to x serves.
    if (s < 1.0e-2f) s = std::sqrt(2.0f * (u.y * u.y + u.z * u.z) / (1.0f - u.x));
    if (!(s > 0.0f)) return {knm::Set(0.0f, 0.0f, 1.0f, 0.0f)};
    return {knm::Set(0.0f, -u.z / s, u.y / s, s * 0.5f)};
}

namespace knm_core_sphere {

// The capsule a sphere of radius r sweeps between two centres.
struct Swept {
    float capsule[2]; // half length, radius
    // Puts the capsule's axis, local x, on the line between the centres.
    KnmTransform3 transform;
};
// The sphere's own rotation is ignored, as it does not change the swept volume. Centres (0,0,0)
// and (0,4,0) with radius 0.5 give half length 2, placed at (0,2,0) with x turned onto y. Without
// motion the half length is 0 and the capsule is just the sphere.
Swept SweepOf(const KnmTransform3& now, const KnmTransform3& end, float radius) {
    const KnmFloat3 c0 = KnmFloat3_Store(now.col[3]), c1 = KnmFloat3_Store(end.col[3]);
    Swept s{};
    s.capsule[0] = std::sqrt(KnmFloat3_LengthSq(c1 - c0)) * 0.5f;
    s.capsule[1] = radius;
    s.transform = KnmTransform3_FromQuat(KnmShortestArcFromX(c0, c1), KnmVector3_Load((c0 + c1) * 0.5f));
    return s;
}

// Replaces the kind outright. The override bit is what AddContactPointUnique looks for when it
// lets a point replace a near duplicate.
void Mark(KnmSubData* feature) {
    feature->m_kind = static_cast<uint8_t>(kKnmSubDataShape | kKnmSubDataOverride);
}

// A closed-form shape: its geometry times the x scale, its transforms without it.
struct Closed : knm_shape_routines::Scaled {
    // The pose at the end of the step, with scale removed just as for world, so that both ends of
    // the sweep are in the same terms.
    KnmTransform3 worldEnd;
};
Closed ClosedOf(const KnmShape* shape, const KnmTransform3& world, const KnmTransform3& worldEnd,
                const KnmTransform3& offset) {
    float geometry[3];
    int count = 0;
    knm_shape_routines::Geometry(shape, geometry, &count);
    Closed c{knm_shape_routines::Scale(shape, geometry, count, world, offset), {}};
    // Only the x scale is used, so the closed forms count on a uniform scale.
    c.worldEnd = KnmTransform3_RemoveUniformScale(worldEnd, shape->m_scale.x);
    return c;
}

using Form = knm_shape_routines::ClosedForm;

// One closed-form routine. `coreIsA`: which side is the core sphere. `currentCoreFirst`: the
// core sphere is the current-distance form's first shape (its normal, first towards second, is
// negated when that first shape is A). The swept form takes (swept capsule, other) when
// `sweptFirst`, else (other, swept capsule).
void ClosedRoutine(KnmContactBuffer* out, const KnmShape* shapeA, const KnmTransform3& offsetA,
                   const KnmTransform3& worldA, const KnmTransform3& worldAEnd, int32_t indexA,
                   const KnmShape* shapeB, const KnmTransform3& offsetB, const KnmTransform3& worldB,
                   const KnmTransform3& worldBEnd, int32_t indexB, bool coreIsA, Form current, bool aFirst,
                   Form swept, bool sweptFirst) {
    const KnmShape* core = coreIsA ? shapeA : shapeB;
    KNM_ASSERT_AT(core->m_type == kKnmShapeCoreSphere || core->m_type == kKnmShapeSphere,
                  KNM_PATH_INCLUDE "base_level/collision/knm_shape_implementation", 147,
                  "m_type==kKnmShapeSphere||m_type==kKnmShapeCoreSphere");
    const Closed a = ClosedOf(shapeA, worldA, worldAEnd, offsetA);
    const Closed b = ClosedOf(shapeB, worldB, worldBEnd, offsetB);
    KnmFloat3 n{}, pFirst{}, pSecond{};
    // The distance forms fix the order of their shapes, so A and B are arranged to suit them here
    // and the results are put back in A, B order below.
    const Closed& first = aFirst ? a : b;
    const Closed& second = aFirst ? b : a;
    const float d =
        current(&n, &pFirst, &pSecond, first.geometry, first.world, second.geometry, second.world);
    // Only separated shapes get a speculative point; touching, overlapping or NaN results leave
    // the buffer unchanged.
    if (!(d > 0.0f)) return;
    KnmSubData featureA = KnmShapeSubData(indexA, shapeA), featureB = KnmShapeSubData(indexB, shapeB);

    const Closed& c = coreIsA ? a : b;
    const Closed& other = coreIsA ? b : a;
    // The sweep is tested against the other shape at its starting pose; that shape's own motion
    // does not enter.
    const Swept path = SweepOf(c.world, c.worldEnd, c.geometry[0]);
    KnmFloat3 sn{}, sp0{}, sp1{};
    const float s = sweptFirst
                        ? swept(&sn, &sp0, &sp1, path.capsule, path.transform, other.geometry, other.world)
                        : swept(&sn, &sp0, &sp1, other.geometry, other.world, path.capsule, path.transform);
    // Only the sign of the swept distance matters, and its normal and points are discarded. The
    // stored point always describes the current poses.
    if (s < 0.0f) Mark(coreIsA ? &featureB : &featureA);

    const KnmFloat3 pA = aFirst ? pFirst : pSecond, pB = aFirst ? pSecond : pFirst;
    if (out->m_numUniqueContacts >= kKnmContactBufferUnique) return;
    // The form's normal runs from first to second, so with A first it is negated to run from B
    // towards A. The offsets carry the points out of the shapes' own frames.
    out->AddContactPointUnique(d, aFirst ? -n : n, KnmTransform3_MulFloat3(a.offset, pA),
                               KnmTransform3_MulFloat3(b.offset, pB), featureA, featureB);
}

// What the distance solver takes of a shape.
struct Solid {
    // Stays null for shapes described by geometry alone, until SolverRoutine fills it in. SolidOf
    // must not point it at its own geometry, since the struct is returned by value and the address
    // could go stale.
    const void* data;
    KnmSupportFunc support;
    float geometry[2];
};
Solid SolidOf(const KnmShape* shape) {
    Solid s{};
    switch (shape->m_type) {
    case kKnmShapeCylinder: {
        const KnmVec2 v = shape->GetCylinder();
        s.geometry[0] = v.x, s.geometry[1] = v.y;
        s.support = &KnmSupportCylinder;
        break;
    }
    case kKnmShapeConvexMesh:
        s.data = shape->GetConvexMesh();
        s.support = &KnmSupportConvexMesh;
        break;
    // Anything that is neither cylinder nor convex mesh is read as a core sphere, so callers must
    // not pass other types.
    default:
        s.geometry[0] = shape->GetCoreSphere();
        s.support = &KnmSupportSphere;
        break;
    }
    return s;
}

// One distance-solver routine: (first, second) = (A, B), or (B, A) when `swapped`; the stored
// normal points from B towards A. `markNearZero`: a swept distance within 1e-5 of 0 marks too.
void SolverRoutine(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                   const KnmTransform3& offsetA, const KnmTransform3& worldA, const KnmTransform3& worldAEnd,
                   int32_t indexA, const KnmShape* shapeB, const KnmTransform3& offsetB,
                   const KnmTransform3& worldB, const KnmTransform3& worldBEnd, int32_t indexB, bool coreIsA,
                   bool swapped, bool markNearZero) {
    KnmGjkSolver solver(heap); // its blocks go back on every way out
    const KnmShape* core = coreIsA ? shapeA : shapeB;
    KNM_ASSERT_AT(core->m_type == kKnmShapeCoreSphere,
                  KNM_PATH_INCLUDE "base_level/collision/knm_shape_implementation", 178,
                  "m_type==kKnmShapeCoreSphere");
    Solid a = SolidOf(shapeA), b = SolidOf(shapeB);
    // Done on the final local copies, whose addresses stay valid through both solver runs.
    if (a.data == nullptr) a.data = a.geometry;
    if (b.data == nullptr) b.data = b.geometry;
    const Solid& first = swapped ? b : a;
    const Solid& second = swapped ? a : b;
    const KnmTransform3& firstWorld = swapped ? worldB : worldA;
    const KnmTransform3& secondWorld = swapped ? worldA : worldB;

    float distance = kKnmApart;
    KnmFloat3 nFirst{}, pFirst{}, pSecond{};
    solver.SetShapes(first.data, second.data, first.support, second.support);
    // The distance starts at kKnmApart, so a run that leaves it unset is rejected along with
    // overlaps and far pairs.
    if (solver.ComputeDistance(&distance, &nFirst, &pFirst, &pSecond, firstWorld, secondWorld) !=
            kKnmQueryAnswered ||
        !(distance > 0.0f) || distance >= kKnmApart)
        return;
    KnmSubData featureA = KnmShapeSubData(indexA, shapeA), featureB = KnmShapeSubData(indexB, shapeB);

    // The second run puts the core sphere's path in its place.
    const Swept path =
        coreIsA ? SweepOf(worldA, worldAEnd, a.geometry[0]) : SweepOf(worldB, worldBEnd, b.geometry[0]);
    // True when the core sphere is the solver's first shape. For a convex A against a core sphere
    // B, coreIsA is false and swapped is true, so the core comes first.
    const bool coreFirst = coreIsA != swapped;
    float sweptDistance = kKnmApart;
    KnmFloat3 sn{}, sp0{}, sp1{};
    // The comma makes SetShapes run before ComputeDistance within each branch. The core's side
    // gets the capsule, and the other shape keeps its data and current pose.
    const int32_t hit =
        coreFirst ? (solver.SetShapes(path.capsule, second.data, &KnmSupportCapsule, second.support),
                     solver.ComputeDistance(&sweptDistance, &sn, &sp0, &sp1, path.transform, secondWorld))
                  : (solver.SetShapes(first.data, path.capsule, first.support, &KnmSupportCapsule),
                     solver.ComputeDistance(&sweptDistance, &sn, &sp0, &sp1, firstWorld, path.transform));
    if (hit == kKnmQueryTouching || (markNearZero && std::fabs(sweptDistance) < 1.0e-5f))
        Mark(coreIsA ? &featureB : &featureA);

    // The solver's normal is in the first shape's frame and needs only the rotation columns.
    // Normalising afterwards removes any scale they carry.
    const KnmMatrix3 rotation{{firstWorld.col[0], firstWorld.col[1], firstWorld.col[2]}};
    const KnmFloat3 n = KnmFloat3_Normalize(KnmMatrix3_MulFloat3(rotation, nFirst));
    const KnmFloat3 wFirst = KnmTransform3_MulFloat3(firstWorld, pFirst);
    const KnmFloat3 wSecond = KnmTransform3_MulFloat3(secondWorld, pSecond);
    // Measures the gap again in world space along the unit normal: wFirst (0,3,0), wSecond (0,1,0)
    // and n (0,1,0) give 2. This value is stored, not the solver's own.
    const float d = KnmFloat3_Dot(n, wFirst - wSecond);
    const KnmFloat3 pA = swapped ? pSecond : pFirst, pB = swapped ? pFirst : pSecond;
    if (out->m_numUniqueContacts >= kKnmContactBufferUnique) return;
    // The normal runs from second to first. Swapped, first is B, so it is negated to keep the B
    // towards A direction.
    out->AddContactPointUnique(d, swapped ? -n : n, KnmTransform3_MulFloat3(offsetA, pA),
                               KnmTransform3_MulFloat3(offsetB, pB), featureA, featureB);
}

} // namespace knm_core_sphere

// Gives the routines one identical signature, so they are interchangeable behind a function
// pointer. The last float is unnamed because none of them uses it.
#define KNM_CORE_ROUTINE(name)                                                                               \
    void name(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,                           \
              const KnmTransform3& offsetA, const KnmTransform3& worldA, const KnmTransform3& worldAEnd,     \
              int32_t indexA, const KnmShape* shapeB, const KnmTransform3& offsetB,                          \
              const KnmTransform3& worldB, const KnmTransform3& worldBEnd, int32_t indexB, float)
// Works only inside a KNM_CORE_ROUTINE body, since it relies on those parameter names, and its
// order must match the helpers' parameters.
#define KNM_CORE_ARGS shapeA, offsetA, worldA, worldAEnd, indexA, shapeB, offsetB, worldB, worldBEnd, indexB

// Equal forms serve both orders of this pair, and only coreIsA differs. The swept capsule goes
// first because knmClosestCapsuleSphere takes the capsule first.
KNM_CORE_ROUTINE(KnmContact_SphereVsCoreSphere) {
    (void)heap;
    knm_core_sphere::ClosedRoutine(out, KNM_CORE_ARGS, false, &KnmSphereSphereDistance, true,
                                   &knmClosestCapsuleSphere, true);
}
KNM_CORE_ROUTINE(KnmContact_CoreSphereVsSphere) {
    (void)heap;
    knm_core_sphere::ClosedRoutine(out, KNM_CORE_ARGS, true, &KnmSphereSphereDistance, true,
                                   &knmClosestCapsuleSphere, true);
}
KNM_CORE_ROUTINE(KnmContact_BoxVsCoreSphere) {
    (void)heap;
    knm_core_sphere::ClosedRoutine(out, KNM_CORE_ARGS, false, &KnmBoxSphereDistance, true,
                                   &KnmBoxCapsuleDistance, false);
}
// The box is B here but must still come first in both forms, so aFirst and sweptFirst are both
// false.
KNM_CORE_ROUTINE(KnmContact_CoreSphereVsBox) {
    (void)heap;
    knm_core_sphere::ClosedRoutine(out, KNM_CORE_ARGS, true, &KnmBoxSphereDistance, false,
                                   &KnmBoxCapsuleDistance, false);
}
KNM_CORE_ROUTINE(KnmContact_CapsuleVsCoreSphere) {
    (void)heap;
    knm_core_sphere::ClosedRoutine(out, KNM_CORE_ARGS, false, &knmClosestCapsuleSphere, true,
                                   &KnmCapsuleCapsuleDistance, false);
}
// The current form wants the capsule first, which is B. In the swept form the path is the second
// capsule, as in the mirrored routine.
KNM_CORE_ROUTINE(KnmContact_CoreSphereVsCapsule) {
    (void)heap;
    knm_core_sphere::ClosedRoutine(out, KNM_CORE_ARGS, true, &knmClosestCapsuleSphere, false,
                                   &KnmCapsuleCapsuleDistance, false);
}
// The one routine that passes markNearZero, so a swept distance within 1e-5 of 0 marks here
// without a touching answer.
KNM_CORE_ROUTINE(KnmContact_CylinderVsCoreSphere) {
    knm_core_sphere::SolverRoutine(heap, out, KNM_CORE_ARGS, false, false, true);
}
KNM_CORE_ROUTINE(KnmContact_CoreSphereVsCylinder) {
    knm_core_sphere::SolverRoutine(heap, out, KNM_CORE_ARGS, true, false, false);
}
// Swapped, so that the solver sees the core sphere first and the mesh second, the same order as in
// the mirrored routine below.
KNM_CORE_ROUTINE(KnmContact_ConvexVsCoreSphere) {
    knm_core_sphere::SolverRoutine(heap, out, KNM_CORE_ARGS, false, true, false);
}
KNM_CORE_ROUTINE(KnmContact_CoreSphereVsConvex) {
    knm_core_sphere::SolverRoutine(heap, out, KNM_CORE_ARGS, true, false, false);
}
