/*
 * Serves a request by rating each candidate point from 0 (usable) to 6, choosing the best one and
 * wiping the request fields while the results stay. Three things carry over between requests: the
 * per-point slots with their timers, the last selected index and the smoothed recent velocity of
 * the target. The index and the velocity are read early in the update and rewritten near its end,
 * so a request works from what the one before it left. The asset reader at the bottom checks
 * numbers and enumerations up front; the update relies on failure states of 0 to 6 and does not
 * test them itself.
 */
#include "gameplay/ai/encounter/follow_point_cloud.h"

#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "gameplay/quests/creature_services/follow_points.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Handle 0 stands for no creature, so an entry with a zero handle can never match. With duplicate
// handles the first entry wins.
const FollowCreature* Find(const FollowPointWorld& world, uint64_t handle) {
    if (handle == 0) return nullptr;
    for (int32_t i = 0; i < world.creatureCount; ++i)
        if (world.creatures[i].handle == handle) return &world.creatures[i];
    return nullptr;
}

Vec4 V(const float p[3], float w) {
    return Vec4_Set(p[0], p[1], p[2], w);
}

void Store(const Vec4& v, float out[3]) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

float Cross(float ax, float az, float bx, float bz) {
    return ax * bz - az * bx;
}

// Proper or touching intersection of two segments in x/z.
bool SegmentsCrossXZ(const float a0[3], const float a1[3], const float b0[3], const float b1[3]) {
    // Solves a0 + t*r = b0 + u*s; the segments meet when t and u both lie in 0 to 1. For a from
    // (0,0) to (2,0) and b from (1,-1) to (1,1), denom is 4 and t = u = 0.5. Parallel, overlapping
    // or zero-length segments give a denom near 0 and count as not crossing.
    const float rx = a1[0] - a0[0], rz = a1[2] - a0[2];
    const float sx = b1[0] - b0[0], sz = b1[2] - b0[2];
    const float denom = Cross(rx, rz, sx, sz);
    if (std::fabs(denom) < 1e-12f) return false;
    const float qx = b0[0] - a0[0], qz = b0[2] - a0[2];
    const float t = Cross(qx, qz, sx, sz) / denom;
    const float u = Cross(qx, qz, rx, rz) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

bool SegmentHitsCircleXZ(const float a[3], const float b[3], const float c[3], float radius) {
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    // Holds the squared length, which turns the dot product into a fraction along the segment.
    // Clamping t keeps the nearest point between a and b, and a zero-length segment tests a
    // itself.
    const float length = dx * dx + dz * dz;
    float t = length > 0.0f ? ((c[0] - a[0]) * dx + (c[2] - a[2]) * dz) / length : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float px = a[0] + dx * t - c[0], pz = a[2] + dz * t - c[2];
    return px * px + pz * pz <= radius * radius;
}

// Angle 0 points along +Z, so sin gives x and cos gives z when the angle is turned back into a
// vector.
float Yaw(float x, float z) {
    return std::atan2(x, z);
}

bool ValidState(uint8_t state) {
    return state <= kPointOccluded;
}

} // namespace

