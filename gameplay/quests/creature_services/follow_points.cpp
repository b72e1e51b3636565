/*
 * Turns a follow point cloud into a list of candidate positions around a target, each with its
 * separate costs. A frame holds the values shared by the points, with the facing yaw and target
 * speed worked out once by FollowPointFrame_Prepare. FollowPointCloud_Evaluate counts the single
 * and ring points, takes one block of the thread's frame memory and fills it through
 * FollowPoint_Evaluate. When memory or state records run short it drops points from the end of
 * that order and logs it.
 */
#include "gameplay/quests/creature_services/follow_points.h"

#include "core/math/geometry.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"

#include <cinttypes>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInverseTwoPi = 0.15915494f;
constexpr float kDegreesToRadians = 0.017453292f;

// floor by truncation toward zero, one less for a negative value with a fraction; a quotient
// outside the 32-bit range stands for its own floor.
inline float TruncatingFloor(float q) {
    // The negated test also sends NaN out here; converting it or an out-of-range value to int32_t
    // would be undefined.
    if (!(q >= -2147483648.0f && q < 2147483648.0f)) return q;
    const float whole = static_cast<float>(static_cast<int32_t>(q));
    return q < 0.0f && whole != q ? whole - 1.0f : whole;
}

// The radius limits are inclusive, and the sweep counts to each side of the center, so 30 covers
// 60 degrees in all. Example with yaw 0, center 270 and angle 280 degrees: c is 450, wrapped
// becomes 450 - 360 - 180 = -90, and delta is |fmod(280 + 90 + 180, 360) - 180| = 10, which a
// sweep of 30 holds.
inline bool ArcHolds(float angle, float radius, const dc::tAIFollowPointCloud_tArc& arc, float facingYaw) {
    if (!(arc.StartDistance <= radius && radius <= arc.EndDistance)) return false;
    const float c = facingYaw + arc.CenterAngle * kDegreesToRadians + kPi;
    const float wrapped = c - TruncatingFloor(c * kInverseTwoPi) * kTwoPi - kPi;
    const float delta = std::fabs(std::fmod(angle - wrapped + kPi, kTwoPi) - kPi);
    return arc.SweepAngle * kDegreesToRadians >= delta;
}

inline float Max(float a, float b) {
    return a > b ? a : b;
}

// Angle 0 lies along +z and 90 degrees along -x: radius 2 at 90 degrees gives the target plus (-2,
// 0, 0). The height stays the target's.
inline Vec4 PlaceAt(float psi, float radius, Vec4 target) {
    const Vec4 offset = Vec4_Set(-std::sin(psi) * radius, 0.0f, std::cos(psi) * radius, 0.0f);
    return Vec4_Add(target, offset); // w: the target's
}

} // namespace

// FollowPoint_Evaluate reads these two results and not their sources, so this must run again after
// facingReference or targetVelocity changes.
void FollowPointFrame_Prepare(FollowPointFrame* frame) {
    frame->facingYaw = Vec_YawBetween(Vec4_UnitZ(), frame->facingReference);
    frame->targetSpeed = Vec4_GetX(Vec4_Length3(frame->targetVelocity));
}

FollowPointFrame FollowPointFrame_Make(const dc::tAIFollowPointCloud& cloud, Vec4 targetPosition,
                                       Vec4 facingReference, Vec4 targetVelocity, Vec4 followerPosition,
                                       Vec4 followerAxis, Vec4 recentVelocity) {
    FollowPointFrame frame;
    frame.targetPosition = targetPosition;
    frame.facingReference = facingReference;
    frame.targetVelocity = targetVelocity;
    frame.followerPosition = followerPosition;
    frame.followerAxis = followerAxis;
    // The direction of the look-ahead comes from recentVelocity, while its speed comes from
    // targetVelocity.
    frame.motionDirection = Vec4_Normalize3(recentVelocity);
    frame.futureTime = cloud.FutureTime;
    frame.futureDistance = cloud.FutureDistance;
    frame.distanceWeight = cloud.DistanceWeight;
    frame.priorityWeight = cloud.PriorityWeight;
    frame.facingWeight = cloud.FacingWeight;
    frame.pointPlacement = cloud.PointPlacement;
    FollowPointFrame_Prepare(&frame);
    return frame;
}

Vec4 FollowPoint_Place(float angle, float radius, Vec4 targetPosition, Vec4 facingReference,
                       bool worldAligned) {
    const float yaw = worldAligned ? 0.0f : Vec_YawBetween(Vec4_UnitZ(), facingReference);
    return PlaceAt(yaw + angle, radius, targetPosition);
}

