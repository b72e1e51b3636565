/*
 * Turns an emitter's authored record and its running state into particle batches for one frame.
 * Emitter_Emit drives the work: it settles the pose, then the particle count, then the motion
 * class, and fills batches from those results, which travel in the context. The state remembers
 * the poses of the two frames before; the steps compare against them, so they are shifted only at
 * the very end. Leftover time until the next particle or burst also stays in the state. A reset
 * raises a flag, and the next pose update then reseeds the remembered poses.
 */
#include "render/fx/particles/particle_emission.h"

#include "render/fx/particles/particle_pools.h"
#include "render/fx/particles/particle_spawn.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace particle {

namespace eo = emitter_offsets;

namespace {

constexpr float kMinNormal = FLT_MIN;

float Len3(Vec4 v) {
    const float s = Vec4_GetX(Vec4_LengthSquared3(v));
    // Squared lengths below the smallest normal float count as zero, so a vector shorter than
    // about 1.08e-19 has length 0. NaN fails the test and passes through.
    return s < kMinNormal ? 0.0f : std::sqrt(s);
}

// Normalised unless the squared length is 1e-30 or less.
Vec4 Unit3(Vec4 v) {
    const float s = Vec4_GetX(Vec4_LengthSquared3(v));
    return s > 1e-30f ? Vec4_Scale(v, 1.0f / std::sqrt(s)) : v;
}

// A count from a float product: NaN and negatives give 0, anything past the frame's cap the cap.
uint32_t ToCount(double v) {
    // The cap is applied before the cast, because converting a double outside the range of
    // uint32_t is undefined.
    return v > 0.0 ? uint32_t(std::min(v, double(kMaxEmittedPerFrame))) : 0u;
}

// A lane whose difference is not below the tolerance (NaN included), all four lanes at once.
bool AnyLaneApart(Vec4 a, Vec4 b, float tolerance) {
    // -0.0f has only the sign bit set, so the and-not clears the sign and leaves the absolute
    // difference.
    const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(a.m, b.m));
    return _mm_movemask_ps(_mm_cmpnlt_ps(distance, _mm_set1_ps(tolerance))) != 0;
}

// Two stores straight from the register: x and y, then z.
void Store3(Vec4 v, float* out) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v.m);
    // movehl brings z down to the lowest lane. Only 12 bytes are written in total, so a field
    // right behind a three-float array is left alone.
    _mm_store_ss(out + 2, _mm_movehl_ps(v.m, v.m));
}

// Smoothing of one four-lane value: p1 + dt ((p1 - p2) / dp - (p1 - x) w^2 dt) / (1 + w dt)^2.
Vec4 Smooth(Vec4 p1, Vec4 p2, Vec4 x, float s, float dt, float dp) {
    // The stiffness halves with each unit of smoothing: s = 0 gives 1024, s = 5 gives 32, and 10
    // or more gives 1. With s = 5, dt = 1/32 and no earlier motion, w dt is 1 and d is 4, so the
    // value moves a quarter of the way from p1 to x. The squared divisor keeps the step from
    // overshooting when w dt is large.
    const float w = std::exp2(10.0f - std::min(s, 10.0f));
    const Vec4 slope = dp > 0.0f ? Vec4_Scale(Vec4_Sub(p1, p2), 1.0f / dp) : Vec4_Zero();
    const Vec4 pull = Vec4_Scale(Vec4_Sub(p1, x), w * w * dt);
    const float d = (1.0f + w * dt) * (1.0f + w * dt);
    return Vec4_Add(p1, Vec4_Scale(Vec4_Sub(slope, pull), dt / d));
}

// The speed between two positions t seconds apart, scaled by the authored amount and then limited.
// Moving 2 units in 0.5 s with an amount of 0.5 gives 2 units per second; a clamp of 1 halves
// that. A clamp of 0 or less means no limit, and an interval under 0.0001 s gives no motion in x,
// y and z, which avoids dividing by almost nothing.
Vec4 InheritedVelocity(const EmitterRecord& record, Vec4 p0, Vec4 p1, float t) {
    if (t < 0.0001f) return Vec4_UnitW();
    Vec4 v = Vec4_Scale(Vec4_Sub(p1, p0), record.f32(eo::InheritVelocityAmt) / t);
    const float clamp = record.f32(eo::InheritVelocityClamp);
    const float length = Len3(v);
    if (clamp > 0.0f && length > clamp) v = Vec4_Scale(v, clamp / length);
    return v;
}

bool Inherits(const EmitterRecord& record, const EmitContext& context) {
    return context.inheritVelocity && record.f32(eo::InheritVelocityAmt) != 0.0f;
}

// The quadratic through a at L = 0, b at L = g and c at L = h: {C, B, A}. The two reciprocals
// 1 / ((h - g) h) and 1 / ((g - h) g) are the caller's (0 for an empty interval).
struct Quadratic {
    // Coefficients of c + b L + a L squared, constant term first; batches store them in the same
    // order.
    Vec4 c, b, a;
};
struct QuadraticSteps {
    float g, h, r1, r2;
    QuadraticSteps(float g0, float h0) : g(g0), h(h0) {
        // With g = 1 and h = 2 these are 2 and -1, so r1 = 0.5 and r2 = -1. Values 0, 1 and 4 at L
        // = 0, 1 and 2 then give a1 = 2 and a2 = -1 in Through, hence A = 1 and B = 0, which is L
        // squared.
        const float d1 = (h - g) * h, d2 = (g - h) * g;
        r1 = d1 != 0.0f ? 1.0f / d1 : 0.0f;
        r2 = d2 != 0.0f ? 1.0f / d2 : 0.0f;
    }
};
Vec4 Evaluate(const Quadratic& q, float L) {
    return Vec4_Add(Vec4_Add(Vec4_Scale(q.a, L * L), Vec4_Scale(q.b, L)), q.c);
}
Quadratic Through(Vec4 a0, Vec4 b0, Vec4 c0, const QuadraticSteps& q) {
    const float g = q.g, h = q.h;
    const Vec4 a1 = Vec4_Scale(Vec4_Sub(c0, a0), q.r1);
    const Vec4 a2 = Vec4_Scale(Vec4_Sub(b0, a0), q.r2);
    const Vec4 A = Vec4_Add(a1, a2);
    const Vec4 B = Vec4_Neg(Vec4_Add(Vec4_Scale(a1, g), Vec4_Scale(a2, h)));
    return {a0, B, A};
}

} // namespace

