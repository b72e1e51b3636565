// The dispatch tables, the per-type casts and the contact routines of solid shape pairs: the
// closed forms for spheres, boxes and capsules, portal refinement when a cylinder or a convex
// mesh takes part.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_shape_routines_detail.h"
#include "external/kinemotion2.0/src/knm_seams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace knm_shape_routines {

// Builds the tag stored with each contact point: the leaf index plus eight bytes of the shape's
// user data copied to byte offset 8. The layout of KnmSubData must keep that offset free for them.
// A negative index wraps, so -1 is stored as 0xFFFFFFFF.
KnmSubData Feature(int32_t index, const KnmShape* shape) {
    KnmSubData f{};
    f.m_kind = kKnmSubDataShape;
    f.m_leafId = static_cast<uint32_t>(index);
    std::memcpy(reinterpret_cast<uint8_t*>(&f) + 8, &shape->m_userData, 8);
    return f;
}

// Moves the uniform scale out of the transforms and into the dimensions, because the closed forms
// work with plain lengths in unscaled frames. Half extents (1, 2, 3) at scale 2 become (2, 4, 6),
// and basis columns of length 2 become unit columns. Only the x scale is read, so it stands for
// all three axes, and it must not be zero. Geometry entries past count stay zero.
Scaled Scale(const KnmShape* shape, const float* geometry, int count, const KnmTransform3& world,
             const KnmTransform3& offset) {
    Scaled s{};
    const float x = shape->m_scale.x;
    for (int i = 0; i < count; ++i) s.geometry[i] = geometry[i] * x;
    s.world = KnmTransform3_RemoveUniformScale(world, x);
    s.offset = KnmTransform3_RemoveUniformScale(offset, x);
    return s;
}

// Runs the closed form with (first, second) and stores the point; `aFirst`: A is the form's first
// shape, so its normal (first towards second) is negated to point from B towards A.
void ClosedPair(KnmContactBuffer* out, ClosedForm form, bool aFirst, const Scaled& a, int32_t indexA,
                const KnmShape* shapeA, const Scaled& b, int32_t indexB, const KnmShape* shapeB, float threshold) {
    KnmFloat3 n{}, pFirst{}, pSecond{};
    const Scaled& first = aFirst ? a : b;
    const Scaled& second = aFirst ? b : a;
    const float d = form(&n, &pFirst, &pSecond, first.geometry, first.world, second.geometry, second.world);
    // Written as a negated less-than so that a distance that is not a number is dropped too. A
    // distance equal to the threshold is also no contact.
    if (!(d < threshold)) return;
    // The form reports its points in its own order, so they are put back into A and B order before
    // being stored. The points already include the scale, which is why they go through the offsets
    // with the scale removed: a radius 1 sphere at scale 2 gives a point 2 from its centre, and
    // the full offset would push it out to 4.
    const KnmFloat3 pA = aFirst ? pFirst : pSecond, pB = aFirst ? pSecond : pFirst;
    out->AddContactPoint(d, aFirst ? -n : n, KnmTransform3_MulFloat3(a.offset, pA),
                         KnmTransform3_MulFloat3(b.offset, pB), Feature(indexA, shapeA), Feature(indexB, shapeB));
}

// The support and centre functions and the geometry of a shape kind for the solver.
struct Convex {
    // Null for primitives, whose dimensions sit in geometry. The user of the struct must then
    // point data at geometry itself, once the struct has reached its final place; a pointer set
    // inside ConvexOf could refer to a local that is gone after the return.
    const void* data;
    KnmSupportFunc support;
    KnmCentreFunc centre;
    float geometry[3];
};

