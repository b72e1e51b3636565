// The scripted forced move to a target point at a speed profile, through the heading override,
// the speed override, the acceleration mode and the forced-target speed-limit slot.
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <algorithm>
#include <cmath>

namespace ms {
using namespace loco;

namespace {
float Speed(const float* speeds, int32_t i) {
    return std::max(speeds[i], 0.0f); // a negative speed counts as standing
}
// The arrays may differ in length, so only the entries both have count: 5 speeds with 3 positions
// give 3. A null array gives 0, and fewer than two entries make the whole move last no time.
int32_t Entries(const ForcedMoveProfile& p) {
    if (p.speeds == nullptr || p.positions == nullptr) return 0;
    return std::max(std::min(p.speedCount, p.positionCount), 0);
}
} // namespace

float ProfileSegmentTime(float distance, int32_t i, int32_t j, const float* speeds, const float* positions) {
    const float a = Speed(speeds, i), b = Speed(speeds, j);
    // This equals (a + b) / 2. With distance 10, positions 0 to 0.5 and speeds 2 to 4, the mean is
    // 3 and the segment takes 5 / 3, about 1.67.
    const float mean = std::fabs(b - a) * 0.5f + std::min(a, b);
    if (mean < 1e-5f) return 0.0f; // a standing segment takes no time rather than forever
    return (positions[j] - positions[i]) * distance / mean;
}

float ProfileSegmentSlope(float distance, int32_t i, int32_t j, const float* speeds, const float* positions) {
    if (distance < 1e-5f) return 0.0f;
    const float t = ProfileSegmentTime(distance, i, j, speeds, positions);
    return (Speed(speeds, j) - Speed(speeds, i)) / std::max(t, 1e-5f);
}

float ProfileTotalTime(float distance, const float* speeds, const float* positions, int32_t n) {
    if (speeds == nullptr || positions == nullptr || n < 2) return 0.0f;
    float total = 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i) total += ProfileSegmentTime(distance, i, i + 1, speeds, positions);
    return total;
}

float ProfileSpeedAt(float t, float distance, const float* speeds, const float* positions, int32_t n) {
    if (speeds == nullptr || positions == nullptr || n < 2) return 0.0f;
    float start = 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const float segment = ProfileSegmentTime(distance, i, i + 1, speeds, positions);
        // The times add up in the same order as in ProfileTotalTime, so a t equal to that total
        // still falls within a segment; only a later t drops through to 0.
        if (t <= start + segment)
            return Speed(speeds, i) + (t - start) * ProfileSegmentSlope(distance, i, i + 1, speeds, positions);
        start += segment;
    }
    return 0.0f;
}

void LocomotionController::SetForcedTarget(Vec4 point) {
    // Comes before the new point is stored: it clears the old move's clock and overrides but
    // leaves forceTarget alone. The finished hook runs here too, even when no move was under way.
    StopForcedTarget();
    forceTarget = point;
}

void LocomotionController::BeginForcedTarget(const ForcedMoveProfile& profile) {
    // Repeated calls are harmless while a move runs: start point, clock and total time are taken
    // once, from the target set beforehand.
    if (forceStarted != 0) return;
    forceStarted = 1;
    forceStart = sample.position;
    const int32_t n = Entries(profile);
    const float d = Length3(Vec4_Sub(forceTarget, forceStart));
    forceTotalTime = forceRemaining = ProfileTotalTime(d, profile.speeds, profile.positions, n);
    forceElapsed = 0.0f;
    forceSpeed = n > 0 ? Speed(profile.speeds, 0) : 0.0f;
}

void LocomotionController::UpdateForcedTarget(const ForcedMoveProfile& profile) {
    // The frame that uses up the time still steers and sets a speed; the stop follows on the next
    // update.
    if (forceRemaining <= 0.0f) {
        StopForcedTarget();
        return;
    }
    const float s = sample.frameTime;
    if (s == 0.0f) return;
    if (forceRemaining > s) {
        forceRemaining -= s;
        forceElapsed += s;
    } else {
        forceRemaining = 0.0f;
        forceElapsed = forceTotalTime;
    }
    const float d = Length3(Vec4_Sub(forceTarget, forceStart));
    const float m = ProfileSpeedAt(forceElapsed, d, profile.speeds, profile.positions, Entries(profile));
    const Vec4 back = Vec4_Neg(sample.zAxis);
    // Aims from the current position, not from forceStart, so sideways drift is corrected. On top
    // of the target the direction falls back to the flattened, negated z axis.
    SetHeadingOverride(Vec4_WithW(Unit3(Vec4_Sub(forceTarget, sample.position), UnitXZ(back, back)), 1.0f));
    accelMode = 0;
    // Averaging the speeds at both ends of the frame covers the distance of a linear ramp: from 2
    // to 2.4 the frame moves at 2.2.
    speedOverride = (m + forceSpeed) * 0.5f;
    SetSpeedLimit(kSpeedLimitForcedTarget, speedOverride);
    forceSpeed = m;
}

void LocomotionController::StopForcedTarget() {
    forceStarted = 0;
    forceStart = Vec4_Zero();
    forceTotalTime = forceRemaining = forceElapsed = forceSpeed = 0.0f;
    accelMode = -1;
    ClearHeadingOverride();
    speedOverride = -1.0f;
    SetSpeedLimit(kSpeedLimitForcedTarget, -1.0f);
    // Runs last, when the fields and overrides above are already reset.
    if (LocomotionCreature_Installed().forcedTargetFinished != nullptr)
        LocomotionCreature_Installed().forcedTargetFinished(owner);
}

} // namespace ms
