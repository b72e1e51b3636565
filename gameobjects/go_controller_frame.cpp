/*
 * Turns raw stick, button and touch input into world directions, timers, meters and swipe codes.
 * ControllerFrame::Reset supplies the starting values that the update methods rely on, such as -1
 * for a channel not yet pressed. UpdateReference derives a level frame from the camera, moves the
 * reference matrix to it at once or in steps, and then reads the sticks against that reference.
 * The methods compare their input with what their last call stored, so results depend on how often
 * they run. SwipeDetector works apart from the frame and sums samples until the touch ends.
 */
#include "gameobjects/go_controller_frame.h"

#include "core/math/quat.h"

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace ws {

namespace {

// One copy shared by all users, without a lock. ControllerTuning_Get hands out a reference, so a
// caller that keeps it sees the values of a later ControllerTuning_Set.
ControllerTuning g_tuning;

constexpr uint32_t kSwipeMaxSamples = 60;
constexpr float kSwipeMaxSeconds = 1.0f;
constexpr float kSwipeSampleSeconds = 0.016f;

double NonZero(double v) {
    return v == 0.0 ? 1e-5 : v;
}

struct F3 {
    float x, y, z;
};
F3 Row(const Mat44& m, int i) {
    return {Vec4_GetLane(m.r[i], 0), Vec4_GetLane(m.r[i], 1), Vec4_GetLane(m.r[i], 2)};
}
float Dot(F3 a, F3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
F3 Cross(F3 a, F3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
F3 Sub(F3 a, F3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
F3 Scale(F3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
F3 Normalize(F3 a) {
    const float l = std::sqrt(Dot(a, a));
    // Too short a vector gives zero, not a division by almost nothing; a centred stick therefore
    // ends with a zero direction.
    return l > 1e-15f ? Scale(a, 1.0f / l) : F3{0, 0, 0};
}
Mat44 FromRows(F3 x, F3 y, F3 z) {
    return Mat44_FromRows(Vec4_Set(x.x, x.y, x.z, 0), Vec4_Set(y.x, y.y, y.z, 0), Vec4_Set(z.x, z.y, z.z, 0),
                          Vec4_Set(0, 0, 0, 1));
}
/// Stick values and their changes are small: no need for hypot's care about overflow.
float Length2(float x, float y) {
    return std::sqrt(x * x + y * y);
}
// fmax(0, x) and fmin(x, 1) as compares (NaN gives 0 and 1 alike), so they inline.
float AtLeastZero(float x) {
    return x > 0.0f ? x : 0.0f;
}
float AtMostOne(float x) {
    return x < 1.0f ? x : 1.0f;
}
float WrapDegrees(float d) {
    // fmod keeps the sign of its input, hence the extra 360 for negatives. 350 becomes 530, then
    // 170, then -10; -190 becomes -10, then 350, then 170. The result lies from -180 up to, but
    // not including, 180.
    d = std::fmod(d + 180.0f, 360.0f);
    return (d < 0 ? d + 360.0f : d) - 180.0f;
}

} // namespace

const ControllerTuning& ControllerTuning_Get() {
    return g_tuning;
}

void ControllerTuning_Set(const ControllerTuning& tuning) {
    g_tuning = tuning;
}

uint8_t SwipeDetector::Sample(bool touching, float x, float y) {
    if (touching) {
        // Past its limits a stroke still counts its time, so that its release finds it too long.
        const bool inside = count < kSwipeMaxSamples && elapsed < kSwipeMaxSeconds;
        if (count == 0) start[0] = x, start[1] = y;
        // Time is counted by samples, not by a clock: 60 samples make 0.96 s, so the sample limit
        // is met before the one-second limit.
        elapsed += kSwipeSampleSeconds;
        ++count;
        if (!inside) return kSwipeNone;
        last[0] = x, last[1] = y;
        // Running sums are enough for the line fit at release, so no sample has to be stored.
        sx += x, sy += y, sxy += double(x) * y, sxx += double(x) * x, syy += double(y) * y;
        return kSwipeNone;
    }
    uint8_t code = kSwipeNone;
    const float dx = last[0] - start[0], dy = last[1] - start[1];
    // The stroke needs at least two samples and must end more than 3 units from its start; 9 is
    // that distance squared.
    if (count > 1 && dx * dx + dy * dy > 9.0f && elapsed <= kSwipeMaxSeconds && count <= kSwipeMaxSamples) {
        const double n = count;
        const double s = n * sxy - sx * sy;
        // Slopes of the fitted lines, y over x and x over y. Samples (0,0), (1,5), (2,10) give s =
        // 3 * 25 - 3 * 15 = 30, a = 30 / 6 = 5 and b = 30 / 150 = 0.2; a is the larger and dy is
        // 10, so the code is kSwipeUp.
        const double a = s / NonZero(n * sxx - sx * sx);
        const double b = s / NonZero(n * syy - sy * sy);
        if (a * a >= b * b)
            code = b * b >= 1.0 ? kSwipeNone : (dy < 0 ? kSwipeDown : kSwipeUp);
        else
            code = a * a >= 1.0 ? kSwipeNone : (dx < 0 ? kSwipeLeft : kSwipeRight);
    }
    *this = SwipeDetector{};
    // The sums are already cleared, so further calls without a touch find a count of 0 and return
    // kSwipeNone.
    return code;
}

void ControllerFrame::Reset() {
    *this = ControllerFrame{};
    // A negative time means no press yet: UpdateButtonTimers neither advances it nor accepts it as
    // the first half of a double tap.
    for (float& t : sincePressTime) t = -1.0f;
    referenceMatrix = camera = controlledMatrix = Mat44_Identity();
    storedUp[1] = 1.0f;
}

Mat44 ControllerFrame::TargetFrame(const float upIn[3]) const {
    const F3 up = Normalize(F3{upIn[0], upIn[1], upIn[2]});
    const F3 forward = Normalize(Scale(Row(camera, 2), -1.0f));
    // Within about a quarter of a degree of the up vector, the projection below would leave almost
    // nothing to normalise.
    if (std::fabs(Dot(up, forward)) < 0.99999f) {
        // Removes the part of the camera's z row that lies along up. With up (0,1,0) and a z row
        // of (0,0.6,0.8), this leaves (0,0,0.8), so back is (0,0,1) and the x row is (1,0,0).
        const F3 back = Normalize(Sub(Scale(forward, -1.0f), Scale(up, Dot(Scale(forward, -1.0f), up))));
        return FromRows(Cross(up, back), up, back);
    }
    // Looking along the up vector: the camera's side row says where right is.
    const F3 side = Row(camera, 0);
    const F3 x = Normalize(Sub(side, Scale(up, Dot(side, up))));
    return FromRows(x, up, Cross(x, up));
}

void ControllerFrame::UpdateReference(const float upIn[3], const float left[2], const float right[2],
                                      float leftHeading, bool invertRight, const ControllerTuning& tuning) {
    const float sign = (flags & kFrameInvertUp) != 0 ? -1.0f : 1.0f;
    const float up[3] = {upIn[0] * sign, upIn[1] * sign, upIn[2] * sign};
    // The camera seldom moves while the stick does: the target is kept until its inputs change.
    float key[9] = {up[0], up[1], up[2]};
    // These rows and the up vector are all that TargetFrame reads. If it came to use another
    // input, the key would have to include it, or a stale target would be kept.
    for (int i = 0; i < 3; ++i)
        key[3 + i] = Vec4_GetLane(camera.r[0], i), key[6 + i] = Vec4_GetLane(camera.r[2], i);
    if (!targetValid || std::memcmp(key, targetKey, sizeof key) != 0) {
        target = TargetFrame(up);
        std::memcpy(targetKey, key, sizeof key);
        targetValid = true;
    }
    const bool deflected = left[0] != 0.0f || left[1] != 0.0f;
    // While a blend is running and the stick is held, the reference stays put and does not follow
    // the camera, so the held direction does not swing under the player.
    if (blendCount > 0 && deflected) {
        // The up vector turned by more than 30 degrees: turn the reference with it.
        const F3 was{storedUp[0], storedUp[1], storedUp[2]};
        const F3 now = Normalize(F3{up[0], up[1], up[2]});
        const F3 turn = Cross(Normalize(was), now);
        // The squared length of the cross product is the squared sine of the angle, and 0.25
        // belongs to 30 degrees. Smaller turns leave storedUp alone, so slow ones add up until
        // they pass this limit.
        if (Dot(turn, turn) > 0.25f) {
            Mat44 rotation = Mat44_FromQuat(
                Quat_FromTwoVectors(Vec4_Set(was.x, was.y, was.z, 0), Vec4_Set(now.x, now.y, now.z, 0)));
            Mat44 out;
            Mat44::Mul(referenceMatrix, out, rotation);
            referenceMatrix = out;
            // Moved along with the reference, so that the next call does not apply the same turn
            // again.
            storedUp[0] = now.x, storedUp[1] = now.y, storedUp[2] = now.z;
        }
        float d = std::fabs(WrapDegrees(leftHeading - storedYaw));
        if (d > tuning.yawBlendThreshold) {
            Quat q = Quat_FromMatrix(referenceMatrix);
            const Quat goal = Quat_FromMatrix(target);
            while (blendCount > 0 && d > tuning.yawBlendThreshold) {
                // Fractions of 1/3, 1/2 and 1 for a count of 3 make equal steps that end on the
                // goal. With a threshold of 10, a yawStep of 20 and d = 45, d falls to 25 and then
                // 5: two steps are taken, two thirds of the way, and a count of 1 remains.
                q = Quat_Slerp(q, goal, Vec4_Set(1.0f / blendCount, 0, 0, 0));
                blendCount = std::fmax(0.0f, blendCount - 1.0f);
                // A yawStep of zero or less takes away all of d, so it cannot keep the loop going
                // without progress.
                d -= tuning.yawStep > 0 ? tuning.yawStep : d;
            }
            referenceMatrix = Mat44_FromQuat(q);
        }
    } else {
        // Also reached with the stick held once the count is used up; from then on the reference
        // follows the camera on each call.
        blendCount = 0;
        storedYaw = leftHeading;
        storedUp[0] = up[0], storedUp[1] = up[1], storedUp[2] = up[2];
        if ((flags & kFrameKeepReference) == 0) referenceMatrix = target;
    }
    // The flag lasts for one call, whichever branch was taken.
    flags &= ~kFrameKeepReference;

    const F3 rx = Row(referenceMatrix, 0), rz = Row(referenceMatrix, 2);
    const float sticks[2][2] = {{left[0], left[1]}, {invertRight ? -right[0] : right[0], right[1]}};
    for (int i = 0; i < 2; ++i) {
        // Pushing the stick forward means the reference's -z axis: under an identity reference,
        // (0,1) gives (0,0,-1).
        const F3 dir = Normalize(Sub(Scale(rx, sticks[i][0]), Scale(rz, sticks[i][1])));
        stickDirection[i][0] = dir.x, stickDirection[i][1] = dir.y, stickDirection[i][2] = dir.z;
        stickMagnitude[i] = AtMostOne(Length2(sticks[i][0], sticks[i][1]));
    }
    // Replaces the left stick's result from the loop above, so it has to come after it.
    if (steeringKind == 1) {
        // The left stick turns the controlled object's heading by up to the steering angle.
        const float a = -left[0] * steeringAngle * 0.017453292f;
        // The -z axis of that turn, into the world by the object's rows.
        const F3 local{-std::sin(a), 0, -std::cos(a)};
        // Each F3 gathers one column of the matrix, so the result is local.x times row 0 plus
        // local.z times row 2.
        const F3 world = Normalize(F3{Dot(local, F3{Row(controlledMatrix, 0).x, Row(controlledMatrix, 1).x,
                                                    Row(controlledMatrix, 2).x}),
                                      Dot(local, F3{Row(controlledMatrix, 0).y, Row(controlledMatrix, 1).y,
                                                    Row(controlledMatrix, 2).y}),
                                      Dot(local, F3{Row(controlledMatrix, 0).z, Row(controlledMatrix, 1).z,
                                                    Row(controlledMatrix, 2).z})});
        stickDirection[0][0] = world.x, stickDirection[0][1] = world.y, stickDirection[0][2] = world.z;
        // Signed here, unlike the 0 to 1 magnitude from the loop: pulling back gives a negative
        // value while the direction still points ahead.
        stickMagnitude[0] = std::fmax(-1.0f, std::fmin(1.0f, left[1]));
    }
}

void ControllerFrame::UpdateButtonTimers(uint32_t down, const uint32_t values[kControllerChannels], float dt,
                                         const ControllerTuning& tuning) {
    // Four channels at a time (the compiler leaves these selects as branches); the few channels
    // pressed this frame are handled one by one.
    alignas(16) static constexpr auto kBits = [] {
        std::array<uint32_t, kControllerChannels> bits{};
        for (int32_t i = 0; i < kControllerChannels; ++i) bits[i] = 1u << i;
        return bits;
    }();
    // previousBits still holds the last call's state here, so a channel held through both calls
    // does not count as pressed.
    const uint32_t pressed = down & ~previousBits;
    for (uint32_t rest = pressed; rest != 0; rest &= rest - 1) {
        const int32_t i = std::countr_zero(rest);
        const float since = sincePressTime[i];
        // Reads the time since the previous press, so it must run before the timers advance and
        // before the new press sets that time to 0.
        if (since >= 0 && since < tuning.doubleTapWindow) doubleTapBits |= kBits[i];
    }
    // float(value) > threshold as a whole-number bound where the threshold allows one.
    const float threshold = tuning.analogPressThreshold;
    // For whole values, being above 30.5 is the same as being above 30: 31 passes and 30 does not.
    // Negative, very large or NaN thresholds take the scalar loop further down.
    const bool wholeBound = threshold >= 0 && threshold < 16777216.0f;
    const __m128 step = _mm_set1_ps(dt);
    const __m128 zero = _mm_setzero_ps();
    const __m128i downs = _mm_set1_epi32(int32_t(down));
    const __m128i bias = _mm_set1_epi32(INT32_MIN); // unsigned order through a signed compare
    // The inner choice of 0 keeps an unsuitable threshold from being converted to an integer,
    // which is undefined outside the type's range.
    const __m128i bound = _mm_xor_si128(_mm_set1_epi32(int32_t(wholeBound ? uint32_t(threshold) : 0u)), bias);
    // Each pass touches four entries, so kControllerChannels has to stay a multiple of four or the
    // last pass would run past the arrays.
    for (int32_t i = 0; i < kControllerChannels; i += 4) {
        const __m128i bits = _mm_load_si128(reinterpret_cast<const __m128i*>(kBits.data() + i));
        const __m128 isDown = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(downs, bits), bits));
        // The mask is all ones or all zeros, so a released channel drops to 0 at once and a held
        // one gains dt.
        _mm_storeu_ps(heldTime + i, _mm_and_ps(isDown, _mm_add_ps(_mm_loadu_ps(heldTime + i), step)));
        const __m128 since = _mm_loadu_ps(sincePressTime + i);
        const __m128 counting = _mm_cmpge_ps(since, zero);
        // Times of 0 or more advance; a negative one is passed through unchanged.
        _mm_storeu_ps(sincePressTime + i, _mm_or_ps(_mm_and_ps(counting, _mm_add_ps(since, step)),
                                                    _mm_andnot_ps(counting, since)));
        if (wholeBound) {
            const __m128i v =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), bias);
            const __m128 over = _mm_castsi128_ps(_mm_cmpgt_epi32(v, bound));
            _mm_storeu_ps(pressureTime + i,
                          _mm_and_ps(over, _mm_add_ps(_mm_loadu_ps(pressureTime + i), step)));
        }
    }
    if (!wholeBound) {
        for (int32_t i = 0; i < kControllerChannels; ++i)
            pressureTime[i] = float(values[i]) > threshold ? pressureTime[i] + dt : 0.0f;
    }
    // Done after the loop, so that a press made in this call reads 0 and not dt.
    for (uint32_t rest = pressed; rest != 0; rest &= rest - 1) sincePressTime[std::countr_zero(rest)] = 0;
    downBits = down;
    previousBits = down;
}

void ControllerFrame::UpdateMeters(const float left[2], const float right[2], float dt,
                                   const ControllerTuning& tuning) {
    const float leftLength = AtMostOne(Length2(left[0], left[1]));
    const float leftChange = Length2(left[0] - lastLeft[0], left[1] - lastLeft[1]);
    // Movement near the centre counts for more: the weight is 0.32 at rest and 0.2 at full
    // deflection. Going from (1,0) to (0,1) is a change of 1.414 and adds about 0.28.
    stickRotationMeter += ((1.0f - leftLength) * 0.12f + 0.2f) * leftChange;
    stickRotationMeter = AtLeastZero(stickRotationMeter - tuning.stickRotationDecay * dt);

    const float rightChange = Length2(right[0] - lastRight[0], right[1] - lastRight[1]);
    secondStickMeter += 0.2f * rightChange;
    // The clamp stops a long rest from building up a negative value that later movement would
    // first have to make good.
    secondStickMeter = AtLeastZero(secondStickMeter - 0.4f * tuning.secondStickDecay * dt);

    const uint32_t mashed = downBits & ~previousBits & 0xFFu;
    if (mashed != 0) {
        mashMeter = mashed != lastMashBits ? 1.0f : mashMeter + 1.0f;
        lastMashBits = mashed;
        sinceMashPress = 0;
    }
    mashMeter = AtLeastZero(mashMeter - tuning.mashDecay * dt);
    sinceMashPress += dt;
    if (sinceMashPress > 1.0f) mashMeter = 0;

    // Stored last, because the changes above are measured against the previous call's positions.
    lastLeft[0] = left[0], lastLeft[1] = left[1];
    lastRight[0] = right[0], lastRight[1] = right[1];
}

} // namespace ws
