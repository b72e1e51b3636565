// Ray and sphere casts through one physics world (the filter's GeometrySet): the world's segment
// broadphase yields candidate bodies, each candidate's shapes go through the library's cast
// tables, and every body, shape and hit through the shared filter. A predicted cast tests each
// shape of a moving body where its velocity carries it: the segment runs from
// start − t0·timeScale·v to end − t1·timeScale·v.
//
//   collision::QueryHit hit;
//   collision::RayCast(eye, target, &filter, &hit);               // fraction 3.4028235e38: none
//   collision::CastFilteredSimple(a, b, radius, &filter, &hit);   // radius.x
//
// Any thread, many at once; candidate chunks come from the calling thread's frame memory. A cast
// from a job needs the world left alone from its kick to its finish: no step, no body added,
// moved or removed (the frame kicks the player's forward ray after the soldiers' pass and waits
// for it before the behaviours run).
#pragma once

#include "engine/physics/collision_query.h"
#include "engine/physics/hit_id_list.h"

#include "core/math/vec4.h"

#include <cstdint>
#include <cstring>

namespace collision {

// Statistics flags of CastClosest.
enum : uint8_t {
    kCastStatsStaticTime = 0x01,
    kCastStatsMovingTime = 0x02,
    kCastStatsCounts = 0x04,
    kCastStatsCandidateIds = 0x08,
    kCastStatsNarrowTime = 0x10,
    kCastStatsShapeTests = 0x20,
};

struct CastStats {
    static constexpr uint32_t kMaxIds = 64;
    uint16_t candidateIds[kMaxIds]; // the first 64, broadphase order
    uint16_t shapeTests[40];        // by shape type
    int64_t narrowTicks;
    int64_t broadphaseTicks; // always
    int64_t staticTicks;
    int64_t movingTicks;
    uint32_t candidateCount;
    uint32_t staticCount;
    uint32_t movingCount;
};

/// The segment and its prediction for one narrow phase.
struct CastSegment {
    KnmFloat3 start;
    KnmFloat3 displacement;
    float radius; // sphere casts
    bool predict;
    float before; // t0 × timeScale
    float after;  // t1 × timeScale
};

uint32_t CastClosest(const float from[4], const float to[4], bool predict, float t0, float t1,
                     float timeScale, const QueryFilter* filter, QueryHit* result, uint8_t statsFlags,
                     CastStats* stats);
/// Sphere of radius[0].
uint32_t CastFiltered(const float from[4], const float to[4], const float radius[4], bool predict, float t0,
                      float t1, float timeScale, const QueryFilter* filter, QueryHit* result);
/// Predicted ray cast against the body of one client, whatever its box.
uint32_t CastAgainstClient(const float from[4], const float to[4], const QueryFilter* filter,
                           QueryHit* result, CollisionClient* client, float t0, float t1, float timeScale);
uint32_t CastAgainstClients(const float from[4], const float to[4], const QueryFilter* filter,
                            QueryHit* result, CollisionClient* const* clients, uint32_t count);

/// The narrow phases over a candidate list, into `context`; the kept count.
uint32_t NarrowPhaseCast(physics::PhysicsWorld* world, const physics::HitIdList& candidates,
                         const CastSegment& segment, QueryContext* context, uint8_t statsFlags,
                         CastStats* stats);
uint32_t NarrowPhaseSphereCast(physics::PhysicsWorld* world, const physics::HitIdList& candidates,
                               const CastSegment& segment, QueryContext* context);

inline uint32_t RayCast(const float from[4], const float to[4], const QueryFilter* filter, QueryHit* result) {
    return CastClosest(from, to, false, 0, 0, 0, filter, result, 0, nullptr);
}

/// The ray between two points (their w ignored): true when a body's shape lies inside the
/// segment, with `result` its closest hit.
inline bool RayCastBetween(Vec4 from, Vec4 to, const QueryFilter* filter, QueryHit* result) {
    float a[4], b[4];
    std::memcpy(a, &from, sizeof a);
    std::memcpy(b, &to, sizeof b);
    a[3] = b[3] = 1.0f;
    result->Clear();
    result->fraction = kNoHitFraction;
    RayCast(a, b, filter, result);
    return result->client != nullptr && result->fraction <= 1.0f;
}

/// The nearest hit point of the ray inside its segment; false (out untouched) when nothing is
/// hit.
bool RayHitPoint(const float from[4], const float to[4], const QueryFilter* filter, float out[4]);

/// A cast through one world for callers that hold only its words: a sphere of `radius` when it
/// is above 0, else a ray; the filter word is what the cast collides with, the callbacks and
/// user data go to the filter as they stand.
struct WorldCastQuery {
    int32_t world = 0;
    goGameObject* ignore = nullptr;
    float from[4] = {0, 0, 0, 1};
    float to[4] = {0, 0, 0, 1};
    float radius = 0.0f;
    uint32_t filterWord = 0;
    ObjectCallback candidateFilter = nullptr;
    HitCallback hitFilter = nullptr;
    void* userData = nullptr;

    /// Whether anything was hit; a miss leaves `hit` cleared (fraction the largest float).
    bool Run(QueryHit* hit) const;
};

/// The filter words of look-at monitors' line of sight.
constexpr uint32_t kLookAtEntityType = 0x10002;
constexpr uint32_t kLookAtCollidesWith = 30;
/// Whether a ray from `eye` to `target` in world 0 hits something on the way (the look-at
/// monitors' words), `ignore` (may be null) left out.
bool LookAtObstructed(const float eye[4], const float target[4], goGameObject* ignore);
inline uint32_t CastClosestPredicted(const float from[4], const float to[4], float t0, float t1,
                                     float timeScale, const QueryFilter* filter, QueryHit* result) {
    return CastClosest(from, to, true, t0, t1, timeScale, filter, result, 0, nullptr);
}
inline uint32_t CastClosestPredictedStats(const float from[4], const float to[4], float t0, float t1,
                                          float timeScale, const QueryFilter* filter, QueryHit* result,
                                          uint8_t statsFlags, CastStats* stats) {
    return CastClosest(from, to, true, t0, t1, timeScale, filter, result, statsFlags, stats);
}
inline uint32_t CastClosestStats(const float from[4], const float to[4], const QueryFilter* filter,
                                 QueryHit* result, uint8_t statsFlags, CastStats* stats) {
    return CastClosest(from, to, false, 0, 0, 0, filter, result, statsFlags, stats);
}
inline uint32_t CastFilteredSimple(const float from[4], const float to[4], const float radius[4],
                                   const QueryFilter* filter, QueryHit* result) {
    return CastFiltered(from, to, radius, false, 0, 0, 0, filter, result);
}
inline uint32_t CastFilteredPredicted(const float from[4], const float to[4], const float radius[4], float t0,
                                      float t1, float timeScale, const QueryFilter* filter,
                                      QueryHit* result) {
    return CastFiltered(from, to, radius, true, t0, t1, timeScale, filter, result);
}

} // namespace collision