void FollowPointCloud_Update(const FollowPointWorld& world, FollowPointCloudMemory* memory) {
    // Without a request nothing is touched, so the results of the last one stay readable.
    if (memory == nullptr || memory->params == nullptr || memory->self == 0) return;
    const dc::tAIFollowPointCloud& cloud = *memory->params;
    std::memset(memory->Position, 0, sizeof memory->Position);
    std::memset(memory->Direction, 0, sizeof memory->Direction);
    std::memset(memory->Velocity, 0, sizeof memory->Velocity);
    // Written before the exits below, so a request that cannot be served reports no selection and
    // zeroed vectors instead of the previous answer.
    memory->SelectedIndex = -1;
    memory->AreAllPointsValid = memory->AreAllPointsBad = memory->AreAllPointsUnusable = 0;
    const FollowCreature* follower = Find(world, memory->self);
    const FollowCreature* target = Find(world, memory->target);
    const auto clear = [memory] {
        memory->self = memory->target = 0;
        memory->params = nullptr;
        memory->record = nullptr;
    };
    if (follower == nullptr || target == nullptr || world.view == nullptr) return clear();

    const Vec4 reference = cloud.PointFacingReference == kPointFacingRecentVelocity
                               ? V(memory->recentVelocity, 0.0f)
                               : V(target->facing, 0.0f);
    const FollowPointFrame frame = FollowPointFrame_Make(
        cloud, V(target->position, 1.0f), reference, V(target->velocity, 0.0f), V(follower->position, 1.0f),
        V(follower->facing, 0.0f), V(memory->recentVelocity, 0.0f));
    const float step = follower->timeStep;

    uint32_t count = 0;
    tb::ScopedStandardBookmarkAllocator scratch; // the candidates go with the job
    // Past 128 points the first 128 are taken (the evaluation logs the rest).
    FollowPointEvaluation* points = FollowPointCloud_Evaluate(
        frame, cloud, *world.view, memory->slots, sizeof(FollowPointSlot), kFollowPointSlots, &count);
    const int32_t n = points != nullptr ? static_cast<int32_t>(count) : 0;
    if (n == 0) return clear();
    // The cloud may yield fewer points than last time; an index outside the current count is
    // dropped so that it never addresses a missing point.
    const int32_t previous =
        memory->lastSelected >= 0 && memory->lastSelected < n ? memory->lastSelected : -1;

    // Without a polygon under the follower the reachability checks pass.
    const bool onMesh = world.followerOnMesh != nullptr && world.followerOnMesh(follower->handle, world.user);
    const float speed =
        std::sqrt(target->velocity[0] * target->velocity[0] + target->velocity[2] * target->velocity[2]);
    float recent[3] = {memory->recentVelocity[0], memory->recentVelocity[1], memory->recentVelocity[2]};
    const float recentLength =
        std::sqrt(recent[0] * recent[0] + recent[1] * recent[1] + recent[2] * recent[2]);
    // A zero velocity is left undivided. The no-cross line then shrinks to a point at the target,
    // which SegmentsCrossXZ never reports as crossed.
    if (recentLength * recentLength > 1e-30f)
        for (float& r : recent) r /= recentLength;
    // The line ahead of the target grows with its speed but never gets shorter than the fixed
    // distance: with 2 units, 1.5 seconds and a speed of 4, the reach is 6.
    const float reach =
        std::fmax(cloud.CollisionAvoidance.NoCrossDistance, cloud.CollisionAvoidance.NoCrossTime * speed);
    const float lineEnd[3] = {target->position[0] + recent[0] * reach, 0.0f,
                              target->position[2] + recent[2] * reach};
    const float targetDx = follower->position[0] - target->position[0];
    const float targetDz = follower->position[2] - target->position[2];
    // The circle test is waived for a follower already inside, because every route would start
    // within the circle and all points would fail.
    const bool outsideCircle = targetDx * targetDx + targetDz * targetDz >
                               cloud.CollisionAvoidance.CircleRadius * cloud.CollisionAvoidance.CircleRadius;

    int32_t usable = 0, bad = 0, unusable = 0;
    for (int32_t i = 0; i < n; ++i) {
        FollowPointEvaluation& p = points[i];
        FollowPointSlot& slot = memory->slots[i];
        int32_t state = kPointOccluded;
        // A point outside the arcs stays occluded and costs no path queries; its timers also stand
        // still for this request.
        if (p.outsideArcs == 0) {
            float position[3], future[3], targetFuture[3];
            Store(p.position, position);
            Store(p.futurePoint, future);
            Store(p.futureTarget, targetFuture);
            // Off the mesh every path passes. On the mesh a world without a pathExists callback
            // fails them all.
            const auto path = [&](const float a[3], const float b[3], bool fromTarget) {
                return !onMesh ||
                       (world.pathExists != nullptr && world.pathExists(a, b, fromTarget, world.user));
            };
            p.toPoint = path(target->position, position, true) ? 1 : 0;
            p.pointToFuture = path(position, future, false) ? 1 : 0;
            p.futureToFuture = path(targetFuture, future, false) ? 1 : 0;
            p.crossesNoCrossLine =
                SegmentsCrossXZ(follower->position, position, target->position, lineEnd) ? 1 : 0;
            p.entersCircle =
                outsideCircle && SegmentHitsCircleXZ(position, follower->position, target->position,
                                                     cloud.CollisionAvoidance.CircleRadius)
                    ? 1
                    : 0;
            const dc::tAIFollowPointCloud_tRaycastFailureState& fail = cloud.RaycastFailureState;
            state = 0;
            int32_t failures = 0;
            // The state becomes the worst among the failed checks, while each failure is counted
            // even if its configured state is 0. The count later separates points of equal state.
            const auto worse = [&](bool failed, uint8_t s) {
                if (!failed) return;
                ++failures;
                if (s > state) state = s;
            };
            worse(p.toPoint == 0, fail.OnFailVsPlayer);
            worse(p.pointToFuture == 0, fail.OnFailVsFuture);
            worse(p.futureToFuture == 0, fail.OnFailVsFuturePlayer);
            worse(p.crossesNoCrossLine != 0, fail.OnFailVsNoCrossLine);
            worse(p.entersCircle != 0, fail.OnFailVsPlayerCircle);
            p.failureCount = failures;
            p.score = p.totalDistanceCost + p.totalPriorityCost + p.facingCost;
            // Memory: a failed point stays failed for its minimum time.
            slot.timeSelected = i == previous ? slot.timeSelected + step : 0.0f;
            // In the if-just-used mode the timer runs down whatever the state. In the if-unusable
            // mode any nonzero state restarts it, and only a usable point lets it run.
            const uint8_t mode = cloud.InvalidationTimerMode;
            if (state == kPointUsable || mode == kInvalidationTimerIfJustUsed)
                slot.invalidTimer = std::fmax(0.0f, slot.invalidTimer - step);
            else if (mode == kInvalidationTimerIfUnusable)
                slot.invalidTimer = p.invalidMinTime;
            // A worse earlier state holds while time is left. With a minimum time of 1.0 and steps
            // of 0.5, a point that fails once is still held on the next request (0.5 left) and
            // released on the one after (0 left).
            if (slot.invalidTimer > 0.0f && slot.state > state) state = slot.state;
        }
        p.state = state;
        slot.state = static_cast<uint8_t>(state);
        if (state == 0) ++usable;
        if (state > 0) ++bad;
        if (state > 1) ++unusable;
    }
    // Bad counts every state above 0 and unusable every state above 1, so a cloud whose points are
    // all unusable sets both flags.
    memory->AreAllPointsValid = usable == n ? 1 : 0;
    memory->AreAllPointsBad = bad == n ? 1 : 0;
    memory->AreAllPointsUnusable = unusable == n ? 1 : 0;

    int32_t selected = -1;
    // 7 is above the highest state, so the first point is always accepted and later ones have to
    // beat it.
    int32_t bestState = 7, bestFailures = INT_MAX;
    float bestScore = FLT_MAX;
    for (int32_t i = 0; i < n; ++i) {
        const FollowPointEvaluation& p = points[i];
        // State decides first, then the failure count, then the cost: at equal state, one failure
        // at cost 50 beats two failures at cost 1. Full ties keep the lower index.
        const bool better = p.state < bestState || (p.state == bestState && p.failureCount < bestFailures) ||
                            (p.state == bestState && p.failureCount == bestFailures && p.score < bestScore);
        if (!better) continue;
        selected = i, bestState = p.state, bestFailures = p.failureCount, bestScore = p.score;
    }
    // Leaving a point that was held for at least the grace time bars it for its minimum time. This
    // comes after the states and the selection are settled, so it first counts on the next
    // request.
    if (selected != previous && previous >= 0 &&
        cloud.InvalidationTimerMode == kInvalidationTimerIfJustUsed &&
        memory->slots[previous].timeSelected >= cloud.SwitchToInvalidGraceTime) {
        memory->slots[previous].state = kPointRecentlyUsed;
        memory->slots[previous].invalidTimer = points[previous].invalidMinTime;
    }
    if (selected >= 0) {
        memory->Position[0] = Vec4_GetX(points[selected].position);
        memory->Position[1] = Vec4_GetY(points[selected].position);
        memory->Position[2] = Vec4_GetZ(points[selected].position);
        memory->Position[3] = 1.0f;
    }
    memory->Direction[0] = Vec4_GetX(reference);
    memory->Direction[1] = Vec4_GetY(reference);
    memory->Direction[2] = Vec4_GetZ(reference);
    for (int32_t k = 0; k < 3; ++k) memory->Velocity[k] = target->velocity[k];
    memory->SelectedIndex = selected;

    // Below 1 unit per second the old recent velocity is kept, so a target that stops does not
    // lose its heading.
    if (speed >= 1.0f) {
        // Makes the smoothing independent of the frame rate: a step of 1/60 keeps 0.9 of the old
        // value, a step of 1/30 keeps 0.81.
        const float k = std::pow(0.9f, 60.0f * step);
        float v[3] = {memory->recentVelocity[0], 0.0f, memory->recentVelocity[2]};
        // With too little history the blend starts from the current velocity, which makes the
        // result equal to it.
        if (std::sqrt(v[0] * v[0] + v[2] * v[2]) < 1.0f)
            v[0] = target->velocity[0], v[2] = target->velocity[2];
        const float from = Yaw(v[0], v[2]);
        // The loops below bring the turn into -pi to pi so the heading takes the short way round:
        // from 3.0 to -3.0 the raw -6.0 becomes about 0.28.
        float turn = Yaw(target->velocity[0], target->velocity[2]) - from;
        while (turn > 3.14159265f) turn -= 6.28318531f;
        while (turn < -3.14159265f) turn += 6.28318531f;
        const float yaw = from + (1.0f - k) * turn;
        float c = 1.0f - k;
        c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
        // Angle and length are blended apart; mixing the components would shrink the vector toward
        // zero when the target reverses.
        const float length = (1.0f - c) * std::sqrt(v[0] * v[0] + v[2] * v[2]) + c * speed;
        memory->recentVelocity[0] = std::sin(yaw) * length;
        memory->recentVelocity[1] = 0.0f;
        memory->recentVelocity[2] = std::cos(yaw) * length;
        memory->recentVelocity[3] = 0.0f;
    }
    memory->lastSelected = selected;
    clear();
}