// The nine floats are grouped by component: the x of all three axes first, then the y, then the z.
// The fourth lane is dropped.
void SpawnBatch_WriteAxisColumns(float (&out)[9], Vec4 axis0, Vec4 axis1, Vec4 axis2) {
    // Transposed in registers: row c of the transpose is column c of the three axes.
    const Mat44 columns = Mat44_Transpose(Mat44_FromRows(axis0, axis1, axis2, Vec4_Zero()));
    for (int column = 0; column < 3; ++column) Store3(columns.r[column], out + column * 3);
}

// The custom type is looked at first, and skeleton, decay and the two line kinds settle the mode
// alone. The two point kinds only set the scripted flag and go on to the ordinary type, so a
// scripted point emitter can still be an omni or a volume emitter. Surface without geometry, curve
// without a curve and an unknown volume shape fall back to directional.
uint8_t Emitter_ResolveMode(const EmitterRecord& record, bool hasGeometry, bool hasCurve, bool* scripted) {
    *scripted = false;
    switch (record.CustomType()) {
    case eEmitterCustomType::kSkeleton:
        return kModeSkeleton;
    case eEmitterCustomType::kDecay:
        return kModeDecay;
    case eEmitterCustomType::kScripted_EmitFromEntireLine:
        *scripted = true;
        return kModeScriptedLine;
    case eEmitterCustomType::kScripted_FollowAndEmitFromLine:
        *scripted = true;
        return kModeScriptedFollowLine;
    case eEmitterCustomType::kScripted_EmitFromLastPoint:
    case eEmitterCustomType::kScripted_FollowAndEmitFromPoint:
        *scripted = true;
        break;
    case eEmitterCustomType::kNone:
        break;
    }
    switch (record.emitterType()) {
    case eEmitterType::kOmni:
        return kModeOmni;
    case eEmitterType::kSurface:
        return hasGeometry ? kModeSurface : kModeDirectional;
    case eEmitterType::kCurve:
        return hasCurve ? kModeCurve : kModeDirectional;
    case eEmitterType::kVolume: {
        const uint8_t shape = record.volumeShape();
        // Relies on the five volume modes being consecutive and in the order of the record's shape
        // numbers; reordering the mode enum would break this.
        return shape <= 4 ? uint8_t(kModeVolumeCube + shape) : uint8_t(kModeDirectional);
    }
    case eEmitterType::kDirectional:
        break;
    }
    return kModeDirectional;
}

// Sets what must not stay zero after the clearing: a multiplier of 0 would make the burst limit 0,
// and a scale of 0 would stop emission. The pending reset makes the first pose update fill the
// remembered positions, so the zeros here are never taken for a real earlier position.
void EmitterState_Init(EmitterState* state, const EmitterRecord& record) {
    std::memset(static_cast<void*>(state), 0, sizeof *state);
    state->previousPosition = state->positionTwoAgo = Vec4_Zero();
    for (Vec4& row : state->history) row = Vec4_Zero();
    state->decayFrame = Mat44_Identity();
    state->emissionScale = 1.0f;
    state->burstMultiplier = 1;
    state->stateFlags = kEmitterResetPending;
    state->timeToNextBurst = record.f32(eo::BurstStart);
    state->random = RandomFloat4();
    state->seed = RandomU32();
}

// Restarts the counters and timers. The remembered poses are not touched here; the pending flag
// has the next Emitter_UpdateFrame overwrite them. The random state, the seed and the burst
// multiplier live on. Without `full`, the previous time step, the collected rate rise and the
// ribbon distance are kept as well.
void EmitterState_Reset(EmitterState* state, const EmitterRecord& record, bool full) {
    state->stateFlags |= kEmitterResetPending;
    state->carry = 0.0f;
    state->emissionScale = 1.0f;
    state->previousRate = 0.0f;
    state->lastEmitted = 0;
    state->pendingBurst = 0;
    state->timeToNextBurst = record.f32(eo::BurstStart);
    state->burstsDone = 0;
    if (!full) return;
    state->previousTimeStep = 0.0f;
    state->rateRise = 0.0f;
    state->ribbonDistance = 0.0f;
}

namespace {
// (BurstCount + pending) x multiplier in 64 bits; negative = unlimited.
int64_t BurstLimit(const EmitterState& state, const EmitterRecord& record) {
    // A BurstCount of 3 with 1 pending and a multiplier of 2 gives 8. The sum and the product are
    // formed in 64 bits because large authored counts could overflow 32.
    return (int64_t{record.i32(eo::BurstCount)} + state.pendingBurst) * int64_t{state.burstMultiplier};
}
} // namespace

// False for an unlimited emitter too: the answer is about a finite number of bursts still to come.
bool EmitterState_BurstsRemain(const EmitterState& state, const EmitterRecord& record) {
    return record.i32(eo::BurstCount) >= 0 && int64_t{state.burstsDone} < BurstLimit(state, record);
}

