#include "gameobjects/creatures/go_controller_frame.h"

#include "core/math/detail/cpu_variants.h"
#include "core/math/quat.h"
#include "platform/input/pad_input_state.h"

#include <emmintrin.h>
#if WYRM_MATH_CPU_HAS_AVX2
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>

namespace ws {

namespace {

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
    return l > 1e-15f ? Scale(a, 1.0f / l) : F3{0, 0, 0};
}
Mat44 FromRows(F3 x, F3 y, F3 z) {
    return Mat44_FromRows(Vec4_Set(x.x, x.y, x.z, 0), Vec4_Set(y.x, y.y, y.z, 0), Vec4_Set(z.x, z.y, z.z, 0),
                          Vec4_Set(0, 0, 0, 1));
}
// fmax(0, x) and fmin(x, 1) as compares (NaN gives 0 and 1 alike), so they inline.
float AtLeastZero(float x) {
    return x > 0.0f ? x : 0.0f;
}
float AtMostOne(float x) {
    return x < 1.0f ? x : 1.0f;
}
/// Normalize(rx * x - rz * y) and min(|(x, y)|, 1) for both sticks, one stick a lane: the same
/// products, sums, root, reciprocal and compares per lane as the one-stick form, so the results
/// are its own bit for bit (NaN, -0 and infinities included).
void StickDirections(const Mat44& reference, const float left[2], const float right[2], bool invertRight,
                     float direction[2][3], float magnitude[2]) {
    const __m128 rx = reference.r[0].m, rz = reference.r[2].m;
    const __m128 sx = _mm_setr_ps(left[0], invertRight ? -right[0] : right[0], 0.0f, 0.0f);
    const __m128 sy = _mm_setr_ps(left[1], right[1], 0.0f, 0.0f);
    // Sticks at rest (+0 or -0) give zero lengths, or NaN ones from a non-finite reference: both
    // leave every direction and magnitude at +0, so the root and the divide are not needed.
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(sx, _mm_setzero_ps()), _mm_cmpeq_ps(sy, _mm_setzero_ps()))) ==
        15) {
        for (int i = 0; i < 2; ++i) direction[i][0] = direction[i][1] = direction[i][2] = magnitude[i] = 0.0f;
        return;
    }
    const auto axis = [&](__m128 row, __m128 other) {
        return _mm_sub_ps(_mm_mul_ps(row, sx), _mm_mul_ps(other, sy));
    };
    const __m128 x = axis(_mm_shuffle_ps(rx, rx, _MM_SHUFFLE(0, 0, 0, 0)),
                          _mm_shuffle_ps(rz, rz, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m128 y = axis(_mm_shuffle_ps(rx, rx, _MM_SHUFFLE(1, 1, 1, 1)),
                          _mm_shuffle_ps(rz, rz, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128 z = axis(_mm_shuffle_ps(rx, rx, _MM_SHUFFLE(2, 2, 2, 2)),
                          _mm_shuffle_ps(rz, rz, _MM_SHUFFLE(2, 2, 2, 2)));
    // One root for the four: the directions' lengths in lanes 0 and 1, the sticks' in 2 and 3.
    const __m128 squares =
        _mm_movelh_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)),
                      _mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy)));
    const __m128 length = _mm_sqrt_ps(squares);
    const __m128 usable = _mm_cmpgt_ps(length, _mm_set1_ps(1e-15f));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
    alignas(16) float out[4][4];
    _mm_store_ps(out[0], _mm_and_ps(usable, _mm_mul_ps(x, inverse)));
    _mm_store_ps(out[1], _mm_and_ps(usable, _mm_mul_ps(y, inverse)));
    _mm_store_ps(out[2], _mm_and_ps(usable, _mm_mul_ps(z, inverse)));
    // min(a, 1) is a < 1 ? a : 1, NaN giving 1, as AtMostOne.
    _mm_store_ps(out[3], _mm_min_ps(length, _mm_set1_ps(1.0f)));
    for (int i = 0; i < 2; ++i) {
        direction[i][0] = out[0][i], direction[i][1] = out[1][i], direction[i][2] = out[2][i];
        magnitude[i] = out[3][2 + i];
    }
}
float WrapDegrees(float d) {
    d = std::fmod(d + 180.0f, 360.0f);
    return (d < 0 ? d + 360.0f : d) - 180.0f;
}

static_assert(kControllerChannels == kPadMaxControls); // the channels are the pad's controls

} // namespace

