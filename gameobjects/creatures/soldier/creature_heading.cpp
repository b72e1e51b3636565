/*
 * Turns move input or velocity into headings, kept as fractions of a turn from 0 up to but not
 * including 1, and into turn flags for the creature. CreatureHeading_Update runs once per step: it
 * finds the local direction, updates the motion and camera headings, tests both directions against
 * the turn window, then limits how fast the results may change. A slower follower heading and the
 * timers come last, so the window test sees the countdown state of the update before.
 * CreatureHeading_LocalMoveInput reads the local direction that the update stored, so it has to
 * run afterwards.
 */
#include "gameobjects/creatures/soldier/creature_heading.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHeadingFullTurn = 6.28318530718f;
constexpr float kHeadingRadToDeg = 57.2957795f;

Vec4 Local(Vec4 direction, const Mat44& inverse) {
    // W is set to 0 so that the matrix turns the direction without adding its translation.
    return Mat44_Transform(Vec4_WithW(direction, 0.0f), inverse);
}

float HorizontalLengthSquared(Vec4 v) {
    return Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetZ(v) * Vec4_GetZ(v);
}

// The direction's horizontal part in the frame whose Z axis is the view direction and Y world up.
Vec4 InViewFrame(Vec4 direction, Vec4 view) {
    float vx = Vec4_GetX(view), vz = Vec4_GetZ(view);
    const float lv = vx * vx + vz * vz;
    // A view pointing almost straight up or down has no usable horizontal part, so −Z stands in
    // for it.
    if (lv <= 0.001f) vx = 0.0f, vz = -1.0f;
    else {
        const float s = 1.0f / std::sqrt(lv);
        vx *= s, vz *= s;
    }
    // With view (0, −1) and direction (1, 0) in X and Z, the result is X −1 and Z 0; a direction
    // along the view gives X 0 and Z 1.
    float dx = Vec4_GetX(direction), dz = Vec4_GetZ(direction);
    const float ld = dx * dx + dz * dz;
    if (ld > 1e-30f) {
        const float s = 1.0f / std::sqrt(ld);
        dx *= s, dz *= s;
    }
    // Rows: X = up × Z = (vz, 0, −vx), Y = up, Z = view; the inverse of a rotation is its transpose.
    return Vec4_Set(dx * vz - dz * vx, 0.0f, dx * vx + dz * vz, 0.0f);
}

float HeadingOf(float x, float z) {
    // Local forward, x 0 and z −1, gives 0.5; x 1 and z 0 gives 0.75; z 1 gives 0.
    return Heading_Wrap01(1.0f - std::atan2(x, z) / kHeadingFullTurn);
}

float Toward(float value, float target, float rate) {
    // The change is limited to rate either way and never overshoots the target. The rate must not
    // be negative, or the clamp bounds would be reversed.
    return value + std::clamp(target - value, -rate, rate);
}

} // namespace

float Heading_Wrap01(float x) {
    x = x - std::floor(x);
    // A tiny negative input such as −1e-9 rounds to exactly 1 after the subtraction, and this
    // keeps the result below 1.
    return x >= 1.0f ? 0.0f : x;
}

// Gives the short way round between two headings: 0.1 − 0.9 = −0.8 becomes 0.2. One correction is
// enough because such differences stay between −1 and 1.
float Heading_WrapHalf(float x) {
    if (x > 0.5f) return x - 1.0f;
    if (x < -0.5f) return x + 1.0f;
    return x;
}

float Heading_CameraRelativeAngle(Vec4 direction, bool hasCamera, Vec4 cameraView) {
    if (!hasCamera) return 0.5f;
    const Vec4 d = InViewFrame(direction, cameraView);
    return std::atan2(Vec4_GetX(d), Vec4_GetZ(d));
}

void CreatureHeading_GetTurnWindow(const CreatureHeading& heading, const CreatureHeadingTuning& tuning,
                                   float previous, bool playerPath, float* upper, float* lower) {
    const bool counting = heading.turnCountdown > 0.0f;
    // A flag already at 1 is judged by the stay bounds, a lower one by the enter bounds. Off the
    // player path, a countdown that ended in the last update also selects the stay bounds.
    if (previous >= 1.0f || (!playerPath && heading.countdownExpired != 0)) {
        *upper = tuning.stayUpper;
        *lower = counting ? tuning.stayLowerCounting : tuning.stayLower;
    } else {
        *upper = counting ? tuning.enterUpperCounting : tuning.enterUpper;
        *lower = tuning.enterLower;
    }
}