bool FollowPoint_InArc(float angle, float radius, const dc::tAIFollowPointCloud_tArc& arc,
                       Vec4 facingReference) {
    return ArcHolds(angle, radius, arc, Vec_YawBetween(Vec4_UnitZ(), facingReference));
}

void FollowPoint_Evaluate(FollowPointEvaluation* out, void* stateEntry,
                          const dc::tAIFollowPointCloud_tPointAttributes& attributes, float angle,
                          float radius, const FollowPointFrame& frame,
                          const dc::tAIFollowPointCloud_tArc* arcs, uint32_t arcCount) {
    // Only local space turns the points with the target's facing. In the other placements the
    // angle is a world angle, and the arcs, where they apply, turn with the facing instead.
    const bool placedInWorld = frame.pointPlacement != kPointPlacementLocalSpace;
    const Vec4 position =
        PlaceAt((placedInWorld ? 0.0f : frame.facingYaw) + angle, radius, frame.targetPosition);

    // The larger of the cloud's and the point's value counts, for distance and time separately.
    // With distances 2 and 1, times 0.5 and 1 and speed 3, the reach is max(2, 3 * 1) = 3.
    const float reach = Max(Max(frame.futureDistance, attributes.FutureDistance),
                            frame.targetSpeed * Max(frame.futureTime, attributes.FutureTime));
    const Vec4 ahead = Vec4_Scale(frame.motionDirection, reach);
    const Vec4 toPoint = Vec4_Sub(position, frame.followerPosition);
    // One reciprocal square root for the distance (Vec4_Length3) and the direction
    // (Vec4_Normalize3): the same values, each with its own threshold.
    const float squared = Vec4_GetX(Vec4_LengthSquared3(toPoint));
    const float inverse = Vec4_GetX(Vec4{vec4_detail::RsqrtRefined(_mm_set_ss(squared))});
    // With the follower exactly on the point, squared is 0 and the inverse is not used: distance
    // is 0 and direction stays the zero vector. The dot product is then 0, which costs half the
    // facing weight.
    const float distance = squared >= 1.1754944e-38f ? squared * inverse : 0.0f;
    const Vec4 direction = squared > 1e-30f ? Vec4_Scale(toPoint, inverse) : toPoint;

    float arcDistance = 0.0f;
    float arcPriority = 0.0f;
    bool held = false;
    const bool arcsApply = frame.pointPlacement == kPointPlacementWorldAligned;
    if (arcsApply) {
        for (uint32_t i = 0; i < arcCount; ++i) {
            if (!ArcHolds(angle, radius, arcs[i], frame.facingYaw)) continue;
            // Overlapping arcs add up. The flag is separate because the weights of the holding
            // arcs may sum to zero.
            held = true;
            arcDistance += arcs[i].DistanceWeight;
            arcPriority += arcs[i].PriorityWeight;
        }
    }
    const float dot = Vec4_GetX(Vec4_Dot3(direction, frame.followerAxis));

    // With arcs in effect but none in the list, each point counts as outside.
    out->outsideArcs = arcsApply && !held ? 1 : 0;
    out->state = 0;
    out->score = 0.0f;
    out->position = position;
    // Point and target move by the same vector, so their offset from each other is the same in the
    // future as now.
    out->futurePoint = Vec4_Add(position, ahead);
    out->futureTarget = Vec4_Add(frame.targetPosition, ahead);
    out->distanceCost = distance * frame.distanceWeight;
    out->priorityCost = attributes.Priority * frame.priorityWeight;
    // Arc distance weights are not multiplied by the frame's distanceWeight but add to it: the
    // total is distance * (distanceWeight + arc sum). Arc priorities do share the frame's
    // priorityWeight.
    out->arcDistanceCost = distance * arcDistance;
    out->arcPriorityCost = arcPriority * frame.priorityWeight;
    // Facing the point (dot 1) costs nothing, side on (0) half the weight, and facing away (-1)
    // all of it.
    out->facingCost = frame.facingWeight * (0.5f - 0.5f * dot);
    out->invalidMinTime = attributes.InvalidMinTime;
    out->totalDistanceCost = out->arcDistanceCost + out->distanceCost;
    out->totalPriorityCost = out->arcPriorityCost + out->priorityCost;
    out->stateEntry = stateEntry;
}

namespace {

template <class T>
const T* CheckedArray(const WadDataView& view, const dc::Array<T>& array, const char* what, uint32_t* count) {
    const T* elements = view.Elements(array, count);
    // An empty array passes silently; only one that claims elements and yields none is logged.
    if (elements == nullptr && array.Count() != 0)
        tb::DebugPrintf("FollowPointCloud: its %s (%u) do not lie in its package; left out\n", what,
                        array.Count());
    return elements;
}

} // namespace

