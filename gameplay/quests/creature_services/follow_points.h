// The scoring helpers of the AI positioning jobs. A follow-point job (one per request, on a
// scheduler worker) places the candidate points of a follow point cloud around the creature being
// followed and scores each for the follower: FollowPoint_Evaluate fills one FollowPointEvaluation
// per point, FollowPointCloud_Evaluate writes them all into the worker's frame memory (the cloud's
// points, then its rings); the job then picks one. Every function is pure over its arguments and
// the calling thread's frame stack: jobs share nothing but the read-only cloud records.
//
// The cloud job's names: its candidate (FollowCandidate) is FollowPointEvaluation, its candidate
// builder is FollowPoint_Evaluate, and FollowPoint_PointOnCircle is FollowPoint_Place.
//
//   FollowPointFrame frame = FollowPointFrame_Make(*cloud, target, facing, velocity, follower,
//                                                  followerAxis, recentVelocity);
//   tb::ScopedStandardBookmarkAllocator scratch;   // the evaluations live until it ends
//   uint32_t count = 0;
//   FollowPointEvaluation* points = FollowPointCloud_Evaluate(frame, *cloud, view, slots,
//                                                             sizeof(Slot), kSlots, &count);
#pragma once

#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tAIFollowPointCloud, DebugShowWeights) == 0 &&
              offsetof(dc::tAIFollowPointCloud, DebugShowWeightDetail) == 1 &&
              offsetof(dc::tAIFollowPointCloud, DistanceWeight) == 20 &&
              offsetof(dc::tAIFollowPointCloud, PriorityWeight) == 24 &&
              offsetof(dc::tAIFollowPointCloud, FacingWeight) == 28 &&
              offsetof(dc::tAIFollowPointCloud, FutureDistance) == 32 &&
              offsetof(dc::tAIFollowPointCloud, FutureTime) == 36 &&
              offsetof(dc::tAIFollowPointCloud, SwitchToInvalidGraceTime) == 40 &&
              offsetof(dc::tAIFollowPointCloud, PointFacingReference) == 44 &&
              offsetof(dc::tAIFollowPointCloud, PointPlacement) == 45 &&
              offsetof(dc::tAIFollowPointCloud, InvalidationTimerMode) == 46 &&
              offsetof(dc::tAIFollowPointCloud, Points) == 48 &&
              offsetof(dc::tAIFollowPointCloud, PointRings) == 64 &&
              offsetof(dc::tAIFollowPointCloud, Arcs) == 80);
static_assert(sizeof(dc::Array<dc::tAIFollowPointCloud_tPoint>) == 12);
static_assert(sizeof(dc::tAIFollowPointCloud_tPointAttributes) == 20 &&
              offsetof(dc::tAIFollowPointCloud_tPointAttributes, Distance) == 0 &&
              offsetof(dc::tAIFollowPointCloud_tPointAttributes, Priority) == 4 &&
              offsetof(dc::tAIFollowPointCloud_tPointAttributes, InvalidMinTime) == 8 &&
              offsetof(dc::tAIFollowPointCloud_tPointAttributes, FutureDistance) == 12 &&
              offsetof(dc::tAIFollowPointCloud_tPointAttributes, FutureTime) == 16);
static_assert(sizeof(dc::tAIFollowPointCloud_tPoint) == 24 &&
              offsetof(dc::tAIFollowPointCloud_tPoint, Angle) == 20);
static_assert(sizeof(dc::tAIFollowPointCloud_tPointRing) == 24 &&
              offsetof(dc::tAIFollowPointCloud_tPointRing, Count) == 20);
static_assert(sizeof(dc::tAIFollowPointCloud_tArc) == 24 &&
              offsetof(dc::tAIFollowPointCloud_tArc, CenterAngle) == 0 &&
              offsetof(dc::tAIFollowPointCloud_tArc, SweepAngle) == 4 &&
              offsetof(dc::tAIFollowPointCloud_tArc, StartDistance) == 8 &&
              offsetof(dc::tAIFollowPointCloud_tArc, EndDistance) == 12 &&
              offsetof(dc::tAIFollowPointCloud_tArc, DistanceWeight) == 16 &&
              offsetof(dc::tAIFollowPointCloud_tArc, PriorityWeight) == 20);
#pragma GCC diagnostic pop

// ePointFacingReference, ePointPlacement.
constexpr uint8_t kPointFacingNormal = 0;
constexpr uint8_t kPointFacingRecentVelocity = 1;
constexpr uint8_t kPointPlacementLocalSpace = 0;
constexpr uint8_t kPointPlacementWorldAligned = 1;