// Fills in what the solver needs for one shape. Unlike Scale, it leaves the dimensions unscaled,
// since SolverPair hands the solver the world transforms with their scale still in them.
Convex ConvexOf(const KnmShape* shape) {
    Convex c{};
    // The primitives are centred on their local origin; only the convex mesh replaces this
    // function.
    c.centre = &KnmCentreZero;
    switch (shape->m_type) {
    case kKnmShapeSphere:
    case kKnmShapeCoreSphere:
        c.geometry[0] = shape->GetSphere();
        c.support = &KnmSupportSphere;
        break;
    case kKnmShapeBox: {
        const KnmFloat3 h = shape->GetBox();
        c.geometry[0] = h.x, c.geometry[1] = h.y, c.geometry[2] = h.z;
        c.support = &KnmSupportBox;
        break;
    }
    case kKnmShapeCapsule: {
        const KnmVec2 v = shape->GetCapsule();
        c.geometry[0] = v.x, c.geometry[1] = v.y;
        c.support = &KnmSupportCapsule;
        break;
    }
    case kKnmShapeCylinder: {
        const KnmVec2 v = shape->GetCylinder();
        c.geometry[0] = v.x, c.geometry[1] = v.y;
        c.support = &KnmSupportCylinder;
        break;
    }
    // Every type without a case above is read as a convex mesh, so a new kind of primitive needs
    // its own case before the pair table may send it here.
    default:
        c.data = shape->GetConvexMesh();
        c.support = &KnmSupportConvexMesh;
        c.centre = &KnmCentreConvexMesh;
        return c;
    }
    return c;
}

KnmFloat3 Rotate(const KnmMatrix3& m, KnmFloat3 v) {
    return KnmMatrix3_MulFloat3(m, v);
}

// The solver with (first, second) = (A, B), or (B, A) when `swapped` (a convex A against a
// primitive B); the stored normal points from B towards A.
void SolverPair(KnmContactBuffer* out, const KnmShape* shapeA, const KnmTransform3& offsetA,
                const KnmTransform3& worldA, int32_t indexA, const KnmShape* shapeB, const KnmTransform3& offsetB,
                const KnmTransform3& worldB, int32_t indexB, float threshold, bool swapped) {
    // Both must outlive the Collide call, because the solver is given pointers into them.
    Convex a = ConvexOf(shapeA), b = ConvexOf(shapeB);
    if (a.data == nullptr) a.data = a.geometry;
    if (b.data == nullptr) b.data = b.geometry;
    const Convex& first = swapped ? b : a;
    const Convex& second = swapped ? a : b;
    const KnmTransform3& firstWorld = swapped ? worldB : worldA;
    const KnmTransform3& secondWorld = swapped ? worldA : worldB;
    KnmMprSolver mpr;
    mpr.Init(first.data, second.data, first.support, second.support, first.centre, second.centre);
    float distance = kKnmApart;
    KnmFloat3 nFirst{}, pFirst{}, pSecond{};
    // Any result other than an answered query adds no contact.
    if (mpr.Collide(&distance, &nFirst, &pFirst, &pSecond, firstWorld, secondWorld) != kKnmQueryAnswered) return;
    // The threshold is applied to the solver's own distance; the stored one is measured again in
    // world space below.
    if (!(distance < threshold)) return;
    const KnmMatrix3 rotation{{firstWorld.col[0], firstWorld.col[1], firstWorld.col[2]}};
    const bool bothConvex = shapeA->m_type == kKnmShapeConvexMesh && shapeB->m_type == kKnmShapeConvexMesh;
    // The normal comes in the first shape's frame. In a mixed pair the table puts the primitive
    // first, and its uniform scale changes only the length of the turned normal. Two convex meshes
    // may be scaled unevenly, and then a normal needs the inverse transpose: under scale (2, 1, 1)
    // the direction (1, 1, 0) becomes (0.5, 1, 0), not (2, 1, 0). Normalising afterwards removes
    // the leftover length in both cases.
    const KnmMatrix3 m = bothConvex ? KnmMatrix3_Transpose(KnmMatrix3_Inverse(rotation)) : rotation;
    const KnmFloat3 n = KnmFloat3_Normalize(Rotate(m, nFirst));
    const KnmFloat3 wFirst = KnmTransform3_MulFloat3(firstWorld, pFirst);
    const KnmFloat3 wSecond = KnmTransform3_MulFloat3(secondWorld, pSecond);
    // Here n points from the second shape towards the first, the reverse of the closed forms, so
    // the result is positive for a gap and negative for overlap. With n = (1, 0, 0), surface
    // points at x = 3 and x = 1 give 2, while 1 and 1.5 give -0.5.
    const float d = KnmFloat3_Dot(n, wFirst - wSecond);
    const KnmFloat3 pA = swapped ? pSecond : pFirst, pB = swapped ? pFirst : pSecond;
    // The opposite sign rule to ClosedPair: n is negated only when B went first. The points are in
    // unscaled local space, so the full offsets, scale included, are the right ones here.
    out->AddContactPoint(d, swapped ? -n : n, KnmTransform3_MulFloat3(offsetA, pA), KnmTransform3_MulFloat3(offsetB, pB),
                         Feature(indexA, shapeA), Feature(indexB, shapeB));
}

