// The state a chain simulation works on: its links (index 0 the free lower end, the last the
// link that hangs from its anchor), collision planes and colliders, the anchor, the pin point,
// the points it outputs for drawing and its flags. The chained objects lay links out and set
// these directly; integrating, constraining and drawing them is the weapons' simulation
// (ChainSim_Step and the rest in object_kind_seams.h). Main thread.
//
//   ChainSim_Init(&chain, 38, anchor, Vec4_Set(0.07f, 0.13f, 0.99f, 0.98f), 0.95f, 1.0f);
//   ChainSim_AddPlane(&chain, groundPoint, Vec4_UnitY());
//   ChainSim_Step(&chain, dt);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

constexpr int32_t kChainSimMaxLinks = 100;
constexpr int32_t kChainSimMaxPlanes = 4;
constexpr int32_t kChainSimMaxColliders = 4;
/// Two output points per link and one more at each end.
constexpr int32_t kChainSimMaxPoints = 2 * kChainSimMaxLinks + 2;

/// A link; position - previous is its velocity for the next step.
struct ChainSimLink {
    Vec4 position;
    Vec4 previous;
};

/// A plane the links stay in front of: through `point`, facing `normal`.
struct ChainSimPlane {
    Vec4 point;
    Vec4 normal;
};

/// A capsule the links are pushed out of.
struct ChainSimCollider {
    uint64_t objectId;
    Vec4 position;
    float radius;
    float radiusSquared;
    float halfHeight;
    float value;
};

/// The link held by a joint of an object, with an offset from the joint.
struct ChainSimAnchor {
    int32_t link = -1; // -1: none
    int32_t joint = 0;
    uint64_t objectId = 0;
    Mat44 offset;
};

struct ChainSim {
    ChainSimLink links[kChainSimMaxLinks];
    int32_t linkCount = 0;
    Vec4 parameters;     // (0.07, 0.13, 0.99, 0.98) from the chained objects' set-up
    float stiffness = 0; // 0.95
    float scale = 0;     // 1.0
    float extra[3] = {}; // 1.9, 1, 1.0
    ChainSimPlane planes[kChainSimMaxPlanes];
    int32_t planeCount = 0;
    ChainSimCollider colliders[kChainSimMaxColliders];
    int32_t colliderCount = 0;
    ChainSimAnchor anchor;
    int32_t rangeFirst = 0; // the link ranges the simulation keeps (0, 0 after set-up)
    int32_t rangeLast = 0;
    Vec4 pinPoint;
    float pinHeight = 0;
    Vec4 points[kChainSimMaxPoints]; // written by the simulation
    int32_t pointCount = 0;
    uint8_t active = 0;
    uint8_t culled = 0;
    uint8_t resting = 0;
    uint8_t coiled = 0;
    int32_t restCounters[2] = {};
};

/// Empties the chain: no links, planes, colliders, anchor or points, flags clear.
void ChainSim_Clear(ChainSim* chain);
/// `count` links (clamped to 0..100) all at `at` and at rest; the parameter vector and the two
/// scalars; planes, colliders, anchor and points cleared.
void ChainSim_Init(ChainSim* chain, int32_t count, Vec4 at, Vec4 parameters, float stiffness, float scale);
/// False (nothing added) when the chain holds four planes.
bool ChainSim_AddPlane(ChainSim* chain, Vec4 point, Vec4 normal);
/// False (nothing added) when the chain holds four colliders.
bool ChainSim_AddCollider(ChainSim* chain, const ChainSimCollider& collider);
/// The link follows the object's joint with the offset; a link outside the chain is refused.
bool ChainSim_Anchor(ChainSim* chain, int32_t link, uint64_t objectId, int32_t joint, const Mat44& offset);
/// The summed distances between neighbouring links: 0 while they coincide.
float ChainSim_Length(const ChainSim* chain);
/// Both rest counters to 0: the chain wakes up.
inline void ChainSim_Wake(ChainSim* chain) {
    chain->restCounters[0] = chain->restCounters[1] = 0;
}