// Sets the burst timer as if a fraction of the burst schedule had already run. With start 1,
// interval 2 and a limit of 4 the schedule is 7 s long; a fraction of 0.5 gives 3.5 s, which is
// 2.5 s past the start. One whole interval comes off, 0.5 s remains, and the next burst is due in
// 1.5 s.
void EmitterState_SeekBursts(EmitterState* state, const EmitterRecord& record, float fraction) {
    const int64_t limit = BurstLimit(*state, record);
    const float start = record.f32(eo::BurstStart), interval = record.f32(eo::BurstInterval);
    // Only two or more bursts have intervals between them; with one, none or an unlimited number
    // the length is just the start delay.
    const float length =
        limit - 2 >= 0 && limit - 2 < int64_t{INT32_MAX} ? start + float(limit - 1) * interval : start;
    const float target = fraction * length;
    if (!(target > start)) {
        state->burstsDone = 0;
        state->timeToNextBurst = start - target;
        return;
    }
    float u = target - start;
    if (!(interval > 0.0f)) { // no interval: every burst is done once past the start
        state->burstsDone = limit > 0 ? uint32_t(std::min<int64_t>(limit, UINT32_MAX)) : 0;
        state->timeToNextBurst = 0.0f;
        return;
    }
    if (interval < u) {
        const double done = std::floor(double(u) / interval);
        state->burstsDone = done > 0.0 ? uint32_t(std::min(done, double(UINT32_MAX))) : 0u;
        u -= float(double(state->burstsDone) * interval);
    }
    state->timeToNextBurst = interval - u;
}

// Settles the emitter's pose for this frame and leaves it in the context. The order matters: the
// space is chosen first, then the mode adjusts the pose, then a pending reset seeds the history
// from the result, and only then does smoothing pull the pose towards that history. Returns true
// when distance modulation is exactly 0, which lets the caller hold back even pending bursts, as
// these are not scaled by the multiplier.
bool Emitter_UpdateFrame(EmitterState* state, const EmitterRecord& shared, EmitContext* context,
                         const EmitArgs& args) {
    // A local copy: stores through the context and the batch would make the reference's two
    // fields reload before every read.
    const EmitterRecord record = shared;
    Mat44 frame = args.baseFrame;
    // Done before anything else, so the pending flag it raises is acted on in this same call.
    if (args.replaced) EmitterState_Reset(state, record, true);

    bool modulationZero = false;
    const float startD = record.f32(eo::EmissionModulationStartDistance);
    const float endD = record.f32(eo::EmissionModulationEndDistance);
    // The strict order of the distances also keeps the divisor above zero. With distances 10 and
    // 20 and values 1 and 0, a view point 15 away gives a multiplier of 0.5; nearer than 10 or
    // farther than 20 the end values hold.
    if (startD >= 0.0f && endD >= 0.0f && startD < endD) {
        const float d = Len3(Vec4_Sub(args.viewPoint, frame.r[3]));
        const float f = std::clamp((d - startD) / (endD - startD), 0.0f, 1.0f);
        const float m = (1.0f - f) * record.f32(eo::EmissionModulationStartValue) +
                        f * record.f32(eo::EmissionModulationEndValue);
        context->emissionMultiplier *= m;
        modulationZero = m == 0.0f;
    }

    // After a reset the stored frame belongs to the time before it, so it is replaced before decay
    // mode reads it.
    if (state->hasDecayFrame && (state->stateFlags & kEmitterResetPending) != 0)
        state->decayFrame = context->systemRelative;
    const bool follow = (context->flags & kContextFollowSystem) != 0;
    if (state->mode == kModeDecay)
        frame = follow ? state->decayFrame : Mat44_Identity();
    else if (follow)
        Mat44::Mul(frame, frame, context->systemRelative);
    // Stored after its use above, so in decay mode a following emitter works with the system's
    // frame of the previous update.
    if (state->hasDecayFrame) state->decayFrame = context->systemRelative;

    // Drops the rotation: each axis is replaced by its length on the diagonal, at least 0.1 so
    // that no axis collapses. A first axis of (0, 3, 4) becomes (5, 0, 0).
    if ((context->flags & kContextCameraSpace) != 0) {
        frame.r[0] = Vec4_Set(std::max(Len3(frame.r[0]), 0.1f), 0, 0, 0);
        frame.r[1] = Vec4_Set(0, std::max(Len3(frame.r[1]), 0.1f), 0, 0);
        frame.r[2] = Vec4_Set(0, 0, std::max(Len3(frame.r[2]), 0.1f), 0);
        frame.r[3] = Vec4_Set(context->cameraOffset[0], context->cameraOffset[1], context->cameraOffset[2], 0);
    }

    const bool lineKind = state->mode == kModeScriptedLine || state->mode == kModeScriptedFollowLine;
    // The script reads and changes the pose through the context, so it is handed over and read
    // back. The line and curve branches below hand the pose over without reading it back, and the
    // local frame is written to the context at the end.
    if ((state->stateFlags & kEmitterScripted) != 0 && !lineKind) {
        context->frame = frame;
        UpdateScriptedFrame(state->scripted, *state, record, context, args.modelFrame);
        frame = context->frame;
    }
    if (state->mode >= kModeVolumeCube && state->mode <= kModeVolumeTorus) {
        const Vec4 offset = Vec4_Set(record.f32(eo::volumeOffsetX), record.f32(eo::volumeOffsetY),
                                     record.f32(eo::volumeOffsetZ), 1.0f);
        frame.r[3] = Mat44_Transform(offset, frame); // the offset is in emitter space
    } else if (lineKind) {
        context->frame = frame;
        UpdateScriptedFrame(state->scripted, *state, record, context, args.modelFrame);
    } else if (state->mode == kModeSurface) {
        // Suppression is a flag and not an early return, so timers, counts and remembered poses
        // keep running while nothing is spawned.
        if (state->mesh == nullptr || state->triangleCount == 0) context->flags |= kContextSuppressed;
    } else if (state->mode == kModeCurve) {
        context->frame = frame;
        UpdateCurveFrame(*state, record, context);
    } else if (state->mode == kModeSkeleton) {
        if (state->skeletonMap == nullptr || state->skeleton == nullptr || args.skeletonSpawn == nullptr)
            context->flags |= kContextSuppressed;
    }

    if ((state->stateFlags & kEmitterResetPending) != 0) {
        // Both earlier poses become the current one, so the emitter counts as standing still: no
        // inherited velocity, no motion class, and smoothing gives the pose back unchanged. The
        // time step only has to be above zero here, since the positions it divides are equal.
        state->previousPosition = state->positionTwoAgo = frame.r[3];
        state->previousTimeStep = 0.1f;
        for (int i = 0; i < 3; ++i) state->history[i] = state->history[i + 3] = frame.r[i];
        state->stateFlags &= uint8_t(~kEmitterResetPending);
    }

    const float dt = context->timeStep, dp = state->previousTimeStep;
    const float smoothPosition = record.f32(eo::SmoothPosition);
    if (smoothPosition > 0.0f)
        frame.r[3] = Smooth(state->previousPosition, state->positionTwoAgo, frame.r[3], smoothPosition, dt, dp);
    const float smoothAxes = record.f32(eo::SmoothOrientation);
    // Axis smoothing needs hasHistory; position smoothing does not.
    if (smoothAxes > 0.0f && state->hasHistory)
        for (int i = 0; i < 3; ++i)
            frame.r[i] = Smooth(state->history[i], state->history[i + 3], frame.r[i], smoothAxes, dt, dp);

    if (context->ribbonEmitterDistance) {
        context->ribbonStart = state->ribbonDistance;
        // Measured after smoothing, so the ribbon's distance follows the path the particles are
        // really spawned on.
        context->ribbonStep = Len3(Vec4_Sub(frame.r[3], state->previousPosition));
        state->ribbonDistance += context->ribbonStep;
        // Keeps the fraction: 1024.75 becomes 0.75. The sum stays small enough for a float to hold
        // fine steps, and a pattern that repeats every whole unit sees no jump. The start for this
        // frame was taken before the wrap.
        if (state->ribbonDistance >= 1024.0f) state->ribbonDistance -= std::floor(state->ribbonDistance);
    }
    context->frame = frame;
    return modulationZero;
}