float CreatureHeading_TurnWindowTest(const CreatureHeading& heading, const CreatureHeadingTuning& tuning,
                                     const CreatureHeadingFrame& frame, Vec4 direction, float previous) {
    // The angle is 0 straight ahead at −Z, and the clamp keeps rounding from pushing acos out of
    // its domain. The next line makes it signed: X 1 gives −90 degrees, X −1 gives 90.
    float a = std::acos(std::clamp(-Vec4_GetZ(direction), -1.0f, 1.0f)) * kHeadingRadToDeg;
    if (Vec4_GetX(direction) >= 0.0f) a = -a;
    const bool playerPath = frame.isPlayer && (frame.inputFlags & kHeadingInputNoRateLimit) != 0;
    if (playerPath) {
        const float c = frame.turnAngle * kHeadingRadToDeg;
        // When the turn angle and the direction lie on opposite sides, the answer is the reverse
        // of turnActive and the window is skipped. Both shortcuts use the counting bounds whether
        // or not a countdown runs.
        if (c <= 0.0f && tuning.stayLowerCounting <= c && tuning.enterUpperCounting <= a && a <= 180.0f &&
            frame.turnActive == 1.0f)
            return 0.0f;
        if (tuning.enterUpperCounting <= c && c <= 180.0f && a <= 0.0f && tuning.stayLowerCounting <= a &&
            frame.turnActive == 0.0f)
            return 1.0f;
    }
    float upper = 0.0f, lower = 0.0f;
    CreatureHeading_GetTurnWindow(heading, tuning, previous, playerPath, &upper, &lower);
    return lower <= a && a <= upper ? 1.0f : 0.0f;
}