// Writes one to three floats and reports how many; out must have room for three, and the rest stay
// unwritten. Everything but a box or a capsule is read as a sphere, so Closed may only be
// instantiated for table entries of those three kinds.
void Geometry(const KnmShape* shape, float* out, int* count) {
    switch (shape->m_type) {
    case kKnmShapeBox: {
        const KnmFloat3 h = shape->GetBox();
        out[0] = h.x, out[1] = h.y, out[2] = h.z;
        *count = 3;
        return;
    }
    case kKnmShapeCapsule: {
        const KnmVec2 v = shape->GetCapsule();
        out[0] = v.x, out[1] = v.y;
        *count = 2;
        return;
    }
    default:
        out[0] = shape->GetSphere();
        *count = 1;
        return;
    }
}

// Turns a closed form and its argument order into a plain function with the contact routine
// signature, so the pair table can hold it without extra state. The heap and the end transforms
// are ignored: only the start pose is tested.
template <ClosedForm kForm, bool kAFirst>
void Closed(KnmHeapManager*, KnmContactBuffer* out, const KnmShape* shapeA, const KnmTransform3& offsetA,
            const KnmTransform3& worldA, const KnmTransform3&, int32_t indexA, const KnmShape* shapeB,
            const KnmTransform3& offsetB, const KnmTransform3& worldB, const KnmTransform3&, int32_t indexB,
            float threshold) {
    float ga[3], gb[3];
    int na = 0, nb = 0;
    Geometry(shapeA, ga, &na);
    Geometry(shapeB, gb, &nb);
    const Scaled a = Scale(shapeA, ga, na, worldA, offsetA), b = Scale(shapeB, gb, nb, worldB, offsetB);
    ClosedPair(out, kForm, kAFirst, a, indexA, shapeA, b, indexB, shapeB, threshold);
}

// The solver's counterpart of Closed, likewise limited to the start pose. It passes the transforms
// on with their scale.
template <bool kSwapped>
void Solved(KnmHeapManager*, KnmContactBuffer* out, const KnmShape* shapeA, const KnmTransform3& offsetA,
            const KnmTransform3& worldA, const KnmTransform3&, int32_t indexA, const KnmShape* shapeB,
            const KnmTransform3& offsetB, const KnmTransform3& worldB, const KnmTransform3&, int32_t indexB,
            float threshold) {
    SolverPair(out, shapeA, offsetA, worldA, indexA, shapeB, offsetB, worldB, indexB, threshold, kSwapped);
}

} // namespace knm_shape_routines

// Divides the three basis columns by the scale and keeps the translation, which is a position and
// must not shrink. The scale must not be zero.
KnmTransform3 KnmTransform3_RemoveUniformScale(const KnmTransform3& t, float scale) {
    const __m128 s = knm::Splat(1.0f / scale);
    return {{knm::Mul(t.col[0], s), knm::Mul(t.col[1], s), knm::Mul(t.col[2], s), t.col[3]}};
}