// Decides how many particles the frame gets and at which times. The steady rate gives a count, a
// first time and a spacing; bursts are merged into that; then the frame cap, the ribbon limit and
// the shared byte budget cut it down. The distance scalings read the context's pose and the
// previous position, so Emitter_UpdateFrame must have run.
void Emitter_ComputeEmissionCount(EmitterState* state, const EmitterRecord& shared, EmitContext* context) {
    // A local copy: stores through the context and the batch would make the reference's two
    // fields reload before every read.
    const EmitterRecord record = shared;
    const float dt = context->timeStep;
    // The context and the state are read once into locals and written once: they may alias, so
    // every store through one would reload the other, and these sit on the frame's longest chain.
    uint32_t n = 0;
    float start = 0.0f, spacing = 0.0f;
    // Returns before any change to the state, so the burst timer and the carry stand still while
    // muted.
    if (record.flag(eo::Mute)) {
        context->count = 0, context->start = 0.0f, context->spacing = 0.0f;
        return;
    }

    double c = double(context->emissionMultiplier) * record.f32(eo::RateModulate);
    const float rateRandom = record.f32(eo::RateRandom);
    // Varies the rate evenly around its value: with a randomness of 0.25, a draw of 0.9 gives a
    // factor of 1.2. The random state advances only when the randomness is above zero.
    if (rateRandom > 0.0f) c *= double(rateRandom) * (2.0 * EmitterRandom_Draw(&state->random).lane[0] - 1.0) + 1.0;
    if (!std::isfinite(c)) c = 0.0;

    const float rate = record.f32(eo::rate);
    if (record.RateMode() == eRateMode::kBurst) {
        // In this mode only a rise of the rate emits, and only once the rise has ended. Rates of
        // 0, 10, 30 and 30 in successive frames collect 10 and then 20, and the last frame emits
        // 30 times c. A falling rate emits nothing new.
        const float rise = std::max(rate - state->previousRate, 0.0f);
        state->previousRate = rate;
        if (rise >= 0.0001f) {
            state->rateRise += rise;
        } else {
            n = ToCount(std::trunc(double(state->rateRise) * c));
            state->rateRise = 0.0f;
        }
    } else {
        const bool inverse = record.f32(eo::EmitBySpeedInverseThreshold) > 0.0f && dt > 0.0f;
        const bool size = record.f32(eo::ScaleRateBySize) > 0.0f && record.emitterType() == eEmitterType::kVolume;
        const bool speed = record.f32(eo::ScaleRateBySpeed) > 0.0f && dt > 0.0f && !inverse;
        const bool distance = record.f32(eo::ScaleRateByDistance) > 0.0f && !inverse;
        const int32_t capValue = record.i32(eo::EmissionCap);
        // The cap limits the rate per second, not the count of a frame; a negative one means
        // practically no limit.
        const double cap = capValue < 0 ? double(3.4028235e38f) : double(capValue);
        // Without a scaling k is 1 and the offset 0, and (1 x rate + 0) x c is rate x c to the bit
        // (a -0 rate turns +0, which the R test below treats alike).
        double rated;
        if (inverse || size || speed || distance) [[unlikely]] {
            const Mat44& frame = context->frame;
            double h = -1.0;
            if (speed || distance || inverse) h = Len3(Vec4_Sub(frame.r[3], state->previousPosition));
            double k = 1.0;
            if (size) {
                // The triple product of the axes is the volume they span, and v is the factor for
                // the shape. Shape 0 treats the axes as half extents, hence 2 x 2 x 2:
                // perpendicular axes of length 1, 2 and 3 span 6 and give 48, which a scale of 0.5
                // turns into k = 24.
                const float det = Vec4_GetX(Vec4_Dot3(Vec4_Cross3(frame.r[0], frame.r[1]), frame.r[2]));
                const float sweep = record.f32(eo::volumeSweep), section = record.f32(eo::sectionRadius);
                double v = 1.0;
                switch (record.volumeShape()) {
                case 0: v = 8.0; break;
                case 1: v = 0.375 * sweep; break;
                case 2: v = sweep; break;
                case 3: v = sweep * double(0.33333334f); break;
                case 4: v = double(3.1415927f) * section * section * sweep; break;
                default: break;
                }
                k = v * det * record.f32(eo::ScaleRateBySize);
            }
            // The size, speed and distance factors multiply. If speed or distance misses its
            // threshold, k becomes 0 and only the rate offset is left.
            if (speed) {
                if (h / dt > record.f32(eo::EmitBySpeedThreshold) / dt)
                    k *= (h / dt) * record.f32(eo::ScaleRateBySpeed);
                else
                    k = 0.0;
            }
            if (distance) {
                if (h > record.f32(eo::EmitByDistanceThreshold))
                    k *= h * record.f32(eo::ScaleRateByDistance);
                else
                    k = 0.0;
            }
            // The full rate when standing still, falling in a straight line to 0 at the threshold
            // speed. With a threshold of 4, a step of 0.5 s and a move of 1 unit, k is 1 - 1 / 2 =
            // 0.5.
            if (inverse)
                k *= 1.0 -
                     std::clamp(h / (std::max(record.f32(eo::EmitBySpeedInverseThreshold), 0.0001f) * dt),
                                0.0, 1.0);
            const double offset = record.f32(eo::ScaleRateOffset);
            // Single precision as the rates are authored; only the conversion to a count is guarded.
            rated = std::min((k * rate + offset) * c, cap);
        } else {
            rated = std::min(double(rate) * c, cap);
        }
        // NaN counts as no rate, and the limit comes before the narrowing so that the value fits a
        // float.
        const float R = std::isnan(rated) ? 0.0f : float(std::min(rated, double(FLT_MAX)));
        // The carry is the time from the start of the frame to the next particle. At 10 per second
        // with a step of 0.25 and no carry, 2.5 rounds up to 3 particles at 0, 0.1 and 0.2, and
        // the carry becomes 0.3 - 0.25 = 0.05. The next frame then places two, at 0.05 and 0.15,
        // so the spacing runs on evenly across frames.
        float carry = state->carry;
        if (R > 0.0001f) {
            const float period = 1.0f / R;
            // ceil of the float product as a count: NaN and up to 0 give 0, past 999 the cap.
            const float wanted = (dt - carry) * R;
            float whole = 0.0f;
            // Tested before the integer conversion, which therefore never sees a value out of
            // range. NaN fails both tests and leaves the count at 0.
            if (wanted > 999.0f) {
                n = kMaxEmittedPerFrame, whole = float(kMaxEmittedPerFrame);
            } else if (wanted > 0.0f) {
                const int32_t t = int32_t(wanted);
                const bool up = float(t) < wanted;
                n = uint32_t(t) + (up ? 1u : 0u), whole = float(t) + (up ? 1.0f : 0.0f);
            }
            start = carry;
            spacing = period;
            carry = whole * period + carry - dt;
            // The limit of one period matters when the rate jumps up: a wait of 0.9 s left from 1
            // per second shrinks to 0.01 s at 100 per second.
            carry = std::isfinite(carry) ? std::clamp(carry, 0.0f, period) : 0.0f;
        } else {
            carry = 0.0f;
        }
        state->carry = carry;
    }
    uint32_t count = n;

    // Bursts, in both rate modes.
    int64_t b = 0;
    const int64_t limit = BurstLimit(*state, record);
    float toNextBurst = state->timeToNextBurst;
    // Once all bursts are done the timer is left alone, but a pending burst is still added below.
    if (limit >= 0 && int64_t{state->burstsDone} >= limit) {
        b = 0;
    } else if (toNextBurst > dt) {
        state->timeToNextBurst = toNextBurst - dt;
    } else {
        // One draw serves both the interval and the size, so with interval jitter a larger burst
        // is followed by a longer wait.
        const float r = EmitterRandom_Draw(&state->random).lane[0];
        const float interval = record.f32(eo::BurstInterval);
        const float jitter = record.f32(eo::BurstIntervalRandom);
        const float I = jitter > 0.0f ? interval + (2.0f * r - 1.0f) * interval * jitter : interval;
        // The time by which the frame ran past the due moment comes off the next wait: due in 0.02
        // s with a step of 0.05 and an interval of 1 leaves 0.97. At most one burst fires per
        // call, so after a long step the overdue ones follow in later frames.
        state->timeToNextBurst = I - (dt - toNextBurst);
        const int64_t lo = record.i32(eo::BurstMinParticleCount), hi = record.i32(eo::BurstMaxParticleCount);
        // Both ends are included. A minimum of 5 and a maximum of 9 span 5 values, and r = 0.5
        // gives 7.5, cut to 7 when c is 1. A maximum below the minimum gives the minimum, and
        // holding r under 1 keeps the result from reaching 10.
        const double span = double(std::max(hi, lo) - lo + 1);
        const double burst = (double(std::min(r, 0.9999f)) * span + double(lo)) * c;
        b = ToCount(std::trunc(burst));
        if (record.i32(eo::BurstCount) >= 0) ++state->burstsDone;
    }
    // Pending particles are added as they are, without the multiplier c, and are spent in this
    // call whether or not a timed burst was due.
    b = std::clamp<int64_t>(b + state->pendingBurst, 0, kMaxEmittedPerFrame);
    state->pendingBurst = 0;
    if (b > 0) [[unlikely]] {
        if (n > 0) {
            // Steady and burst particles share the span the steady ones had. Three at a spacing of
            // 0.1 cover 0.2 s; with a burst of 7, ten particles get a spacing of 0.02 from the
            // same start. A burst alone is spread over the whole step.
            spacing = float(double(n - 1) * spacing / double(n + b));
            count = uint32_t(n + b);
        } else {
            count = uint32_t(b);
            start = 0.0f;
            spacing = dt / float(b);
        }
    }

    count = std::min(count, kMaxEmittedPerFrame);
    if ((context->flags & kContextRibbon) != 0) {
        // A block holds 64 particles. With a limit of 2 blocks and a held capacity of 100, a count
        // of 40 is cut to 28.
        const int64_t ribbonLimit = int64_t{64} * context->ribbonBlockLimit;
        if (int64_t{context->heldCapacity} + count >= ribbonLimit)
            count = uint32_t(std::max<int64_t>(ribbonLimit - context->heldCapacity, 0));
    }
    std::atomic<int32_t>* reserved = context->reservedBytes;
    if (count > 0 && reserved != nullptr) {
        // Memory is counted in whole blocks of 64: 65 particles with a stride of 32 bytes reserve
        // 128 x 32 = 4096.
        const int64_t bytes = int64_t{(count + 63) / 64} * 64 * context->particleStride;
        const int32_t add = int32_t(std::min<int64_t>(bytes, kEmissionBudgetBytes));
        // Relaxed: the counter is a budget and orders no other memory.
        const int32_t total = reserved->fetch_add(add, std::memory_order_relaxed) + add;
        // All or nothing: over the budget, the reservation is given back and the emitter spawns
        // none this frame. Bytes are tested on their own as well, since the amount added was
        // limited to the budget.
        if (total >= kEmissionBudgetBytes || bytes >= kEmissionBudgetBytes) {
            reserved->fetch_sub(add, std::memory_order_relaxed);
            count = 0;
        }
    }
    context->count = count, context->start = start, context->spacing = spacing;
    // This is the count asked for; the batches filled later may hold fewer if the allocator grants
    // less.
    state->lastEmitted = count;
    context->emittedTotal += count;
}