/// What every evaluation of one request shares; the job builds it once. Y is up.
struct alignas(16) FollowPointFrame {
    Vec4 targetPosition;
    Vec4 facingReference; // local-space placement turns with it
    Vec4 targetVelocity;
    Vec4 followerPosition;
    Vec4 followerAxis;      // the follower's facing
    Vec4 motionDirection;   // the recent velocity at unit length (x, y, z), its w kept
    float futureTime;       // the cloud's FutureTime
    float futureDistance;   // the cloud's FutureDistance
    float distanceWeight;   // the cloud's DistanceWeight
    float priorityWeight;   // the cloud's PriorityWeight
    float facingWeight;     // the cloud's FacingWeight
    uint8_t pointPlacement; // the cloud's PointPlacement
    /// Vec_YawBetween(+Z, facing reference) and the fast length of the target velocity, taken once
    /// for every point of the request; FollowPointFrame_Make fills them (a frame built field by
    /// field calls FollowPointFrame_Prepare).
    float facingYaw;
    float targetSpeed;
};

/// One candidate point, written by FollowPoint_Evaluate; the job keeps the fields marked so.
struct alignas(16) FollowPointEvaluation {
    uint8_t outsideArcs; // world aligned and held by no arc
    Vec4 position;
    Vec4 futurePoint;  // position + reach x motion direction
    Vec4 futureTarget; // target position + reach x motion direction
    float distanceCost;
    float priorityCost;
    float arcDistanceCost;
    float arcPriorityCost;
    float facingCost;
    float invalidMinTime;
    float totalDistanceCost;
    float totalPriorityCost;
    int32_t state; // ePointState; starts usable (0), then the job's
    float score;   // 0, then the job's
    // The job's own.
    uint8_t toPoint;
    uint8_t pointToFuture;
    uint8_t futureToFuture;
    uint8_t crossesNoCrossLine;
    uint8_t entersCircle;
    int32_t failureCount;
    void* stateEntry; // the job's record of this point, passed in
};

/// The frame of a request from its cloud: the vectors as given, the motion direction the recent
/// velocity scaled to unit length in x, y and z (unchanged when its squared length is 1e-30 or
/// less, w kept), the cloud's weights, future values and placement.
FollowPointFrame FollowPointFrame_Make(const dc::tAIFollowPointCloud& cloud, Vec4 targetPosition,
                                       Vec4 facingReference, Vec4 targetVelocity, Vec4 followerPosition,
                                       Vec4 followerAxis, Vec4 recentVelocity);

/// Takes the frame's facing yaw from its facing reference and its target speed from its velocity.
void FollowPointFrame_Prepare(FollowPointFrame* frame);

/// The point at the angle (radians) and radius around the target: target + radius x (-sin psi, 0,
/// cos psi), w the target's, with psi = angle plus, in local space, the yaw from +Z to the facing
/// reference. Angle 0 lies along the facing reference (local) or +Z (world aligned).
Vec4 FollowPoint_Place(float angle, float radius, Vec4 targetPosition, Vec4 facingReference,
                       bool worldAligned);

/// Whether the arc holds a point at the angle (radians) and radius, its centre turned by the yaw
/// from +Z to the facing reference: StartDistance <= radius <= EndDistance and the angle within
/// SweepAngle of the centre (both inclusive).
bool FollowPoint_InArc(float angle, float radius, const dc::tAIFollowPointCloud_tArc& arc,
                       Vec4 facingReference);

/// Scores one candidate point: position, future points, distance, priority, arc (world-aligned
/// placement only) and facing costs, the invalid minimum time and the state entry; the job's own
/// fields are left as they are.
void FollowPoint_Evaluate(FollowPointEvaluation* out, void* stateEntry,
                          const dc::tAIFollowPointCloud_tPointAttributes& attributes, float angle,
                          float radius, const FollowPointFrame& frame,
                          const dc::tAIFollowPointCloud_tArc* arcs, uint32_t arcCount);

/// Evaluates every candidate point of the cloud into the calling thread's frame stack, in order:
/// one per tPoint (Angle in degrees), then for each ring Count points at 2 pi / Count x k. Point i
/// takes the state entry states + i x stateStride (null states: null entries). Arrays that do not
/// lie in the view are logged and left out; points beyond what the frame stack holds, or beyond
/// stateCount when states are given, are logged and dropped. Null and 0 when none fits.
FollowPointEvaluation* FollowPointCloud_Evaluate(const FollowPointFrame& frame,
                                                 const dc::tAIFollowPointCloud& cloud,
                                                 const WadDataView& view, void* states, uint32_t stateStride,
                                                 uint32_t stateCount, uint32_t* count);
