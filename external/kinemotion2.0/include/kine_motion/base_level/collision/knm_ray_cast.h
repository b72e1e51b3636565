// Ray casts, one shape at a time: where the segment start → start + direction first enters the
// shape. A kernel reports only a hit strictly before the output's fraction and otherwise leaves
// every byte of the output as it was, so kernels run into one output keep the nearest hit.
//
//   KnmRayCastOutput out{};  out.m_fraction = 1.0f;
//   if (KnmRayCastBox(in, out, halfExtents, boxTransform)) hitPoint = start + direction * out.m_fraction;
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sub_data.h"

#include <cstddef>
#include <cstdint>

struct KnmConvexMesh;
struct KnmLargeTriMesh;
struct KnmLargeCompound;

/// Which sides of a large mesh's facets a ray may hit (the winding normal (V1 − V0) × (V2 − V0));
/// values 3-255 hit nothing. Primitives and convex meshes ignore it.
enum KnmFacetMode : uint8_t {
    kKnmFacetModeFront = 0, // the direction points against the winding normal
    kKnmFacetModeBack = 1,
    kKnmFacetModeBoth = 2, // either side, |direction · winding normal| ≥ 1e-5
};

// Also called KnmRayQuery.
struct alignas(16) KnmRayCastInput {
    uint32_t m_carried[4]; // the caller's; no kernel reads them
    KnmVector3 m_startPosition;
    KnmVector3 m_direction;    // end − start
    uint32_t m_filterMasks[2]; // read by the compound walk only; all ones from the world
    uint8_t m_facetMode;       // KnmFacetMode
    uint8_t m_pad[7];
};
static_assert(sizeof(KnmRayCastInput) == 64 && alignof(KnmRayCastInput) == 16 &&
              offsetof(KnmRayCastInput, m_startPosition) == 16 &&
              offsetof(KnmRayCastInput, m_direction) == 32 &&
              offsetof(KnmRayCastInput, m_filterMasks) == 48 && offsetof(KnmRayCastInput, m_facetMode) == 56);

// Also called KnmRayHit.
struct alignas(16) KnmRayCastOutput {
    KnmVector3 m_contactNormal; // world, facing the start's side (primitives: unit but for a point sphere)
    float m_fraction;           // in: the bound; out: the hit's fraction
    uint8_t m_reserved[3];      // never touched by a kernel
    uint8_t m_flags;            // bit 0 hit; a hit sets it and keeps the other bits
    KnmSubData m_subData;
};
static_assert(sizeof(KnmRayCastOutput) == 48 && offsetof(KnmRayCastOutput, m_fraction) == 16 &&
              offsetof(KnmRayCastOutput, m_flags) == 23 && offsetof(KnmRayCastOutput, m_subData) == 24);

/// Bit 0 of both cast outputs' m_flags.
constexpr uint8_t kKnmCastHit = 0x01;

// The kernels (any thread, pure, no allocation). Primitives take their dimensions already scaled
// and a rigid transform; capsules and cylinders lie along local x. A start inside a primitive or a
// hull is no hit. A primitive hit writes only the first sub-data byte (kind 1, bits 4-7 kept).

/// In world space about the transform's translation; a start on the surface moving in hits at 0.
bool KnmRayCastSphere(const KnmRayCastInput& input, KnmRayCastOutput& output, float radius,
                      const KnmTransform3& transform);
/// A start on a face does not hit it (t = 0 is refused); no t ≤ 1 test of its own. Equal entries
/// go to z over y over x.
bool KnmRayCastBox(const KnmRayCastInput& input, KnmRayCastOutput& output, const KnmFloat3& halfExtents,
                   const KnmTransform3& transform);
/// {half length, radius}. The end at +h wins equal fractions.
bool KnmRayCastCapsule(const KnmRayCastInput& input, KnmRayCastOutput& output, KnmVec2 capsule,
                       const KnmTransform3& transform);
/// {half length, radius}, flat caps; a cap hit exactly on the rim is not one.
bool KnmRayCastCylinder(const KnmRayCastInput& input, KnmRayCastOutput& output, KnmVec2 cylinder,
                        const KnmTransform3& transform);
/// Front faces only, the transform may carry scale. Writes kind 2, the facet, the weights of the
/// hit point and the facet's user value when the mesh has them; an equal fraction keeps the
/// lower facet.
bool KnmRayCastConvexMesh(const KnmRayCastInput& input, KnmRayCastOutput& output, const KnmConvexMesh& mesh,
                          const KnmTransform3& transform);
/// Large meshes by island list (types 0, 1) or by island tree (types 2, 3, 7), the transform may
/// carry scale: the nearest facet crossing the facet mode allows. Writes the island, kind 2, the
/// facet (type 7: the record's first triangle number, + 1 for its second), the weights of the
/// start's projection onto the facet and its user value; equal fractions keep the first tested.
bool KnmRayCastLargeTriMesh(const KnmRayCastInput& input, KnmRayCastOutput& output,
                            const KnmLargeTriMesh& mesh, const KnmTransform3& transform);
bool KnmRayCastLargeTriMeshBvh(const KnmRayCastInput& input, KnmRayCastOutput& output,
                               const KnmLargeTriMesh& mesh, const KnmTransform3& transform);
/// Compounds: the line walk of the box tree in the compound's frame (KnmLargeCompound::CastLine,
/// the leaf filter against m_filterMasks), each passing child through the ray-cast table of its
/// type at its scaled offset. A hit writes kind 3, the leaf's node index and the child's user
/// value over the child's record; the normal goes back by the inverse-transpose.
bool KnmRayCastLargeCompound(const KnmRayCastInput& input, KnmRayCastOutput& output,
                             const KnmLargeCompound& compound, const KnmTransform3& transform);
struct KnmShape;
/// One child of that walk: `context` is the walk's own (compound-frame ray, output, hit byte).
/// Always true: the walk goes on.
bool KnmRayCastCompoundChild(uint32_t leaf, const KnmShape& child, void* context);
/// The large meshes' facet test: the fraction 0 ≤ t ≤ 1 where s + t d crosses (V0, V1, V2),
/// seen from the side the facet mode allows (both: not within 1e-5 of the plane; above 2: none).
bool KnmRayTriangleByMode(const KnmFloat3& s, const KnmFloat3& d, uint8_t mode, const KnmFloat3& v0,
                          const KnmFloat3& v1, const KnmFloat3& v2, float* fraction);

/// The box test of the box kernel without its fraction checks: false for a start strictly inside
/// or a miss, else the entry fraction (any sign) and the local axis normal.
bool KnmRayAabbSlabNormal(const KnmFloat3& start, const KnmFloat3& direction, const KnmFloat3& halfExtents,
                          float* fraction, KnmFloat3* normal);
/// v / |v| when v · v > 1e-5, else −w / |w|.
KnmFloat3 KnmNormalizeOrNegate(const KnmFloat3& v, const KnmFloat3& w);