// Answers 0 for a pose that held still, 1 for a moved position and 2 for changed axes, whether or
// not the position moved. Must run after the pose is final and before Emitter_Emit shifts the
// history, or it would compare the pose with itself. Omni emitters ignore their axes, so turning
// one stays in the cheaper classes.
uint32_t Emitter_MotionClass(const EmitterState& state, const EmitterRecord& record, const EmitContext& context) {
    const auto interpolation = record.SubFrameInterpolation();
    if (interpolation == eSubFrameInterpolation::kNoInterpolation) return 0;
    const uint32_t positionClass = AnyLaneApart(context.frame.r[3], state.previousPosition, 0.0001f) ? 1 : 0;
    if (interpolation == eSubFrameInterpolation::kPositionOnly || state.mode == kModeOmni || !state.hasHistory)
        return positionClass;
    for (int i = 0; i < 3; ++i)
        if (AnyLaneApart(context.frame.r[i], state.history[i], 0.0001f)) return 2;
    return positionClass;
}

namespace {

// The header; the position and axes from the frame unless the caller writes its own over them.
// Inlined into each batch loop, where the two switches are constants.
[[gnu::always_inline]] inline void FillHeader(const EmitterState& state, const EmitterRecord& shared, const EmitContext& context,
                const BatchGrant& grant, float startTime, bool framePosition, bool frameAxes) {
    // A local copy: stores through the context and the batch would make the reference's two
    // fields reload before every read.
    const EmitterRecord record = shared;
    SpawnBatch* b = grant.batch;
    b->shapeCode = kShapeCodes[state.mode < kModeCount ? state.mode : 0];
    b->motionClass = context.motionClass;
    b->startTime = startTime;
    b->spacing = context.spacing;
    b->blockAge = grant.blockAge;
    // 0 stands for a step of zero, so no infinity reaches the batch.
    b->inverseTimeStep = context.timeStep > 0.0f ? 1.0f / context.timeStep : 0.0f;
    b->previousTimeStep = state.previousTimeStep;
    b->decaySlot = 0;
    uint32_t flags = 0;
    if (record.flag(eo::UseDecayColor)) {
        flags |= kBatchUseDecayColor;
        // Emitted only together with the decay color flag; alone in the record the setting has no
        // effect.
        if (record.flag(eo::DecayColorFromEmissive)) flags |= kBatchDecayFromEmissive;
    }
    if (record.flag(eo::EmitFromSurface)) flags |= kBatchEmitFromSurface;
    b->flags = flags;
    Store3(context.direction, b->direction);
    b->speed = record.f32(eo::speed);
    b->speedRandom = record.f32(eo::speedRandom);
    // An authored spread of 1 becomes a quarter turn in radians.
    b->spread = record.f32(eo::spread) * 1.5707964f;
    b->spreadRandom = record.f32(eo::SpreadRandom);
    b->minDistance = record.f32(eo::minDistance);
    // A maximum below the minimum gives a range of 0, so the distance is then the minimum.
    b->distanceRange = std::max(record.f32(eo::maxDistance) - record.f32(eo::minDistance), 0.0f);
    b->awayFromCenter = record.f32(eo::awayFromCenter);
    b->awayFromAxis = record.f32(eo::awayFromAxis);
    b->alongAxis = record.f32(eo::alongAxis);
    b->directionalSpeed = record.f32(eo::directionalSpeed);
    b->aroundAxis = record.f32(eo::aroundAxis);
    b->randomDirection = record.f32(eo::randomDirection);
    b->volumeSweep = record.f32(eo::volumeSweep);
    b->sectionRadius = record.f32(eo::sectionRadius);
    if (framePosition) Store3(context.frame.r[3], b->position[0]);
    if (frameAxes) SpawnBatch_WriteAxisColumns(b->axes[0], context.frame.r[0], context.frame.r[1], context.frame.r[2]);
    Store3(context.inheritedVelocity, b->velocityEnd);
    if (context.ribbonEmitterDistance) b->ribbonStart = context.ribbonStart, b->ribbonStep = context.ribbonStep;
}

} // namespace