// The channel timers are named outside the file's own namespace: the loader picks their body
// (four or eight lanes) for the running processor.
namespace channel_timers {

/// One frame of every channel's hold, press and analog-press timers.
struct ChannelStep {
    float* held;
    float* since;
    float* pressure;
    const uint32_t* values; // a channel outside `enabled` reads its neutral value
    uint32_t down, enabled;
    uint32_t bound;  // pressure counts above it
    bool wholeBound; // else the caller counts pressure
    float dt;
};

void StepChannelTimers(const ChannelStep& c);

/// Four channels at a time: the selects as masks (the compiler leaves them as branches).
WYRM_MATH_CPU_BASELINE void StepChannelTimers(const ChannelStep& c) {
    const __m128 step = _mm_set1_ps(c.dt);
    const __m128 zero = _mm_setzero_ps();
    const __m128i downs = _mm_set1_epi32(int32_t(c.down));
    const __m128i ons = _mm_set1_epi32(int32_t(c.enabled));
    const __m128i bias = _mm_set1_epi32(INT32_MIN); // unsigned order through a signed compare
    const __m128i bound = _mm_xor_si128(_mm_set1_epi32(int32_t(c.bound)), bias);
    for (int32_t i = 0; i < kControllerChannels; i += 4) {
        const __m128i bits = _mm_load_si128(reinterpret_cast<const __m128i*>(kPadControlBits.words + i));
        const __m128 isDown = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(downs, bits), bits));
        _mm_storeu_ps(c.held + i, _mm_and_ps(isDown, _mm_add_ps(_mm_loadu_ps(c.held + i), step)));
        const __m128 since = _mm_loadu_ps(c.since + i);
        const __m128 counting = _mm_cmpge_ps(since, zero);
        _mm_storeu_ps(c.since + i, _mm_or_ps(_mm_and_ps(counting, _mm_add_ps(since, step)),
                                             _mm_andnot_ps(counting, since)));
        if (c.wholeBound) {
            // The value where the channel is enabled, else its neutral value.
            const __m128i on = _mm_cmpeq_epi32(_mm_and_si128(ons, bits), bits);
            const __m128i read = _mm_or_si128(
                _mm_and_si128(on, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.values + i))),
                _mm_andnot_si128(
                    on, _mm_load_si128(reinterpret_cast<const __m128i*>(kPadNeutralValues.words + i))));
            const __m128 over = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_xor_si128(read, bias), bound));
            _mm_storeu_ps(c.pressure + i, _mm_and_ps(over, _mm_add_ps(_mm_loadu_ps(c.pressure + i), step)));
        }
    }
}

#if WYRM_MATH_CPU_HAS_AVX2
/// The same operations on eight lanes (no fused multiply-add: each sum rounds as above).
WYRM_MATH_CPU_AVX2 void StepChannelTimers(const ChannelStep& c) {
    const __m256 step = _mm256_set1_ps(c.dt);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i downs = _mm256_set1_epi32(int32_t(c.down));
    const __m256i ons = _mm256_set1_epi32(int32_t(c.enabled));
    const __m256i bias = _mm256_set1_epi32(INT32_MIN);
    const __m256i bound = _mm256_xor_si256(_mm256_set1_epi32(int32_t(c.bound)), bias);
    for (int32_t i = 0; i < kControllerChannels; i += 8) {
        const __m256i bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPadControlBits.words + i));
        const __m256 isDown = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(downs, bits), bits));
        _mm256_storeu_ps(c.held + i, _mm256_and_ps(isDown, _mm256_add_ps(_mm256_loadu_ps(c.held + i), step)));
        const __m256 since = _mm256_loadu_ps(c.since + i);
        const __m256 counting = _mm256_cmp_ps(since, zero, _CMP_GE_OS);
        _mm256_storeu_ps(c.since + i, _mm256_or_ps(_mm256_and_ps(counting, _mm256_add_ps(since, step)),
                                                   _mm256_andnot_ps(counting, since)));
        if (c.wholeBound) {
            const __m256i on = _mm256_cmpeq_epi32(_mm256_and_si256(ons, bits), bits);
            const __m256i read = _mm256_or_si256(
                _mm256_and_si256(on, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.values + i))),
                _mm256_andnot_si256(
                    on, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPadNeutralValues.words + i))));
            const __m256 over = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_xor_si256(read, bias), bound));
            _mm256_storeu_ps(c.pressure + i,
                             _mm256_and_ps(over, _mm256_add_ps(_mm256_loadu_ps(c.pressure + i), step)));
        }
    }
}
#endif

} // namespace channel_timers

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
        elapsed += kSwipeSampleSeconds;
        ++count;
        if (!inside) return kSwipeNone;
        last[0] = x, last[1] = y;
        sx += x, sy += y, sxy += double(x) * y, sxx += double(x) * x, syy += double(y) * y;
        return kSwipeNone;
    }
    uint8_t code = kSwipeNone;
    const float dx = last[0] - start[0], dy = last[1] - start[1];
    if (count > 1 && dx * dx + dy * dy > 9.0f && elapsed <= kSwipeMaxSeconds && count <= kSwipeMaxSamples) {
        const double n = count;
        const double s = n * sxy - sx * sy;
        const double a = s / NonZero(n * sxx - sx * sx);
        const double b = s / NonZero(n * syy - sy * sy);
        if (a * a >= b * b)
            code = b * b >= 1.0 ? kSwipeNone : (dy < 0 ? kSwipeDown : kSwipeUp);
        else
            code = a * a >= 1.0 ? kSwipeNone : (dx < 0 ? kSwipeLeft : kSwipeRight);
    }
    *this = SwipeDetector{};
    return code;
}