FollowPointEvaluation* FollowPointCloud_Evaluate(const FollowPointFrame& frame,
                                                 const dc::tAIFollowPointCloud& cloud,
                                                 const WadDataView& view, void* states, uint32_t stateStride,
                                                 uint32_t stateCount, uint32_t* count) {
    *count = 0;
    uint32_t pointCount = 0, ringCount = 0, arcCount = 0;
    const auto* points = CheckedArray(view, cloud.Points, "points", &pointCount);
    const auto* rings = CheckedArray(view, cloud.PointRings, "point rings", &ringCount);
    const dc::tAIFollowPointCloud_tArc* arcs = nullptr;
    if (frame.pointPlacement == kPointPlacementWorldAligned)
        arcs = CheckedArray(view, cloud.Arcs, "arcs", &arcCount);

    // Summed in 64 bits so that large ring counts cannot wrap. Negative counts add nothing: 3
    // points and rings of 8 and -1 make 11.
    uint64_t wanted = pointCount;
    for (uint32_t i = 0; i < ringCount; ++i)
        if (rings[i].Count > 0) wanted += static_cast<uint64_t>(rings[i].Count);
    if (wanted == 0) return nullptr;

    FrameStackBookmark probe;
    FrameStackAllocator* stack = FrameBookmark_Init(&probe)->stack;
    if (stack == nullptr) {
        tb::DebugPrintf("FollowPointCloud: the thread has no frame memory for %" PRIu64 " points\n", wanted);
        return nullptr;
    }
    constexpr uint64_t kRecord = sizeof(FollowPointEvaluation);
    // The stack top is rounded up to the record's alignment before the room is measured: with an
    // alignment of 16, address 100 becomes 112. The test of start against end keeps the unsigned
    // difference from wrapping when the rounding passes the end.
    const uint64_t start = (stack->base + uint32_t(stack->offset) + alignof(FollowPointEvaluation) - 1) &
                           ~uint64_t(alignof(FollowPointEvaluation) - 1);
    const uint64_t end = stack->base + stack->capacity;
    const uint64_t room = start < end ? (end - start) / kRecord : 0;
    uint64_t n = wanted;
    if (n > room) {
        tb::DebugPrintf("FollowPointCloud: %" PRIu64 " points, frame memory for %" PRIu64
                        "; the rest are dropped\n",
                        wanted, room);
        n = room;
    }
    // The second limit applies only if state records were passed. With 20 points wanted, room for
    // 15 and 12 records, n ends as 12.
    if (states != nullptr && n > stateCount) {
        tb::DebugPrintf("FollowPointCloud: %" PRIu64 " points, %u point records; the rest are dropped\n", n,
                        stateCount);
        n = stateCount;
    }
    if (n == 0) return nullptr;
    auto* out = static_cast<FollowPointEvaluation*>(
        FrameStack_Alloc(stack, static_cast<uint32_t>(n * kRecord), alignof(FollowPointEvaluation)));
    if (out == nullptr) return nullptr;

    auto* stateBytes = static_cast<uint8_t*>(states);
    // Record i belongs to result i, so the order of points and rings decides which state a point
    // gets; a changed ring count shifts the records of the points after it.
    const auto entry = [&](uint64_t i) -> void* {
        return stateBytes != nullptr ? stateBytes + i * stateStride : nullptr;
    };
    // i runs on through both loops, single points first, so a short n cuts the last rings before
    // it cuts a point.
    uint64_t i = 0;
    for (uint32_t p = 0; p < pointCount && i < n; ++p, ++i)
        FollowPoint_Evaluate(&out[i], entry(i), points[p], points[p].Angle * kDegreesToRadians,
                             points[p].Distance, frame, arcs, arcCount);
    for (uint32_t r = 0; r < ringCount && i < n; ++r) {
        const int32_t ringPoints = rings[r].Count;
        if (ringPoints <= 0) continue;
        // A ring of 4 gives angles 0, 90, 180 and 270 degrees. Its points share the ring's
        // distance and attributes.
        const float step = kTwoPi / static_cast<float>(ringPoints);
        for (int32_t k = 0; k < ringPoints && i < n; ++k, ++i)
            FollowPoint_Evaluate(&out[i], entry(i), rings[r], step * static_cast<float>(k), rings[r].Distance,
                                 frame, arcs, arcCount);
    }
    *count = static_cast<uint32_t>(n);
    return out;
}