// For callers outside the batch loops: position and axes always come from the context's frame, so
// the batch holds only the constant terms of a motion.
void Emitter_FillBatchHeader(const EmitterState& state, const EmitterRecord& record, const EmitContext& context,
                             const BatchGrant& grant, float startTime) {
    FillHeader(state, record, context, grant, startTime, true, true);
}

namespace {

// Batches for the frame's count; `extra` writes the moving classes' fields after the header (the
// position when `motion` is 1 or 2, the axes too when 2: the header leaves those out) and `at`
// moves the context to a processor-spawned particle's time inside the frame.
template <class Extra, class At>
void SpawnBatches(EmitterState* state, const EmitterRecord& record, EmitContext* context, uint32_t motion,
                  Extra&& extra, At&& at) {
    uint32_t done = 0;
    // The allocator may grant less than was asked for, so the loop goes on until the count is
    // covered, a grant comes back empty or no more is promised. What is left then is dropped.
    while (done < context->count && context->allocate != nullptr) {
        BatchGrant grant{};
        const bool more = context->allocate(context->system, context, context->count - done, &grant);
        if (grant.batch == nullptr || grant.count == 0) break;
        // Each batch starts where the one before stopped: with a start of 0.01 and a spacing of
        // 0.001, a batch after 64 particles begins at 0.074.
        FillHeader(*state, record, *context, grant, context->start + float(done) * context->spacing, motion == 0,
                   motion != 2);
        extra(grant.batch);
        if (grant.batch->shapeCode == 0) {
            // Processor-spawned: one record per particle from frame ring 2; none to be had leaves
            // the batch empty so the GPU spawns nothing from unwritten records.
            void* records = context->spawn != nullptr ? GetMemory()->rings[2].Alloc(grant.count * 48, 16) : nullptr;
            if (records == nullptr) {
                grant.batch->count = 0;
            } else {
                const auto* base = GetMemory()->rings[2].segments[GetMemory()->rings[2].segmentIndex];
                grant.batch->firstRecord = uint32_t((static_cast<uint8_t*>(records) - base) / 48);
                auto* out = static_cast<SpawnRecord*>(records);
                for (uint32_t i = 0; i < grant.count; ++i) {
                    Vec4 p, v;
                    // Must come before the spawn call, which reads the pose and inherited velocity
                    // from the context. Each spawn also gets the state's random values, so the
                    // order of particles decides their draws.
                    at(grant.batch->startTime + float(i) * context->spacing);
                    context->spawn(*state, record, *context, &state->random, &p, &v);
                    Store3(p, out[i].position), Store3(v, out[i].velocity);
                }
            }
        }
        done += grant.count;
        if (!more) break;
    }
}

} // namespace