void CreatureHeading_Update(CreatureHeading* h, const CreatureHeadingFrame& frame,
                            const CreatureHeadingTuning& tuning) {
    const Vec4 m = frame.moveInput;
    const bool input = std::fabs(Vec4_GetW(m)) > 0.0f;
    const Mat44 inverse = Mat44_Inverse(frame.world);
    Vec4 local;
    if (input) {
        local = Local(m, inverse);
    } else {
        const float speed = std::sqrt(Vec4_GetX(frame.velocity) * Vec4_GetX(frame.velocity) +
                                      Vec4_GetY(frame.velocity) * Vec4_GetY(frame.velocity) +
                                      Vec4_GetZ(frame.velocity) * Vec4_GetZ(frame.velocity));
        // At a near standstill the direction falls back to local forward, a heading of 0.5, which
        // also avoids dividing by zero.
        local = speed <= 0.001f ? Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f)
                                : Local(Vec4_Scale(frame.velocity, 1.0f / speed), inverse);
    }
    h->localX = Vec4_GetX(local);
    h->localZ = Vec4_GetZ(local);
    if (frame.hasMotionRecord) {
        if ((h->controlFlags & kHeadingMotionRelative) == 0) {
            h->motionHeading = Heading_Wrap01(
                1.0f - Heading_CameraRelativeAngle(frame.motionDirection, frame.hasCamera, frame.cameraView) / kHeadingFullTurn);
        } else {
            const Vec4 d = Local(frame.motionDirection, inverse);
            // Setting smoothed as well makes this update's rate-limited step start from the
            // motion's heading.
            h->smoothed = h->motionHeading = HeadingOf(Vec4_GetX(d), Vec4_GetZ(d));
        }
    }
    // The local direction and motion heading are already refreshed; everything below keeps its old
    // value. The zero time lets the next full update snap.
    if ((h->controlFlags & kHeadingResetSnapTime) != 0) {
        h->timeSinceSnap = 0.0f;
        return;
    }
    const float w = HeadingOf(h->localX, h->localZ);
    Vec4 cameraRelative = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    if (input) {
        const Vec4 view = frame.freeMovement ? frame.freeMovementFacing
                          : frame.hasCamera  ? frame.cameraView
                                             : Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        const Vec4 v = HorizontalLengthSquared(view) <= 0.001f ? Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f) : view;
        cameraRelative = InViewFrame(m, v);
        // The view frame's Z is the view direction: straight ahead is −Z for the window test.
        cameraRelative = Vec4_Set(Vec4_GetX(cameraRelative), 0.0f, -Vec4_GetZ(cameraRelative), 0.0f);
        const float g = HeadingOf(Vec4_GetX(cameraRelative), -Vec4_GetZ(cameraRelative));
        h->cameraTarget = g;
        const float k = 1.0f - tuning.headingSmoothing;
        // Raising to 60 times the step makes smoothing independent of frame rate: with smoothing
        // 0.2, a 1/60 step leaves 0.8 of the gap and a 1/30 step 0.64. At k = 0 the target is
        // taken at once.
        const float d = k != 0.0f ? std::pow(k, 60.0f * frame.objectStep) : 0.0f;
        const float smoothed =
            Heading_Wrap01(h->smoothedCamera + (1.0f - d) * Heading_WrapHalf(g - h->smoothedCamera));
        if (frame.freeMovement) {
            // Always smoothed: no controller asks for the target directly, and none turns the
            // camera-turn driver on.
            h->smoothedCamera = smoothed;
            h->cameraMode = 1;
        } else {
            // The first three updates with input take the target directly, so the heading does not
            // swing over from its idle value.
            h->smoothedCamera = h->snapCounter < 3 ? g : smoothed;
            if (h->snapCounter < 3) ++h->snapCounter;
            h->cameraMode = 0;
            h->cameraTurnDriver = 0.0f;
        }
    } else if (std::fabs(Vec4_GetW(h->lastMoveInput)) == 0.0f) {
        h->cameraTarget = h->smoothedCamera = 0.5f;
        h->snapCounter = 0;
    }
    h->lastMoveInput = m;
    float turn = CreatureHeading_TurnWindowTest(*h, tuning, frame, local, h->turnFlag);
    float cameraTurn = CreatureHeading_TurnWindowTest(*h, tuning, frame, cameraRelative, h->cameraTurnFlag);
    // Feeding the rated values back in as targets leaves them unchanged further down.
    if ((h->controlFlags & kHeadingFreezeTurnFlags) != 0) {
        turn = h->turnFlagRated;
        cameraTurn = h->cameraTurnFlagRated;
    }
    if (input) {
        h->raw = w;
        h->turnFlag = turn;
        h->cameraTurnFlag = cameraTurn;
    }
    float e = 0.0f;
    // On the first update after a reset, a difference above a quarter turn is taken whole instead
    // of being rate limited.
    if (h->timeSinceSnap == 0.0f && std::fabs(w - h->smoothed) > 0.25f) {
        h->turnFlagRated = turn;
        h->cameraTurnFlagRated = cameraTurn;
        h->smoothedCamera = w;
        e = w;
    } else {
        // Two units per second: at 1/60 s the limit is about 0.033, so a flag needs half a second
        // from 0 to 1. A limit of 1 lets every change through.
        const float f = (frame.inputFlags & kHeadingInputNoRateLimit) != 0 ? 1.0f : 2.0f * frame.frameDelta;
        h->turnFlagRated = Toward(h->turnFlagRated, turn, f);
        h->cameraTurnFlagRated = Toward(h->cameraTurnFlagRated, cameraTurn, f);
        // From 0.95 to 0.05 the difference wraps to 0.1, so the heading moves up through 0 instead
        // of back through 0.5.
        const float diff = Heading_WrapHalf(w - h->smoothed);
        e = std::fabs(diff) >= 1.0f ? w : Heading_Wrap01(h->smoothed + std::clamp(diff, -f, f));
    }
    if (frame.isPlayer && frame.playerModeCounterAboveOne) e = h->follower;
    // Comes after the follower override, so holding wins when both apply.
    if ((h->controlFlags & kHeadingHoldSmoothed) != 0) e = h->smoothed;
    h->smoothed = e;
    const float diff = Heading_WrapHalf(w - h->follower);
    const float step = std::min(frame.frameDelta, 0.05f);
    // The follower is pulled like a spring, with acceleration capped at 5 and speed at 0.5 turns
    // per second. From rest with a difference of 0.5, a 1/60 step gives 0.083.
    float velocity = std::clamp(h->followerVelocity + std::clamp(20.0f * diff, -5.0f, 5.0f) * step, -0.5f, 0.5f);
    // Light damping while moving towards the target, halving while moving away, so an overshoot
    // dies out quickly.
    velocity *= velocity * diff >= 0.0f ? 0.98f : 0.5f;
    h->followerVelocity = velocity;
    h->follower = Heading_Wrap01(h->follower + step * velocity);
    h->timeSinceSnap += frame.frameDelta;
    const bool wasCounting = h->turnCountdown > 0.0f;
    h->turnCountdown = std::max(h->turnCountdown - frame.frameDelta, 0.0f);
    // Set for one update only, when the countdown reaches 0; the max above makes the comparison
    // with zero exact.
    h->countdownExpired = wasCounting && h->turnCountdown == 0.0f ? 1 : 0;
}

void CreatureHeading_LocalMoveInput(const CreatureHeading& heading, Vec4 m, float* x, float* z,
                                    float* lengthSquared) {
    *x = 0.0f;
    *z = 0.0f;
    *lengthSquared = Vec4_GetX(m) * Vec4_GetX(m) + Vec4_GetY(m) * Vec4_GetY(m) + Vec4_GetZ(m) * Vec4_GetZ(m);
    // Z is negated so that forward comes out positive: W 0.5 with localZ −1 gives z 0.5. Zero
    // input leaves x and z at 0.
    if (*lengthSquared != 0.0f) {
        *x = Vec4_GetW(m) * heading.localX;
        *z = -(Vec4_GetW(m) * heading.localZ);
    }
}