// The output is emptied before the asset is read and filled only after every check, so the two
// pointers must not name the same object.
bool FollowCloudTweak_Read(const dc::tAIFollowPointCloud* asset, dc::tAIFollowPointCloud* out) {
    *out = dc::tAIFollowPointCloud{};
    if (asset == nullptr) return false;
    const dc::tAIFollowPointCloud& a = *asset;
    const float reals[] = {a.CollisionAvoidance.NoCrossDistance,
                           a.CollisionAvoidance.NoCrossTime,
                           a.CollisionAvoidance.CircleRadius,
                           a.DistanceWeight,
                           a.PriorityWeight,
                           a.FacingWeight,
                           a.FutureDistance,
                           a.FutureTime,
                           a.SwitchToInvalidGraceTime};
    // A NaN here would spread into the costs and distances, where each ordered comparison with it
    // is false.
    for (float v : reals)
        if (!std::isfinite(v)) return false;
    const dc::tAIFollowPointCloud_tRaycastFailureState& f = a.RaycastFailureState;
    // These states are used as ranks and must stay below the starting value of 7 in the selection,
    // or a point could never be chosen.
    if (!ValidState(f.OnFailVsPlayer) || !ValidState(f.OnFailVsFuture) ||
        !ValidState(f.OnFailVsFuturePlayer) || !ValidState(f.OnFailVsNoCrossLine) ||
        !ValidState(f.OnFailVsPlayerCircle))
        return false;
    if (a.PointFacingReference > kPointFacingRecentVelocity ||
        a.PointPlacement > kPointPlacementWorldAligned ||
        a.InvalidationTimerMode > kInvalidationTimerIfJustUsed)
        return false;
    *out = a;
    return true;
}