void Emitter_SpawnDecay(EmitterState* state, const EmitterRecord& record, EmitContext* context,
                        const DecaySource& source) {
    const uint32_t elements = source.elementCount;
    if (elements == 0 || context->count == 0) return;
    // The lane can reach 1.0000153: the start stays inside the source.
    const float r = EmitterRandom_Draw(&state->random).lane[0];
    // A draw of 1 over 100 elements would give 100, one past the end, and is held at 99.
    const uint32_t start = std::min(uint32_t(std::clamp(r, 0.0f, 1.0f) * float(elements)), elements - 1);
    // Elements to advance per particle: 1000 elements for 250 particles give 4. With more
    // particles than elements the step stays at 1.
    const float perParticle = std::max(float(elements) / float(context->count), 1.0f);
    uint32_t done = 0;
    while (done < context->count && context->allocate != nullptr) {
        BatchGrant grant{};
        const bool more = context->allocate(context->system, context, context->count - done, &grant);
        if (grant.batch == nullptr || grant.count == 0) break;
        FillHeader(*state, record, *context, grant, 0.0f, true, true);
        SpawnBatch* b = grant.batch;
        b->firstRecord = done; // the GPU walks the elements on from where the batch before stopped
        // Overrides the class the header took from the context: only the constant pose was
        // written, so a moving class would have the batch's unwritten terms used.
        b->motionClass = 0;
        b->decayStart = start;
        b->decayElements = elements;
        b->decaySecond = source.second;
        b->decaySlot = source.slot;
        b->decayPerParticle = perParticle;
        done += grant.count;
        if (!more) break;
    }
}