// Finds the point of the capsule's core segment nearest the sphere's centre and measures from
// there. With the capsule at the origin along x, half length 2, radius 0.5, and a sphere of radius
// 1 at (5, 4, 0), t clamps to 2, v is (3, 4, 0) with length 5, the normal is (0.6, 0.8, 0) and the
// distance 3.5. The normal is in world axes, while each point is relative to its own shape's
// centre and axes. Both transforms must be free of scale.
float knmClosestCapsuleSphere(KnmFloat3* normal, KnmFloat3* pointCapsule, KnmFloat3* pointSphere,
                              const float* capsule, const KnmTransform3& capsuleTransform,
                              const float* radius, const KnmTransform3& sphereTransform) {
    const KnmFrame c = KnmFrame_Of(capsuleTransform), s = KnmFrame_Of(sphereTransform);
    const KnmFloat3 axis = c.axis[0];
    const KnmFloat3 d = s.origin - c.origin;
    const float h = capsule[0], along = KnmFloat3_Dot(axis, d);
    // Clamping to the segment ends makes the round caps work like spheres centred on those ends.
    const float t = along < -h ? -h : std::min(h, along);
    const KnmFloat3 v = d - axis * t;
    const float lengthSq = KnmFloat3_LengthSq(v);
    const float length = std::sqrt(lengthSq);
    const float distance = length - capsule[1] - *radius;
    // Returns with the outputs unwritten, so a caller has to initialise them or look at the
    // distance first; ClosedPair does both.
    if (distance > 1e38f) return distance;
    // With the sphere's centre within about 0.001 of the segment there is no usable direction, and
    // dividing by the length could divide by zero. World x is used instead, while the distance
    // keeps the measured length.
    const KnmFloat3 n = lengthSq > 1e-6f ? KnmFloat3_Div(v, length) : KnmFloat3{1.0f, 0.0f, 0.0f};
    *normal = n;
    *pointCapsule = KnmFrame_Unrotate(c, axis * t + n * capsule[1]);
    *pointSphere = KnmFrame_Unrotate(s, (-n) * *radius);
    return distance;
}

// Lets code outside the namespace tag contacts exactly as the routines here do.
KnmSubData KnmShapeSubData(int32_t index, const KnmShape* shape) {
    return knm_shape_routines::Feature(index, shape);
}

// Fills the pairs that make no contact, so dispatching them is a harmless call and not a null
// entry.
void KnmContact_None(KnmHeapManager*, KnmContactBuffer*, const KnmShape*, const KnmTransform3&, const KnmTransform3&,
                     const KnmTransform3&, int32_t, const KnmShape*, const KnmTransform3&, const KnmTransform3&,
                     const KnmTransform3&, int32_t, float) {}

// Reports a miss and leaves the output untouched.
bool KnmShapeRayCast_None(const KnmRayCastInput*, KnmRayCastOutput*, const KnmShape*, const KnmTransform3&) {
    return false;
}

bool KnmShapeSphereCast_None(const KnmSphereCastInput*, KnmSphereCastOutput*, const KnmShape*,
                             const KnmTransform3&) {
    return false;
}

// Casts by shape type: primitives scaled by their x scale in an unscaled frame, meshes and
// compounds with the full transform.

