// The filter and hit records every world query shares, and the acceptance logic over them: which
// bodies may be hit (object test), which of their shapes are tested (shape test), which hits
// count (surface test, callbacks) and which hit becomes the result (best-hit rule).
//
//   collision::QueryFilter filter = collision::QueryFilter::Defaults();
//   filter.GeometrySet = 0;
//   collision::QueryHit hit;
//   if (collision::RayCast(from, to, &filter, &hit) != 0) use(hit.position, hit.client);
//
// Queries run on any thread, many at once; the records are the caller's and the callbacks run on
// the querying thread.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_collidable_implementation.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"

#include <cstdint>

class CollisionClient;
class goGameObject;
namespace physics {
class PhysicsWorld;
}

namespace collision {

constexpr float kNoHitFraction = 3.4028235e38f;
constexpr uint32_t kQueryWorldCount = 8;

struct QueryFilter;
struct QueryHit;
/// 0 test the body, 1 skip it, 2 test it and stop after it.
using ObjectCallback = int (*)(const QueryFilter* filter, CollisionClient* client, goGameObject* object,
                               const QueryFilter* same);
/// 0 keep the hit, 1 drop it, 2 keep it and stop.
using HitCallback = int (*)(const QueryFilter* filter, QueryHit* hit, int zero, const QueryFilter* same);

enum : uint8_t { kQueryWantDepth = 0x01 };

struct QueryFilter {
    goGameObject* ExcludeGameObject;
    uint32_t EntityType;
    uint32_t CollidesWith;
    uint32_t controllerIncludeMask; // ~0: any
    uint32_t controllerExcludeMask;
    uint64_t AcceptMaterialFlags; // ~0: any
    uint64_t RejectMaterialFlags;
    uint32_t motionKindMask;
    int16_t groupIds[2]; // -1: unset
    uint8_t excludeDescendants;
    ObjectCallback objectCallback;
    HitCallback hitCallback;
    goGameObject* SourceGameObject;
    void* userData;
    int32_t GeometrySet; // world 0..7
    uint64_t preferredMaterialFlags;
    int32_t FindAnything;
    uint8_t wantDepth; // bit 0, point queries

    /// The script's defaults: entity type 0x10002, collides with 12, every material and motion
    /// kind, no groups, world 0.
    static QueryFilter Defaults();
};

struct QueryHit {
    float position[4];      // w = 1
    float localPosition[4]; // hit body's frame, w = 1
    float normal[4];        // w = 0
    float localNormal[4];
    CollisionClient* client;
    const uint8_t* attributes; // the hit shape's surface record
    uint64_t reserved0;
    float depth;
    float fraction;
    uint16_t nodeIndex;
    uint16_t reserved1;
    uint8_t shapeIndex;

    /// All zero, fraction the largest float.
    void Clear();
};

/// The flag word (bytes 4..7) of a surface record; 0 for none.
uint32_t AttributeFlags(const uint8_t* attributes);

/// The world the filter names, or null for an index outside 0..7 or a world not set up.
physics::PhysicsWorld** QueryWorld(const QueryFilter* filter);

/// False when wantDepth is clear; in world 5 only for shapes the registration scan did not mark.
bool WantsDepth(const QueryFilter* filter, const CollisionClient* client, uint32_t shapeIndex);
/// The kind-th of seven consecutive pointers, null for kinds past 6.
const void* GetIndexedPointer(const void* const* table, uint32_t kind);
/// 0xFF01 when the pairs admit each other, 0xFF00 when the first ids are set and equal and the
/// second ones are not.
uint32_t GroupPairTest(int16_t a0, int16_t a1, int16_t b0, int16_t b1);
bool MasksMatch(uint32_t catA, uint32_t colA, uint32_t catB, uint32_t colB);

/// Rotation and local position of a body (positions of bodies off cell 0 are relative to their
/// cell).
KnmTransform3 BodyTransform(const KnmRigidState& state);
/// A world point made relative to the body's cell.
KnmFloat3 IntoBodyCell(const KnmFloat3& p, const KnmRigidState& state);
inline KnmFloat3 ToFloat3(const float v[4]) {
    return {v[0], v[1], v[2]};
}
inline void StoreFloat4(float out[4], const KnmFloat3& v, float w) {
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = w;
}

/// A query's private state: the filter, the result, the working hit and the kept count.
class QueryContext {
public:
    /// Clears the result (fraction the largest float) and the working hit.
    QueryContext(const QueryFilter* filter, QueryHit* result);

    /// The object test of body `bodyIndex` of `world`; on success the working hit holds its
    /// client.
    bool AcceptBody(physics::PhysicsWorld* world, uint32_t bodyIndex);
    /// Both masks of the filter meet the shape's bits.
    bool AcceptShape(const KnmShape& shape) const;
    /// Node index, attributes, surface test, hit callback and best-hit rule for the working hit;
    /// true when the query must end now.
    bool AcceptHit(const KnmCollidable& collidable, uint32_t shapeIndex, uint32_t subIndex);
    void LookUpAttributes(const KnmCollidable& collidable, uint32_t shapeIndex, uint32_t subIndex);
    /// The surface test, the callback and the best-hit rule once node index and attributes are
    /// set; true when the query must end now.
    bool AcceptPreparedHit(uint32_t shapeIndex);

    /// The object callback answered 2 for the current body.
    bool StopAfterBody() const { return stopAfterBody_; }
    bool Stopped() const { return stopped_; }
    uint32_t Count() const { return count_; }
    CollisionClient* Client() const { return hit.client; }

    QueryHit hit; // the working hit
    const QueryFilter* filter;
    QueryHit* result;

private:
    uint32_t count_ = 0;
    bool stopAfterBody_ = false;
    bool stopped_ = false;
};

} // namespace collision