// Runs one frame of an emitter. A skipped frame, with no time or hidden, still sets the multiplier
// and direction but leaves without shifting the remembered poses.
void Emitter_Emit(EmitterState* state, const EmitterRecord& record, EmitContext* context, const EmitArgs& args) {
    bool skipped = context->timeStep == 0.0f;
    if (!skipped && args.hidden) {
        // When the emitter shows again, the pending reset seeds the history at its new place, so
        // no particles are strung along the way from where it vanished. With a zero time step this
        // is not reached.
        EmitterState_Reset(state, record, true);
        skipped = true;
    }
    context->emissionMultiplier = args.multiplier * state->emissionScale;
    const Vec4 direction =
        Vec4_Set(record.f32(eo::directionX), record.f32(eo::directionY), record.f32(eo::directionZ), 0.0f);
    context->direction = Vec4_GetX(Vec4_LengthSquared3(direction)) > 1e-30f ? Unit3(direction) : Vec4_UnitY();
    if (skipped) return;

    // Kept because the pose update may set the suppressed bit for this frame only; at the end that
    // bit goes back to what the caller had.
    const uint8_t flagsBefore = context->flags;
    const bool modulationZero = Emitter_UpdateFrame(state, record, context, args);
    Emitter_ComputeEmissionCount(state, record, context);
    const uint32_t motion = Emitter_MotionClass(*state, record, *context);
    context->motionClass = motion;
    context->spawn = state->mode == kModeSkeleton ? args.skeletonSpawn : SpawnRoutine_ForMode(state->mode);

    const Mat44 frame = context->frame; // processor-spawned particles move the context's frame
    const float dt = context->timeStep, dp = state->previousTimeStep;
    // The count was already worked out, so a suppressed emitter still uses up its carry and bursts
    // and does not release a backlog later.
    if (context->count != 0 && (context->flags & kContextSuppressed) == 0 && !modulationZero) {
        for (int i = 0; i < 3; ++i) context->unitAxes[i] = Vec4_WithW(Unit3(frame.r[i]), 0.0f);
        context->inheritedVelocity = Vec4_Zero();
        const bool inherit = Inherits(record, *context);
        if (state->mode == kModeDecay) {
            if (args.decay != nullptr) Emitter_SpawnDecay(state, record, context, *args.decay);
        } else if (motion == 0) {
            if (inherit)
                context->inheritedVelocity = InheritedVelocity(record, state->previousPosition, frame.r[3], dt);
            SpawnBatches(state, record, context, 0, [](SpawnBatch*) {}, [](float) {});
        } else {
            // The velocity over the previous interval, taken as that at the start of this frame; d
            // is the one over the current interval. Particles between get a blend by their time.
            const Vec4 c = inherit ? InheritedVelocity(record, state->positionTwoAgo, state->previousPosition, dp)
                                   : Vec4_Zero();
            const Vec4 d = inherit ? InheritedVelocity(record, state->previousPosition, frame.r[3], dt) : Vec4_Zero();
            context->inheritedVelocity = d;
            // Time runs from two updates ago: that pose is at L = 0, the previous one at dp, the
            // current one at dp + dt. A particle t into the frame is therefore at L = t + dp.
            const QuadraticSteps steps(dp, dp + dt);
            const Quadratic position = Through(state->positionTwoAgo, state->previousPosition, frame.r[3], steps);
            Quadratic axes[3];
            if (motion == 2)
                for (int i = 0; i < 3; ++i) axes[i] = Through(state->history[i + 3], state->history[i], frame.r[i], steps);
            SpawnBatches(state, record, context, motion, [&](SpawnBatch* b) {
                // The coefficients go out in the order constant, linear, quadratic, filling the
                // position that the header left out.
                Store3(position.c, b->position[0]);
                Store3(position.b, b->position[1]);
                Store3(position.a, b->position[2]);
                Store3(d, b->velocityEnd);
                Store3(c, b->velocityStart);
                if (motion == 2) {
                    SpawnBatch_WriteAxisColumns(b->axes[0], axes[0].c, axes[1].c, axes[2].c);
                    SpawnBatch_WriteAxisColumns(b->axes[1], axes[0].b, axes[1].b, axes[2].b);
                    SpawnBatch_WriteAxisColumns(b->axes[2], axes[0].a, axes[1].a, axes[2].a);
                }
            }, [&](float t) {
                // The particle's own time: the frame and the inherited velocity along the polynomials.
                const float L = t + dp;
                context->frame.r[3] = Evaluate(position, L);
                context->inheritedVelocity = dt > 0.0f ? Vec4_Add(c, Vec4_Scale(Vec4_Sub(d, c), t / dt)) : d;
                if (motion == 2)
                    for (int i = 0; i < 3; ++i) {
                        context->frame.r[i] = Evaluate(axes[i], L);
                        context->unitAxes[i] = Vec4_WithW(Unit3(context->frame.r[i]), 0.0f);
                    }
            });
            // Puts the pose at the end of the frame back, since the spawn calls left that of the
            // last particle.
            context->frame = frame;
        }
    }
    context->flags = uint8_t((context->flags & ~kContextSuppressed) | (flagsBefore & kContextSuppressed));

    if (args.systemRecord != nullptr) {
        float* r = args.systemRecord;
        for (int i = 0; i < 4; ++i) Vec4_Store(frame.r[i], r + 4 * i);
        const Vec4 velocity = dt > 0.0f ? Vec4_Scale(Vec4_Sub(frame.r[3], state->previousPosition), 1.0f / dt)
                                        : Vec4_Zero();
        Vec4_Store(velocity, r + 16);
        // The authored direction turned by the emitter's axes. It is not normalised again, so the
        // length of the axes shows in it.
        const Vec4 dir = Vec4_Add(Vec4_Add(Vec4_Scale(frame.r[0], Vec4_GetX(context->direction)),
                                           Vec4_Scale(frame.r[1], Vec4_GetY(context->direction))),
                                  Vec4_Scale(frame.r[2], Vec4_GetZ(context->direction)));
        Store3(dir, r + 20);
        r[23] = state->ribbonDistance;
        // Replaces only the three axis rows with their lengths on the diagonal. This comes after
        // the direction was worked out from the local frame, which keeps its rotation.
        if ((context->flags & kContextWrapAround) != 0) {
            const float lengths[3] = {Len3(frame.r[0]), Len3(frame.r[1]), Len3(frame.r[2])};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j) r[4 * i + j] = i == j ? lengths[i] : 0.0f;
        }
    }

    // Oldest first, or the value from two updates ago would be lost. This runs even when nothing
    // was spawned, so the next frame measures its motion from the right pose.
    state->positionTwoAgo = state->previousPosition;
    state->previousPosition = frame.r[3];
    state->previousTimeStep = dt;
    for (int i = 0; i < 3; ++i) state->history[i + 3] = state->history[i], state->history[i] = frame.r[i];
}

} // namespace particle