bool KnmShapeRayCast_Sphere(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                            const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    return KnmRayCastSphere(*input, *output, shape->GetSphere() * x,
                            KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeRayCast_Box(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                         const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    // All three half extents take the x scale, which matches the one factor divided out of the
    // transform; using another axis here would make the two disagree.
    return KnmRayCastBox(*input, *output, shape->GetBox() * x,
                         KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeRayCast_Capsule(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                             const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    const KnmVec2 c = shape->GetCapsule();
    // Half length and radius grow by the same factor, so the capsule keeps its proportions.
    return KnmRayCastCapsule(*input, *output, {c.x * x, c.y * x},
                             KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeRayCast_Cylinder(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                              const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    const KnmVec2 c = shape->GetCylinder();
    return KnmRayCastCylinder(*input, *output, {c.x * x, c.y * x},
                              KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeRayCast_ConvexMesh(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                                const KnmTransform3& transform) {
    // The mesh stays in its own space and the transform carries the whole scale, so uneven scales
    // work here, unlike for the primitives.
    return KnmRayCastConvexMesh(*input, *output, *shape->GetConvexMesh(), transform);
}
bool KnmShapeRayCast_LargeTriMesh(const KnmRayCastInput* input, KnmRayCastOutput* output,
                                  const KnmShape* shape, const KnmTransform3& transform) {
    const KnmLargeTriMesh* mesh = shape->GetLargeTriMesh();
    // Only mesh types that have trees may take the BVH path; the others go to the routine that
    // does without.
    if (KnmMeshTypeHasTrees(mesh->m_type))
        return KnmRayCastLargeTriMeshBvh(*input, *output, *mesh, transform);
    return KnmRayCastLargeTriMesh(*input, *output, *mesh, transform);
}
bool KnmShapeRayCast_LargeCompound(const KnmRayCastInput* input, KnmRayCastOutput* output,
                                   const KnmShape* shape, const KnmTransform3& transform) {
    return KnmRayCastLargeCompound(*input, *output, *shape->GetLargeCompound(), transform);
}

namespace knm_shape_routines {
// Not (x · y · z ≥ 0): a mirroring scale, or a product that is not a number.
bool Mirrored(const KnmShape* shape) {
    // Two negative axes cancel out: (-1, -1, 1) gives 1 and is not mirrored, while (-1, 1, 1)
    // gives -1 and is. A zero product counts as not mirrored.
    return !(shape->m_scale.x * shape->m_scale.y * shape->m_scale.z >= 0.0f);
}
} // namespace knm_shape_routines

bool KnmShapeSphereCast_Sphere(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                               const KnmShape* shape, const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    // Kept in a local because the cast takes the radius by address.
    const float radius = shape->GetSphere() * x;
    return KnmSphereCastSphere(*input, *output, &radius, KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeSphereCast_Box(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                            const KnmShape* shape, const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    return KnmSphereCastBox(*input, *output, shape->GetBox() * x,
                            KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeSphereCast_Capsule(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                const KnmShape* shape, const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    const KnmVec2 c = shape->GetCapsule();
    return KnmSphereCastCapsule(*input, *output, {c.x * x, c.y * x},
                                KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeSphereCast_Cylinder(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                 const KnmShape* shape, const KnmTransform3& transform) {
    const float x = shape->m_scale.x;
    const KnmVec2 c = shape->GetCylinder();
    const float dims[2] = {c.x * x, c.y * x};
    return KnmSphereCastCylinder(*input, *output, dims, KnmTransform3_RemoveUniformScale(transform, x));
}
bool KnmShapeSphereCast_ConvexMesh(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                   const KnmShape* shape, const KnmTransform3& transform) {
    // A mirroring scale reverses the winding of triangles, so the cast is told about it separately
    // from the transform.
    return KnmSphereCastConvexMesh(*input, *output, *shape->GetConvexMesh(), transform,
                                   knm_shape_routines::Mirrored(shape));
}
bool KnmShapeSphereCast_LargeTriMesh(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                     const KnmShape* shape, const KnmTransform3& transform) {
    // The sphere's radius has to be expressed in mesh space, where an uneven scale would make it
    // an ellipsoid. Dividing by the smallest absolute scale gives a radius that covers every axis:
    // radius 1 under scale (2, 0.5, 1) becomes 2, which y needs, although x would need only 0.5.
    // Absolute values keep a mirrored axis from giving a negative radius.
    const float least = std::fmin(std::fabs(shape->m_scale.x),
                                  std::fmin(std::fabs(shape->m_scale.y), std::fabs(shape->m_scale.z)));
    return KnmCastLargeMesh(*input, *output, *shape->GetLargeTriMesh(), transform,
                            knm_shape_routines::Mirrored(shape), input->m_radius / least);
}
// Sphere casts never hit compounds.
bool KnmShapeSphereCast_LargeCompound(const KnmSphereCastInput*, KnmSphereCastOutput*, const KnmShape* shape,
                                      const KnmTransform3&) {
    shape->GetLargeCompound();
    return false;
}

// The tables.
namespace knm_shape_routines {
// The row stride of the pair table; it has to stay equal to the bound used for
// KnmContactRoutineTable.
constexpr uint32_t kSlots = kKnmShapeRoutineSlots;
} // namespace knm_shape_routines

// Indexed by shape type, in the same order as the rows of the pair table. Slot 6, the core sphere,
// always misses unless a routine is set for it, and the last listed entry is null, so a caller of
// the getter must be ready for that.
KnmRayCastRoutine KnmRayCastRoutineTable[kKnmShapeRoutineSlots] = {
    &KnmShapeRayCast_Sphere,       &KnmShapeRayCast_Box,          &KnmShapeRayCast_Capsule,
    &KnmShapeRayCast_Cylinder,     &KnmShapeRayCast_ConvexMesh,   &KnmShapeRayCast_LargeTriMesh,
    &KnmShapeRayCast_None,         &KnmShapeRayCast_LargeCompound, &KnmShapeRayCast_None,
    &KnmShapeRayCast_None,         &KnmShapeRayCast_None,         &KnmShapeRayCast_None,
    &KnmShapeRayCast_None,         &KnmShapeRayCast_None,         &KnmShapeRayCast_None,
    &KnmShapeRayCast_None,         nullptr};

// Same order and gaps as the ray table. The compound has an entry of its own, but it reports a
// miss as well.
KnmSphereCastRoutine KnmSphereCastRoutineTable[kKnmShapeRoutineSlots] = {
    &KnmShapeSphereCast_Sphere,       &KnmShapeSphereCast_Box,          &KnmShapeSphereCast_Capsule,
    &KnmShapeSphereCast_Cylinder,     &KnmShapeSphereCast_ConvexMesh,   &KnmShapeSphereCast_LargeTriMesh,
    &KnmShapeSphereCast_None,         &KnmShapeSphereCast_LargeCompound, &KnmShapeSphereCast_None,
    &KnmShapeSphereCast_None,         &KnmShapeSphereCast_None,         &KnmShapeSphereCast_None,
    &KnmShapeSphereCast_None,         &KnmShapeSphereCast_None,         &KnmShapeSphereCast_None,
    &KnmShapeSphereCast_None,         nullptr};

namespace knm_shape_routines {
// Closed forms: the box first against anything, the capsule first against a sphere.
constexpr KnmContactRoutine kSphereSphere = &Closed<&KnmSphereSphereDistance, true>;
// The form wants the box first while A is the sphere, hence false: ClosedPair swaps the inputs and
// swaps the points back. Flipping such a flag would hand each shape's dimensions to the wrong side
// of the form.
constexpr KnmContactRoutine kSphereBox = &Closed<&KnmBoxSphereDistance, false>;
constexpr KnmContactRoutine kSphereCapsule = &Closed<&knmClosestCapsuleSphere, false>;
constexpr KnmContactRoutine kBoxSphere = &Closed<&KnmBoxSphereDistance, true>;
constexpr KnmContactRoutine kBoxBox = &Closed<&KnmBoxBoxDistance, true>;
constexpr KnmContactRoutine kBoxCapsule = &Closed<&KnmBoxCapsuleDistance, true>;
constexpr KnmContactRoutine kCapsuleSphere = &Closed<&knmClosestCapsuleSphere, true>;
// Shares its form with kBoxCapsule, so both orders of the pair give the same geometry, with the
// normal turned to suit A and B.
constexpr KnmContactRoutine kCapsuleBox = &Closed<&KnmBoxCapsuleDistance, false>;
constexpr KnmContactRoutine kCapsuleCapsule = &Closed<&KnmCapsuleCapsuleDistance, true>;
// The solver, the convex mesh always second.
constexpr KnmContactRoutine kSolved = &Solved<false>;
// For a convex mesh as A against a primitive B, which puts the primitive first as SolverPair's
// normal handling needs.
constexpr KnmContactRoutine kSolvedSwapped = &Solved<true>;

// A square table with typeA as the row and typeB as the column. The constructor writes broad
// defaults first and then overwrites them with specific pairs, so the order of its steps matters.
struct PairTable {
    KnmContactRoutine entries[kSlots * kSlots];
    constexpr PairTable() : entries{} {
        // Types 0 to 15 start out as pairs without contact. Row and column 16 keep the null from
        // entries{}, which KnmDispatchContact asserts on.
        for (uint32_t a = 0; a < 16; ++a)
            for (uint32_t b = 0; b < 16; ++b) entries[a * kSlots + b] = &KnmContact_None;
        // Rows are A and columns are B, in the order sphere, box, capsule, cylinder, convex mesh.
        // Convex against sphere is solid[4][0], a swapped entry, whereas convex against convex is
        // not swapped.
        const KnmContactRoutine solid[5][5] = {
            {kSphereSphere, kSphereBox, kSphereCapsule, kSolved, kSolved},
            {kBoxSphere, kBoxBox, kBoxCapsule, kSolved, kSolved},
            {kCapsuleSphere, kCapsuleBox, kCapsuleCapsule, kSolved, kSolved},
            {kSolved, kSolved, kSolved, kSolved, kSolved},
            {kSolvedSwapped, kSolvedSwapped, kSolvedSwapped, kSolvedSwapped, kSolved},
        };
        for (uint32_t a = 0; a < 5; ++a)
            for (uint32_t b = 0; b < 5; ++b) entries[a * kSlots + b] = solid[a][b];
        // Core sphere pairs have a separate routine for each order, so these two lists must keep
        // the same shape order as solid.
        const KnmContactRoutine withCore[5] = {&KnmContact_SphereVsCoreSphere, &KnmContact_BoxVsCoreSphere,
                                               &KnmContact_CapsuleVsCoreSphere, &KnmContact_CylinderVsCoreSphere,
                                               &KnmContact_ConvexVsCoreSphere};
        const KnmContactRoutine coreWith[5] = {&KnmContact_CoreSphereVsSphere, &KnmContact_CoreSphereVsBox,
                                               &KnmContact_CoreSphereVsCapsule, &KnmContact_CoreSphereVsCylinder,
                                               &KnmContact_CoreSphereVsConvex};
        // Joins each solid type with the large mesh (5), the core sphere (6) and the compound (7).
        // Mesh and compound use one routine for both orders, so it can receive the mesh or
        // compound as either A or B.
        for (uint32_t k = 0; k < 5; ++k) {
            entries[k * kSlots + 5] = &KnmContact_LargeMeshVsShape;
            entries[5 * kSlots + k] = &KnmContact_LargeMeshVsShape;
            entries[k * kSlots + 6] = withCore[k];
            entries[6 * kSlots + k] = coreWith[k];
            entries[k * kSlots + 7] = &KnmContact_CompoundVsShape;
            entries[7 * kSlots + k] = &KnmContact_CompoundVsShape;
        }
        // The pairs among types 5, 6 and 7. Mesh against mesh and core sphere against core sphere
        // are not listed, so they keep KnmContact_None.
        entries[5 * kSlots + 6] = &KnmContact_LargeMeshVsCoreSphere;
        entries[6 * kSlots + 5] = &KnmContact_LargeMeshVsCoreSphere;
        entries[5 * kSlots + 7] = &KnmContact_LargeMeshVsCompound;
        entries[7 * kSlots + 5] = &KnmContact_CompoundVsLargeMesh;
        entries[6 * kSlots + 7] = &KnmContact_CompoundVsCoreSphere;
        entries[7 * kSlots + 6] = &KnmContact_CompoundVsCoreSphere;
        entries[7 * kSlots + 7] = &KnmContact_CompoundVsCompound;
    }
};
// Filled at compile time, so no start-up order can see it empty.
constinit PairTable g_pairs{};
} // namespace knm_shape_routines

// A reference to the storage inside g_pairs, not a copy, so KnmSetContactRoutine changes the very
// entries that dispatch reads.
KnmContactRoutine (&KnmContactRoutineTable)[kKnmShapeRoutineSlots * kKnmShapeRoutineSlots] =
    knm_shape_routines::g_pairs.entries;

// Replaces the entry for one type. Null is accepted, and the getter then returns it.
KnmStatus KnmSetRayCastRoutine(uint8_t type, KnmRayCastRoutine routine) {
    if (type >= kKnmShapeRoutineSlots) return KNM_ERR_OUT_OF_RANGE;
    KnmRayCastRoutineTable[type] = routine;
    return KNM_OK;
}
// The index is not checked, so type must be below kKnmShapeRoutineSlots. Test the result for null
// before calling it.
KnmRayCastRoutine KnmGetRayCastRoutine(uint8_t type) {
    return KnmRayCastRoutineTable[type];
}
KnmStatus KnmSetSphereCastRoutine(uint8_t type, KnmSphereCastRoutine routine) {
    if (type >= kKnmShapeRoutineSlots) return KNM_ERR_OUT_OF_RANGE;
    KnmSphereCastRoutineTable[type] = routine;
    return KNM_OK;
}
KnmSphereCastRoutine KnmGetSphereCastRoutine(uint8_t type) {
    return KnmSphereCastRoutineTable[type];
}
// Sets one ordered pair only. Replacing the routine for a sphere against a box in both orders
// takes two calls, (0, 1) and (1, 0), and each routine must keep the normal pointing from B
// towards A.
KnmStatus KnmSetContactRoutine(uint8_t typeA, uint8_t typeB, KnmContactRoutine routine) {
    if (typeA >= kKnmShapeRoutineSlots || typeB >= kKnmShapeRoutineSlots) return KNM_ERR_OUT_OF_RANGE;
    KnmContactRoutineTable[typeA * kKnmShapeRoutineSlots + typeB] = routine;
    return KNM_OK;
}
// Both types must be in range: a typeB that is too large would land in a later row and return the
// routine of another pair.
KnmContactRoutine KnmGetContactRoutine(uint8_t typeA, uint8_t typeB) {
    return KnmContactRoutineTable[typeA * kKnmShapeRoutineSlots + typeB];
}

// Picks the routine by the two types in the order given and passes every argument on unchanged, so
// swapping A and B at the call also reverses the stored normals. The heap and end transforms
// matter only to routines that use them; the closed forms and the solver do not. Contacts are
// added to out, and a pair without contact adds none.
void KnmDispatchContact(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                        const KnmTransform3& offsetA, const KnmTransform3& worldA, const KnmTransform3& worldAEnd,
                        int32_t indexA, const KnmShape* shapeB, const KnmTransform3& offsetB,
                        const KnmTransform3& worldB, const KnmTransform3& worldBEnd, int32_t indexB, float threshold) {
    const KnmContactRoutine routine = KnmGetContactRoutine(shapeA->m_type, shapeB->m_type);
    KNM_ASSERT_AT(routine != nullptr, KNM_PATH_SRC "base_level/collision/knm_shape_routines", __LINE__,
                  "routine!=nullptr");
    routine(heap, out, shapeA, offsetA, worldA, worldAEnd, indexA, shapeB, offsetB, worldB, worldBEnd, indexB,
            threshold);
}