void ControllerFrame::Reset() {
    *this = ControllerFrame{};
    for (float& t : sincePressTime) t = -1.0f;
    referenceMatrix = camera = controlledMatrix = Mat44_Identity();
    storedUp[1] = 1.0f;
}

Mat44 ControllerFrame::TargetFrame(const float upIn[3]) const {
    const F3 up = Normalize(F3{upIn[0], upIn[1], upIn[2]});
    const F3 forward = Normalize(Scale(Row(camera, 2), -1.0f));
    if (std::fabs(Dot(up, forward)) < 0.99999f) {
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
    // Compared bit for bit (x, y and z of each), as the rows are kept in registers.
    const __m128i key[3] = {_mm_castps_si128(_mm_setr_ps(up[0], up[1], up[2], 0.0f)),
                            _mm_castps_si128(camera.r[0].m), _mm_castps_si128(camera.r[2].m)};
    const __m128i same = _mm_and_si128(
        _mm_and_si128(
            _mm_cmpeq_epi32(key[0], _mm_load_si128(reinterpret_cast<const __m128i*>(&targetKey[0]))),
            _mm_cmpeq_epi32(key[1], _mm_load_si128(reinterpret_cast<const __m128i*>(&targetKey[1])))),
        _mm_cmpeq_epi32(key[2], _mm_load_si128(reinterpret_cast<const __m128i*>(&targetKey[2]))));
    if (!targetValid || (_mm_movemask_ps(_mm_castsi128_ps(same)) & 7) != 7) {
        target = TargetFrame(up);
        for (int i = 0; i < 3; ++i) targetKey[i].m = _mm_castsi128_ps(key[i]);
        targetValid = true;
    }
    const bool deflected = left[0] != 0.0f || left[1] != 0.0f;
    if (blendCount > 0 && deflected) {
        // The up vector turned by more than 30 degrees: turn the reference with it.
        const F3 was{storedUp[0], storedUp[1], storedUp[2]};
        const F3 now = Normalize(F3{up[0], up[1], up[2]});
        const F3 turn = Cross(Normalize(was), now);
        if (Dot(turn, turn) > 0.25f) {
            Mat44 rotation = Mat44_FromQuat(
                Quat_FromTwoVectors(Vec4_Set(was.x, was.y, was.z, 0), Vec4_Set(now.x, now.y, now.z, 0)));
            Mat44 out;
            Mat44::Mul(referenceMatrix, out, rotation);
            referenceMatrix = out;
            storedUp[0] = now.x, storedUp[1] = now.y, storedUp[2] = now.z;
        }
        float d = std::fabs(WrapDegrees(leftHeading - storedYaw));
        if (d > tuning.yawBlendThreshold) {
            Quat q = Quat_FromMatrix(referenceMatrix);
            const Quat goal = Quat_FromMatrix(target);
            while (blendCount > 0 && d > tuning.yawBlendThreshold) {
                q = Quat_Slerp(q, goal, Vec4_Set(1.0f / blendCount, 0, 0, 0));
                blendCount = std::fmax(0.0f, blendCount - 1.0f);
                d -= tuning.yawStep > 0 ? tuning.yawStep : d;
            }
            referenceMatrix = Mat44_FromQuat(q);
        }
    } else {
        blendCount = 0;
        storedYaw = leftHeading;
        storedUp[0] = up[0], storedUp[1] = up[1], storedUp[2] = up[2];
        if ((flags & kFrameKeepReference) == 0) referenceMatrix = target;
    }
    flags &= ~kFrameKeepReference;

    StickDirections(referenceMatrix, left, right, invertRight, stickDirection, stickMagnitude);
    if (steeringKind == 1) {
        // The left stick turns the controlled object's heading by up to the steering angle.
        const float a = -left[0] * steeringAngle * 0.017453292f;
        // The -z axis of that turn, into the world by the object's rows.
        const F3 local{-std::sin(a), 0, -std::cos(a)};
        const F3 world = Normalize(F3{Dot(local, F3{Row(controlledMatrix, 0).x, Row(controlledMatrix, 1).x,
                                                    Row(controlledMatrix, 2).x}),
                                      Dot(local, F3{Row(controlledMatrix, 0).y, Row(controlledMatrix, 1).y,
                                                    Row(controlledMatrix, 2).y}),
                                      Dot(local, F3{Row(controlledMatrix, 0).z, Row(controlledMatrix, 1).z,
                                                    Row(controlledMatrix, 2).z})});
        stickDirection[0][0] = world.x, stickDirection[0][1] = world.y, stickDirection[0][2] = world.z;
        stickMagnitude[0] = std::fmax(-1.0f, std::fmin(1.0f, left[1]));
    }
}

void ControllerFrame::UpdateButtonTimers(uint32_t down, const uint32_t values[kControllerChannels], float dt,
                                         const ControllerTuning& tuning, uint32_t enabled) {
    // The few channels pressed this frame are handled one by one, the timers of all at once.
    const uint32_t pressed = down & ~previousBits;
    for (uint32_t rest = pressed; rest != 0; rest &= rest - 1) {
        const int32_t i = std::countr_zero(rest);
        const float since = sincePressTime[i];
        if (since >= 0 && since < tuning.doubleTapWindow) doubleTapBits |= kPadControlBits.words[i];
    }
    // float(value) > threshold as a whole-number bound where the threshold allows one.
    const float threshold = tuning.analogPressThreshold;
    const bool wholeBound = threshold >= 0 && threshold < 16777216.0f;
    const channel_timers::ChannelStep step{heldTime,
                                           sincePressTime,
                                           pressureTime,
                                           values,
                                           down,
                                           enabled,
                                           wholeBound ? uint32_t(threshold) : 0u,
                                           wholeBound,
                                           dt};
    channel_timers::StepChannelTimers(step);
    if (!wholeBound) {
        for (int32_t i = 0; i < kControllerChannels; ++i) {
            const uint32_t read =
                (enabled & kPadControlBits.words[i]) != 0 ? values[i] : kPadNeutralValues.words[i];
            pressureTime[i] = float(read) > threshold ? pressureTime[i] + dt : 0.0f;
        }
    }
    for (uint32_t rest = pressed; rest != 0; rest &= rest - 1) sincePressTime[std::countr_zero(rest)] = 0;
    downBits = down;
    previousBits = down;
}

void ControllerFrame::UpdateMeters(const float left[2], const float right[2], float dt,
                                   const ControllerTuning& tuning) {
    const __m128 now = _mm_setr_ps(left[0], left[1], right[0], right[1]);
    const __m128 change = _mm_sub_ps(now, _mm_setr_ps(lastLeft[0], lastLeft[1], lastRight[0], lastRight[1]));
    // Sticks that did not move (changes of +-0, so finite sticks) add +0 to both meters, which
    // the clamps below make no different from adding nothing (-0 included): no roots then.
    if (_mm_movemask_ps(_mm_cmpneq_ps(change, _mm_setzero_ps())) != 0) {
        // sqrt(x * x + y * y) of both sticks and both changes under one root (stick values are
        // small: no need for hypot's care about overflow); the right stick's own is not used.
        const __m128 xs = _mm_shuffle_ps(now, change, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ys = _mm_shuffle_ps(now, change, _MM_SHUFFLE(3, 1, 3, 1));
        alignas(16) float lengths[4];
        _mm_store_ps(lengths, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(xs, xs), _mm_mul_ps(ys, ys))));
        const float leftLength = AtMostOne(lengths[0]);
        const float leftChange = lengths[2];
        stickRotationMeter += ((1.0f - leftLength) * 0.12f + 0.2f) * leftChange;
        const float rightChange = lengths[3];
        secondStickMeter += 0.2f * rightChange;
    }
    stickRotationMeter = AtLeastZero(stickRotationMeter - tuning.stickRotationDecay * dt);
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

    lastLeft[0] = left[0], lastLeft[1] = left[1];
    lastRight[0] = right[0], lastRight[1] = right[1];
}

} // namespace ws
