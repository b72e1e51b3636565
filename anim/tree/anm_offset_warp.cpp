/*
 * Bends a clip's root motion so that it reaches a target yaw and position at the end of a time
 * window. Tags supply the window and jump times, Activate classifies and sums the track's own
 * motion, and ComputeOffsetTargets works out the missing turn and offset. ApplyOffsetWarp then
 * returns one step per call, feeding the correction in by the share of motion already played.
 * `startInverse` carries the inverse of the last pose between calls, so steps chain without gaps.
 * Matrices keep the translation in row 3, and the left factor of a product acts first.
 */
#include "anim/tree/anm_offset_warp.h"

#include "core/math/mat44_build.h"
#include "core/math/scalar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A squared length below this is read as zero by OwLength.
constexpr float kOwTinySquare = 1.1754944e-38f;
// Totals at or below this give no ratio: the window's time fraction stands in.
constexpr float kOwNoTotal = 1e-30f;
// The jump's post-apex height is stepped at a fixed rate whatever the entry's frame time.
constexpr float kOwJumpStep = 0.033333335f;

struct OwQuat {
    float x, y, z, w;
};
OwQuat OwToQ(Quat q) {
    alignas(16) float v[4];
    _mm_store_ps(v, q.v.m);
    return {v[0], v[1], v[2], v[3]};
}
// In this product the right factor's rotation acts first, the reverse of the matrix products here.
OwQuat OwMul(const OwQuat& a, const OwQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Equals the inverse only for a unit quaternion.
OwQuat OwConj(const OwQuat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}
// v rotated by q: q ⊗ (v, 0) ⊗ q*.
OwQuat OwRotate(const OwQuat& q, float x, float y, float z) {
    return OwMul(OwMul(q, {x, y, z, 0.0f}), OwConj(q));
}
float OwLength(float sq) {
    return sq < kOwTinySquare ? 0.0f : std::sqrt(sq);
}
// The size of a turn in radians, from 0 to about pi. Wrapping comes before the absolute value so
// that q and -q agree: w = -1 with no vector part gives 2 pi, which wraps to 0.
float OwTurnOf(const OwQuat& r) {
    return std::fabs(anmWarp_WrapAngle(2.0f * std::atan2(OwLength(r.x * r.x + r.y * r.y + r.z * r.z), r.w)));
}
float OwClamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN: 0
}
// The comparison is also false for a NaN total, so the fallback covers that case too.
float OwRatio(float part, float total, float fallback) {
    return total > kOwNoTotal ? part / total : fallback;
}
Mat44 OwInverse(const Mat44& m) {
    Mat44 out;
    Mat44_InverseAffine(&out, m);
    return out;
}
Mat44 OwMul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}
float OwLane(Vec4 v, int i) {
    return Vec4_GetLane(v, i);
}

} // namespace

// Brings an angle into about -pi to pi by removing whole turns. For 4.0, floor(0.637 + 0.5) is 1,
// so the result is 4.0 - 6.283 = -2.283.
float anmWarp_WrapAngle(float x) {
    return x - std::floor(x * 0.15915494f + 0.5f) * 6.2831855f;
}

void anmJumpLimits_Read(const void* block, float* min, float* max) {
    *min = *max = 1.0f;
    // Without a block both limits stay 1, which pins the scale they clamp to 1.
    if (block == nullptr) return;
    // Copied by bytes, so the block needs no float alignment.
    std::memcpy(min, block, sizeof(float));
    std::memcpy(max, static_cast<const uint8_t*>(block) + 4, sizeof(float));
}

// An empty track gives frame 0, so callers must still test the frame count before reading.
int32_t anmOffsetWarpSolver::ClampFrame(int64_t frame) const {
    const int64_t last = st_.frameCount > 0 ? int64_t(st_.frameCount) - 1 : 0;
    return int32_t(std::clamp<int64_t>(frame, 0, last));
}

// Rounds to the nearest frame, halves upwards: 1.5 frames give 2 and 1.4 give 1. SampleTrack
// rounds down instead, because it blends towards the next frame.
int32_t anmOffsetWarpSolver::FrameIndexAt(float time) const {
    const float x = time / s_;
    if (!(x == x)) return 0;
    const float whole = std::floor(x);
    // Clamped while still a double, because converting an out-of-range float to an integer is
    // undefined. The NaN test above is needed for the same reason.
    const double clamped = std::clamp(double(whole), -1.0, 65536.0);
    return ClampFrame(int64_t(clamped) + (x - whole >= 0.5f ? 1 : 0));
}

Quat anmOffsetWarpSolver::FrameRotation(int32_t frame) const {
    // No track reads as no rotation, and FramePosition likewise gives the origin, so a solver
    // without a track adds no motion of its own.
    if (st_.rootTrack == nullptr || st_.frameCount == 0) return Quat_Identity();
    const float* r = st_.rootTrack[ClampFrame(frame)].rotation;
    return Quat_Set(r[0], r[1], r[2], r[3]);
}

Vec4 anmOffsetWarpSolver::FramePosition(int32_t frame) const {
    if (st_.rootTrack == nullptr || st_.frameCount == 0) return Vec4_UnitW();
    const float* t = st_.rootTrack[ClampFrame(frame)].translation;
    return Vec4_Set(t[0], t[1], t[2], 1.0f);
}

void anmOffsetWarpSolver::SampleTrack(float time, Quat* rotation, Vec4* position) const {
    const float x = time / s_;
    const float whole = x == x ? std::floor(x) : 0.0f;
    const int32_t f = ClampFrame(int64_t(std::clamp(double(whole), -1.0, 65536.0)));
    // The last frame has no successor to blend with and is held for later times. An empty track
    // also ends here.
    if (int64_t(f) + 1 >= int64_t(st_.frameCount)) {
        *rotation = FrameRotation(f);
        *position = FramePosition(f);
        return;
    }
    // For a time before the track the frame was clamped to 0 and this difference is negative, so
    // the clamp holds frame 0 instead of extrapolating.
    const float u = OwClamp01(x - float(f));
    *rotation = Quat_Slerp(FrameRotation(f), FrameRotation(f + 1), Vec4_Splat(u));
    *position = Vec4_SetW(Vec4_Lerp(FramePosition(f), FramePosition(f + 1), Vec4_Splat(u)), Vec4_Splat(1.0f));
}

Mat44 anmOffsetWarpSolver::SampleTrackMatrix(float time) const {
    Quat q;
    Vec4 p;
    SampleTrack(time, &q, &p);
    Mat44 m;
    Mat44_FromQuatPos(&m, q, p);
    return m;
}

Mat44 anmOffsetWarpSolver::TrackFrameMatrix(int32_t frame) const {
    Mat44 m;
    Mat44_FromQuatPos(&m, FrameRotation(frame), FramePosition(frame));
    return m;
}

void anmOffsetWarpSolver::AccumulateSampleMeasures(Quat qa, Vec4 pa, Quat qb, Vec4 pb, anmMotionMeasures* m) {
    const OwQuat a = OwToQ(qa), b = OwToQ(qb);
    // The rotation from a to b; its size is added whichever way it turns, so turning left and then
    // back counts twice.
    m->turn += OwTurnOf(OwMul(OwConj(a), b));
    const Vec4 d = Vec4_Sub(pb, pa);
    // The step in the frame of the earlier sample.
    const OwQuat v = OwRotate(OwConj(a), OwLane(d, 0), OwLane(d, 1), OwLane(d, 2));
    // Here y is the vertical part and x, z the horizontal one. A step of (3, 4, 0) adds 5 to the
    // path, 3 to the horizontal and 4 to the vertical measure.
    m->path += OwLength(v.x * v.x + v.y * v.y + v.z * v.z);
    m->horizontal += OwLength(v.x * v.x + v.z * v.z);
    m->vertical += OwLength(v.y * v.y);
}

void anmOffsetWarpSolver::AccumulateFrameMeasures(int32_t first, int32_t last, anmMotionMeasures* m) const {
    // Sums the steps between neighbouring frames, so `last` is an end point and not a further
    // step: frames 2 to 5 give three steps. The clamp keeps i + 1 on the track.
    first = std::max(first, 0);
    last = std::min<int32_t>(last, st_.frameCount > 0 ? int32_t(st_.frameCount) - 1 : 0);
    for (int32_t i = first; i < last; ++i)
        AccumulateSampleMeasures(FrameRotation(i), FramePosition(i), FrameRotation(i + 1),
                                 FramePosition(i + 1), m);
}

anmMotionMeasures anmOffsetWarpSolver::MeasureMotion(float a, float b) const {
    anmMotionMeasures m{};
    // Splits the span at whole frames. From 1.5 to 4.25 frames, the steps between frames 2 and 4
    // are summed first, then 1.5 to 2 and 4 to 4.25 are added from blended samples.
    const int32_t ha = ClampFrame(int64_t(std::clamp(double(std::floor(a / s_)), -1.0, 65536.0)));
    const int32_t hb = ClampFrame(int64_t(std::clamp(double(std::floor(b / s_)), -1.0, 65536.0)));
    AccumulateFrameMeasures(ha + 1, hb, &m);
    Quat q;
    Vec4 p;
    SampleTrack(a, &q, &p);
    AccumulateSampleMeasures(q, p, FrameRotation(ha + 1), FramePosition(ha + 1), &m);
    SampleTrack(b, &q, &p);
    AccumulateSampleMeasures(FrameRotation(hb), FramePosition(hb), q, p, &m);
    return m;
}

anmMotionMeasures anmOffsetWarpSolver::MeasureStep(const Mat44& delta, bool flag, float time,
                                                   float previousTime) const {
    // In normal play the step is measured from `delta` itself. RotationStep passes a false flag to
    // get this path every time.
    if (time >= previousTime || !flag) {
        const Vec4 t = delta.r[3];
        const float x = OwLane(t, 0), y = OwLane(t, 1), z = OwLane(t, 2);
        return {OwTurnOf(OwToQ(Quat_FromMatrix(delta))), OwLength(x * x + y * y + z * z),
                OwLength(x * x + z * z), OwLength(y * y)};
    }
    // Time ran backwards, so the clip looped and the sums were cleared. Measuring from the window
    // start gives the whole progress to `time`, which one delta could not.
    return MeasureMotion(st_.windowStart, time);
}

// Adds this step to the running sums and returns how much of each correction is due. It is not
// repeatable: a second call for the same step would count the motion twice.
anmWarpProgress anmOffsetWarpSolver::UpdateProgress(const Mat44& delta, float time, float referenceTime,
                                                    bool flag, float previousTime) {
    const float st = st_.windowStart, en = st_.windowEnd, js = st_.jumpStart, ja = st_.jumpApex;
    const float f = std::max(time - st, 0.0f);
    // The fraction of the window's time that has passed; a window without length counts as
    // finished.
    const float g = en > st ? f / (en - st) : 1.0f;
    // With a jump, the turn has to be finished by its start. For a window from 0.2 to 1.2 and a
    // jump at 0.6, time 0.4 gives g = 0.2 but k = 0.2 / 0.4 = 0.5.
    const float k = js > 0.0f ? OwRatio(f, js - st, g) : g;
    const anmMotionMeasures step = MeasureStep(delta, flag, time, previousTime);
    float l = 0.0f;
    if (ja > 0.0f && time > ja) {
        // The height gained or lost since the previous time, counted from the apex at the
        // earliest. It uses the same scaled path as `postApexTotal`, so the two can be divided.
        const Mat44 h = OwMul(WarpTransformAt(time, st_.verticalScale),
                              OwInverse(WarpTransformAt(std::max(ja, referenceTime), st_.verticalScale)));
        l = std::fabs(OwLane(h.r[3], 1));
    }
    anmMotionMeasures& acc = st_.accumulated;
    acc.turn += step.turn;
    acc.path += step.path;
    acc.horizontal += step.horizontal;
    acc.vertical += step.vertical;
    st_.postApexAccumulated += l;

    // Time fractions are the starting values. Measured shares replace them only where the track
    // was found to turn or move.
    anmWarpProgress p{g, g, g, k, g};
    if ((st_.flags & kOffsetWarpNoTurn) == 0) p.rotation = OwRatio(acc.turn, st_.total.turn, k);
    if ((st_.flags & kOffsetWarpNoMove) == 0) {
        p.path = OwRatio(acc.path, st_.total.path, g);
        p.horizontal = OwRatio(acc.horizontal, st_.total.horizontal, g);
        p.vertical = OwRatio(acc.vertical, st_.total.vertical, g);
        p.height = OwRatio(st_.postApexAccumulated, st_.postApexTotal, g);
    }
    // At the end of its span time overrules the measured share, so rounding in the sums cannot
    // leave the correction unfinished. k can pass 1 once the jump has begun, and the clamp below
    // brings it back.
    if ((st_.flags & kOffsetWarpNoTurn) != 0 || k >= 1.0f) p.rotation = k;
    if ((st_.flags & kOffsetWarpNoMove) != 0 || g >= 1.0f) p.path = p.horizontal = p.vertical = g;
    p.path = OwClamp01(p.path);
    p.horizontal = OwClamp01(p.horizontal);
    p.vertical = OwClamp01(p.vertical);
    p.rotation = OwClamp01(p.rotation);
    p.height = OwClamp01(p.height);
    return p;
}

// Turns a track pose by a share of the yaw correction and shifts it by shares of the offset. The
// shares come from UpdateProgress, or are all 1 for the finished pose at the window end.
Mat44 anmOffsetWarpSolver::Warp(const Mat44& m, float rotation, float horizontal, float vertical,
                                float height) const {
    Mat44 r;
    Mat44_FromAxisAngle(&r, st_.warpAxis, rotation * st_.yawCorrection);
    Mat44 w = OwMul(r, m); // rows 0-2 turned; the translation row is m's
    const Vec4 o = st_.offset;
    const float tx = OwLane(w.r[3], 0) + horizontal * OwLane(o, 0);
    const float ty = OwLane(w.r[3], 1) + vertical * OwLane(o, 1);
    const float tz = OwLane(w.r[3], 2) + horizontal * OwLane(o, 2);
    // The vertical scale acts on the track's height and the offset together, while
    // `verticalOffset` is added after it and stays unscaled.
    w.r[3] = Vec4_Set(tx, st_.verticalScale * ty + height * st_.verticalOffset, tz, OwLane(w.r[3], 3));
    return w;
}

// The whole motion from ps_ to t with the warp applied, worked out from the track alone. It leaves
// the running sums untouched, so it can be evaluated for any time, but it reads the totals, the
// yaw correction and the offset, which must be set before.
Mat44 anmOffsetWarpSolver::WarpTransformAt(float t, float verticalScale) const {
    const float st = st_.windowStart, en = st_.windowEnd, js = st_.jumpStart;
    const Mat44 f0 = SampleTrackMatrix(st);
    // The unwarped stretch before the window; identity when the window begins at ps_.
    const Mat44 l = st > ps_ ? OwMul(f0, OwInverse(SampleTrackMatrix(ps_))) : Mat44_Identity();
    Mat44 m1 = Mat44_Identity();
    if (t > st) {
        // Past the window the warped part stays at its end value, and m2 adds the rest of the
        // track.
        const float m = std::min(t, en);
        const Mat44 fm = SampleTrackMatrix(m);
        const anmMotionMeasures mm = MeasureMotion(st, m);
        const float kk = en > st ? (m - st) / (en - st) : 1.0f;
        float j = js > 0.0f ? OwRatio(m - st, js - st, kk) : kk;
        // Same rule as in UpdateProgress: time decides once the span is over, the measured turn
        // before that.
        if ((st_.flags & kOffsetWarpNoTurn) == 0 && j < 1.0f) j = OwRatio(mm.turn, st_.total.turn, j);
        float c = kk, v = kk;
        if ((st_.flags & kOffsetWarpNoMove) == 0 && kk < 1.0f) {
            c = OwRatio(mm.horizontal, st_.total.horizontal, kk);
            v = OwRatio(mm.vertical, st_.total.vertical, kk);
        }
        Mat44 r;
        Mat44_FromAxisAngle(&r, st_.warpAxis, OwClamp01(j) * st_.yawCorrection);
        Mat44 w = OwMul(r, fm);
        const Vec4 o = st_.offset;
        // `verticalOffset` has no part here, because ComputeJumpScaling derives it from this
        // function's results.
        w.r[3] = Vec4_Set(OwLane(w.r[3], 0) + OwClamp01(c) * OwLane(o, 0),
                          verticalScale * (OwLane(w.r[3], 1) + OwClamp01(v) * OwLane(o, 1)),
                          OwLane(w.r[3], 2) + OwClamp01(c) * OwLane(o, 2), OwLane(w.r[3], 3));
        m1 = OwMul(w, OwInverse(f0));
    }
    const Mat44 m2 =
        t > en ? OwMul(SampleTrackMatrix(t), OwInverse(SampleTrackMatrix(en))) : Mat44_Identity();
    // Each part is an end pose times the inverse of its start pose, so the inner poses cancel and
    // the three join into one motion.
    return OwMul(OwMul(m2, m1), l);
}

// Fits the jump's height and speed to the distance of the target. The totals and offset targets
// must be computed first, since the warped jump start depends on them.
void anmOffsetWarpSolver::ComputeJumpScaling(Vec4 target, const anmJumpLimits& limits) {
    const int32_t i0 = FrameIndexAt(st_.jumpStart), ia = FrameIndexAt(st_.jumpApex),
                  ie = FrameIndexAt(st_.jumpEnd);
    const Vec4 ts = FramePosition(i0), ta = FramePosition(ia), te = FramePosition(ie);
    const float g = OwLane(ta, 1) - OwLane(ts, 1);
    const float jump = OwLane(Vec4_Length3(Vec4_Sub(te, ts)), 0);
    // Scale 1 is passed because the real vertical scale is only found below.
    const Mat44 wj = OwMul(WarpTransformAt(st_.jumpStart, 1.0f), st_.activationWorld);
    const float f = OwLane(Vec4_Length3(Vec4_Sub(target, wj.r[3])), 0);
    // A jump without length, or a target on its start, keeps its own height and time.
    if (jump <= kOwNoTotal || f <= kOwNoTotal) {
        st_.verticalScale = 1.0f;
        st_.timeScale = 1.0f;
    } else {
        // Both scales follow the ratio of distances. A clip jump of 4 with the target 6 away gives
        // height 1.5 and time 4 / 6 = 0.667 before the limits. A jump without rise takes the
        // minimum instead of dividing by 0. The inner max keeps the upper bound from falling below
        // the lower, which std::clamp requires.
        st_.verticalScale = g == 0.0f ? limits.verticalMin
                                      : std::clamp((g / jump) * f / g, limits.verticalMin,
                                                   std::max(limits.verticalMin, limits.verticalMax));
        st_.timeScale = std::clamp(jump / f, limits.timeMin, std::max(limits.timeMin, limits.timeMax));
    }
    // Scaling also moves the landing height. When the target is not level with the jump start, the
    // difference between the plain and the scaled landing is kept, to be added back by Warp.
    if (std::fabs(OwLane(target, 1) - OwLane(wj.r[3], 1)) > 0.001f) {
        const Mat44 d = OwMul(WarpTransformAt(st_.jumpEnd, 1.0f),
                              OwInverse(WarpTransformAt(st_.jumpEnd, st_.verticalScale)));
        st_.verticalOffset = OwLane(d.r[3], 1);
    }
    // Must follow the choice of `verticalScale`, as the path is summed with it. Absolute values
    // keep rises and falls from cancelling out.
    st_.postApexTotal = 0.0f;
    for (int32_t i = ia; i < ie - 1; ++i) {
        const Mat44 d = OwMul(WarpTransformAt(float(i + 1) * kOwJumpStep, st_.verticalScale),
                              OwInverse(WarpTransformAt(float(i) * kOwJumpStep, st_.verticalScale)));
        st_.postApexTotal += std::fabs(OwLane(d.r[3], 1));
    }
}

// The denominators of the progress shares. They start from zero each time, so a repeated call does
// not add up.
void anmOffsetWarpSolver::ComputeTotals() {
    st_.total = {};
    AccumulateFrameMeasures(FrameIndexAt(st_.windowStart), FrameIndexAt(st_.windowEnd), &st_.total);
}

void anmOffsetWarpSolver::ClearProgress() {
    st_.accumulated = {};
}

// Returns the root step for the move from the previous time to this one. Each path leaves
// `startInverse` ready for the next call, so calls must follow the clip's time in order.
Mat44 anmOffsetWarpSolver::ApplyOffsetWarp(const anmOffsetWarpFrame& frame) {
    float prev = frame.previousTime;
    const float t = frame.time;
    Mat44 x = Mat44_Identity();
    // `x` takes the actor from its present transform back to the one at activation, and is
    // combined with the step at the end.
    if (t < prev) {
        // The clip looped: back to the activation transform, and the progress starts again.
        x = OwMul(st_.activationWorld, OwInverse(frame.world));
        st_.startInverse = st_.stepInverse = st_.stepRotation = Mat44_Identity();
        ClearProgress();
        // The first step after a loop is measured from the track's pose at ps_, which is why
        // `prev` is moved there too.
        if (st_.rootTrack != nullptr) st_.startInverse = OwInverse(SampleTrackMatrix(ps_));
        prev = ps_;
    }
    const bool yaw = (st_.flags & kOffsetWarpYawTarget) != 0;
    const bool position = (st_.flags & kOffsetWarpPositionTarget) != 0;
    Mat44 result = Mat44_Identity();
    // A position target without a yaw target reaches neither branch and yields no step.
    if (yaw && (position || frame.yawOnlyWindow)) {
        const float st = st_.windowStart, en = st_.windowEnd;
        // The order of tests matters, since a step over the whole window also crosses each edge.
        // With a window from 0.2 to 0.8, a step from 0.1 to 0.9 is whole, 0.1 to 0.3 crosses the
        // start, 0.7 to 0.9 crosses the end, and 0.4 to 0.5 is inside.
        if (prev <= st && t > en)
            result = WarpWholeWindow(t, prev);
        else if (st > 0.0f && prev < st && st < t)
            result = WarpStartCrossed(frame, prev);
        else if (prev <= en && en < t)
            result = WarpEndCrossed(t);
        else
            result = WarpInsideWindow(frame, prev);
    } else if (yaw) {
        result = StepYawOnly(prev, t);
    }
    return OwMul(result, x);
}

// Also serves steps that lie wholly before or after the window; for those the track pose is used
// without a warp.
Mat44 anmOffsetWarpSolver::WarpInsideWindow(const anmOffsetWarpFrame& f, float prev) {
    const float t = f.time;
    Mat44 w = SampleTrackMatrix(t);
    if (st_.windowStart <= t && t <= st_.windowEnd) {
        // Passes the frame's own previous time and not `prev`, because MeasureStep recognises a
        // loop by it.
        const anmWarpProgress p = UpdateProgress(f.zeroJoint, t, prev, true, f.previousTime);
        w = Warp(w, p.rotation, p.horizontal, p.vertical, p.height);
    }
    // The new pose relative to the last one. The inverse is replaced only afterwards, or the step
    // would come out as identity.
    const Mat44 out = OwMul(w, st_.startInverse);
    st_.startInverse = OwInverse(w);
    return out;
}

// Cuts the step at the window start: the plain track up to there, the warped pose after it.
Mat44 anmOffsetWarpSolver::WarpStartCrossed(const anmOffsetWarpFrame& f, float prev) {
    const float t = f.time;
    const Mat44 sst = SampleTrackMatrix(st_.windowStart);
    const Mat44 p0 = OwMul(sst, st_.startInverse);
    const Mat44 st = SampleTrackMatrix(t);
    const Mat44 invStart = OwInverse(sst);
    // Only the motion past the window start is measured, because the totals begin there as well.
    const anmWarpProgress p = UpdateProgress(OwMul(st, invStart), t, prev, true, f.previousTime);
    const Mat44 w = Warp(st, p.rotation, p.horizontal, p.vertical, p.height);
    st_.startInverse = OwInverse(w);
    return OwMul(OwMul(w, invStart), p0);
}

// Finishes with all shares at 1, whatever progress had been reached, so the window end gets the
// full correction even if the last tick was long.
Mat44 anmOffsetWarpSolver::WarpEndCrossed(float t) {
    const Mat44 se = SampleTrackMatrix(st_.windowEnd);
    const Mat44 wf = Warp(se, 1.0f, 1.0f, 1.0f, 1.0f);
    const Mat44 stm = SampleTrackMatrix(t);
    const Mat44 out = OwMul(OwMul(stm, OwInverse(se)), OwMul(wf, st_.startInverse));
    // Stored from the unwarped track: the correction is already in the actor's transform, and
    // later steps only follow the clip.
    st_.startInverse = OwInverse(stm);
    return out;
}

// The window is stepped over at once, so no progress is measured and the full correction is
// applied in one step.
Mat44 anmOffsetWarpSolver::WarpWholeWindow(float t, float prev) {
    const float b = prev > t ? ps_ : prev;
    const Mat44 se = SampleTrackMatrix(st_.windowEnd);
    const Mat44 wf = OwMul(Warp(se, 1.0f, 1.0f, 1.0f, 1.0f), OwInverse(SampleTrackMatrix(b)));
    const Mat44 stm = SampleTrackMatrix(t);
    const Mat44 out = OwMul(OwMul(stm, OwInverse(se)), wf);
    st_.startInverse = OwInverse(stm);
    return out;
}

// Turns the total yaw share into the part that is new since the last call. With a correction of
// 1.0, shares of 0.3 and then 0.5 give turns of 0.3 and 0.2.
Mat44 anmOffsetWarpSolver::RotationStep(const Mat44& delta, float time) {
    const anmWarpProgress p = UpdateProgress(delta, time, ps_, false, time);
    Mat44 rn;
    Mat44_FromAxisAngle(&rn, st_.warpAxis, p.rotation * st_.yawCorrection);
    const Mat44 out = OwMul(rn, st_.stepInverse);
    st_.stepInverse = OwInverse(rn);
    return out;
}

namespace {
// The translation row's (x, y, z) turned by the 3 × 3 part of m, w 1.
void OwTurnTranslation(Mat44* q, const Mat44& m) {
    Mat44 r = m;
    // Together with the zero w of the vector below, this makes the product a pure rotation without
    // any translation.
    r.r[3] = Vec4_UnitW();
    const Vec4 t = Vec4_SetW(q->r[3], Vec4_Splat(0.0f));
    q->r[3] = Vec4_SetW(Mat44_Transform(t, r), Vec4_Splat(1.0f));
}
} // namespace

Mat44 anmOffsetWarpSolver::StepYawOnly(float prev, float t) {
    // Small margins make a frame that falls on the window start count as outside and one on the
    // end as inside, despite rounding in the frame times.
    const float e = st_.windowStart + 1e-4f, d = st_.windowEnd + 1e-4f;
    const double pf = std::floor(double(prev) / double(s_)), tf = std::floor(double(t) / double(s_));
    // Double precision for the division, then the lower clamp of -1, so the walk below begins at
    // frame 0 or later.
    const int64_t fb = int64_t(std::clamp(pf, -1.0, 65536.0)), ft = int64_t(std::clamp(tf, -1.0, 65536.0));
    Mat44 xs = Mat44_Identity();
    if (fb == ft) {
        Mat44 q = OwMul(SampleTrackMatrix(t), st_.startInverse);
        if (e < t && t <= d) {
            const Mat44 p = RotationStep(q, t);
            OwTurnTranslation(&q, OwInverse(st_.stepRotation));
            st_.stepRotation = OwMul(p, st_.stepRotation);
        }
        xs = q;
    } else {
        // Frames past the track end repeat its last one: the walk is bounded by the track.
        const int64_t last = std::min<int64_t>(ft, int64_t(st_.frameCount));
        bool first = true;
        // Visits every whole frame passed in the step, so a long tick measures its motion frame by
        // frame. From frame 3.5 to 6.2 it handles 4, 5 and 6, and the rest up to 6.2 follows after
        // the loop.
        for (int64_t y = fb + 1; y <= last; ++y) {
            const Mat44 fy = TrackFrameMatrix(int32_t(y));
            Mat44 q = OwMul(fy, st_.startInverse);
            st_.startInverse = OwInverse(fy);
            const float ty = float(y) * s_;
            if (e < ty && ty <= d) {
                if (first) OwTurnTranslation(&q, OwInverse(st_.stepRotation));
                const Mat44 p = RotationStep(q, ty);
                q = OwMul(p, q);
            }
            first = false;
            // The newer step goes on the left, in the same order as the other chained motions.
            xs = OwMul(q, xs);
        }
        Mat44 q = OwMul(SampleTrackMatrix(t), st_.startInverse);
        if (e < t && t <= d) {
            const Mat44 p = RotationStep(q, t);
            st_.stepRotation = p;
            q = OwMul(p, q);
        }
        xs = OwMul(q, xs);
    }
    // Stored from the plain track in both branches; the turn already given is remembered in
    // `stepInverse` instead.
    st_.startInverse = OwInverse(SampleTrackMatrix(t));
    return xs;
}

// Starts from no turn and no movement and clears a flag as soon as two neighbouring frames differ
// enough. With `never` both flags stay set, so progress follows time alone.
void anmOffsetWarpSolver::ClassifyRootTrack(bool never) {
    st_.flags |= kOffsetWarpNoTurn | kOffsetWarpNoMove;
    if (never || st_.rootTrack == nullptr) return;
    const int32_t last = FrameIndexAt(st_.windowEnd);
    for (int32_t i = FrameIndexAt(st_.windowStart); i < last; ++i) {
        const CorvelAnim::JointParams &a = st_.rootTrack[i], &b = st_.rootTrack[i + 1];
        // Compares single frame steps, not the ends of the window: a drift of 0.005 per frame
        // counts as still however long it lasts. Only the y and w parts are looked at, which is
        // where a turn about the vertical shows.
        if (std::fabs(a.rotation[1] - b.rotation[1]) > 0.01f ||
            std::fabs(a.rotation[3] - b.rotation[3]) > 0.01f)
            st_.flags &= uint16_t(~kOffsetWarpNoTurn);
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.translation[c] - b.translation[c]) > 0.01f)
                st_.flags &= uint16_t(~kOffsetWarpNoMove);
    }
}

// Prepares the solver for a clip that starts at the transform `world`. Must run before
// ComputeOffsetTargets, which measures the target from that transform.
void anmOffsetWarpSolver::Activate(const Mat44& world, bool neverClassify) {
    st_.activationWorld = world;
    // The window cannot begin before ps_. This comes first because the classification and the
    // totals both read the window start.
    st_.windowStart = std::max(st_.windowStart, ps_);
    ClassifyRootTrack(neverClassify);
    ComputeTotals();
    st_.startInverse = OwInverse(SampleTrackMatrix(ps_));
    st_.flags |= kOffsetWarpActivated;
}

// Finds the turn and offset that the clip's own motion leaves missing at the window end. If the
// clip moves 2 along z and the target lies 3 along z, the offset is 1; if the clip turns 90
// degrees and 120 are needed, the correction is 30.
void anmOffsetWarpSolver::ComputeOffsetTargets(Vec4 position, float yaw, bool yawOnly) {
    st_.windowStart = std::max(st_.windowStart, ps_);
    // An empty window leaves the old targets in place and does not mark them as computed.
    if (!(st_.windowEnd > st_.windowStart)) return;
    Quat rsq;
    Vec4 ps;
    SampleTrack(ps_, &rsq, &ps);
    const int32_t e = FrameIndexAt(st_.windowEnd);
    const OwQuat rs = OwToQ(rsq), re = OwToQ(FrameRotation(e));
    const Vec4 pe = FramePosition(e);
    // The clip's own turn up to the window end, and its displacement in the start's frame.
    OwQuat dr = OwMul(re, OwConj(rs));
    const Vec4 d = Vec4_Sub(pe, ps);
    const OwQuat l = OwRotate(OwConj(rs), OwLane(d, 0), OwLane(d, 1), OwLane(d, 2));
    const OwQuat fo = OwToQ(Quat_FromMatrix(st_.activationWorld));
    // Falls back to no rotation for a zero quaternion, which would otherwise divide by 0.
    const auto normalise = [](OwQuat q) {
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return n > 0.0f ? OwQuat{q.x / n, q.y / n, q.z / n, q.w / n} : OwQuat{0, 0, 0, 1};
    };
    const OwQuat y = normalise({0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)});
    dr = normalise(dr);
    // The turn still missing at the window end.
    const OwQuat k = OwMul(OwMul(y, OwConj(fo)), OwConj(dr));
    const float n2 = k.x * k.x + k.y * k.y + k.z * k.z;
    // The arctangent below gets a length and so loses the direction of the turn; the y part of the
    // axis restores it.
    const float sign = k.y < 0.0f && n2 > kOwNoTotal ? -1.0f : 1.0f;
    st_.yawCorrection = anmWarp_WrapAngle(sign * 2.0f * std::atan2(OwLength(n2), k.w));
    OwQuat pl{0, 0, 0, 0};
    if ((st_.flags & kOffsetWarpPositionTarget) != 0) {
        const Vec4 rel = Vec4_Sub(position, st_.activationWorld.r[3]);
        pl = OwRotate(OwConj(fo), OwLane(rel, 0), OwLane(rel, 1), OwLane(rel, 2));
    }
    if (yawOnly) {
        st_.offset = Vec4_Zero();
    } else {
        // Both displacements are in the start's own frame, so their difference is turned back into
        // the track's frame, where Warp adds it.
        const OwQuat o = OwRotate(rs, pl.x - l.x, pl.y - l.y, pl.z - l.z);
        st_.offset = Vec4_Set(o.x, o.y, o.z, 0.0f);
    }
    st_.previousTargetPosition = position;
    // Kept so that anmOffsetWarp_TargetChanged can tell whether the target has moved since.
    st_.previousTargetYaw = yaw;
    st_.warpAxis = Vec4_UnitY();
    st_.flags |= kOffsetWarpTargetsComputed;
}

// When a tag type occurs more than once, the last one wins. A tag without data sets its pair to 1,
// so that scale is not changed.
anmJumpLimits anmOffsetWarp_JumpLimits(const anmTag* tags, uint32_t count) {
    anmJumpLimits limits;
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i].type == kAnmTagJumpMaxHeight)
            anmJumpLimits_Read(tags[i].data, &limits.verticalMin, &limits.verticalMax);
        else if (tags[i].type == kAnmTagJumpTimeScaling)
            anmJumpLimits_Read(tags[i].data, &limits.timeMin, &limits.timeMax);
    }
    return limits;
}

// Without a window tag the whole clip is the window. Jump times that have no tag keep the value
// already in the state.
void anmOffsetWarp_ReadWindow(anmOffsetWarpState* state, const anmTag* tags, uint32_t count, float duration) {
    state->windowStart = 0.0f;
    state->windowEnd = duration;
    for (uint32_t i = 0; i < count; ++i) {
        const anmTag& t = tags[i];
        switch (t.type) {
        // Moves only the end, so its effect depends on the tag order: after a duration tag it
        // keeps that tag's start, before one it is overwritten.
        case kAnmTagWarpFrame:
            state->windowEnd = t.start;
            break;
        case kAnmTagWarpDuration:
            state->windowStart = t.start;
            state->windowEnd = t.start + t.duration;
            break;
        case kAnmTagJumpStart:
            state->jumpStart = t.start;
            break;
        // The same tag gives the apex time here and the height limits in anmOffsetWarp_JumpLimits.
        case kAnmTagJumpMaxHeight:
            state->jumpApex = t.start;
            break;
        case kAnmTagJumpEnd:
            state->jumpEnd = t.start;
            break;
        case kAnmTagJumpTimeScaling:
            state->jumpTimeScalingStart = t.start;
            break;
        default:
            break;
        }
    }
}

// Returns false and leaves `rate` alone when this step calls for no change. The tests run in
// order, so a later phase overrides an earlier one within the same step.
bool anmOffsetWarp_PlayerRate(const anmOffsetWarpState& state, float previous, float time, float* rate) {
    const float js = state.jumpStart, jt = state.jumpTimeScalingStart, b = state.jumpEnd - 0.033333335f;
    bool set = false;
    if (previous < js && js <= time) {
        *rate = state.timeScale;
        set = true;
    }
    if (jt <= time && time <= b) {
        // Ramps from the jump's time scale to 1.15. With a scale of 0.8, a start at 0.5 and b at
        // 1.0, time 0.75 gives u = 0.5 and a rate of 0.975.
        const float u = b > jt ? std::clamp((time - jt) / (b - jt), 0.0f, 1.0f) : 1.0f;
        *rate = (1.15f - state.timeScale) * u + state.timeScale;
        set = true;
    }
    if (time > b) {
        *rate = 1.0f;
        set = true;
    }
    return set;
}

int32_t anmOffsetWarp_SoldierFlagChange(const anmOffsetWarpState& state, float previous, float time) {
    // A step that lands exactly on the window start reports nothing; the next one, which begins
    // there, reports 1.
    if (previous <= state.windowStart && state.windowStart < time) return 1;
    if (previous < state.windowEnd && state.windowEnd < time) return -1;
    return 0;
}

// Asks for new targets only before the window begins, as a change inside it would make the
// correction jump.
bool anmOffsetWarp_TargetChanged(const anmOffsetWarpState& state, Vec4 position, float yaw, float previous) {
    if (!(previous < state.windowStart) || !(std::fabs(state.previousTargetYaw - yaw) > 0.001f)) return false;
    const bool samePosition = Vec4_GetLane(state.previousTargetPosition, 0) == Vec4_GetLane(position, 0) &&
                              Vec4_GetLane(state.previousTargetPosition, 1) == Vec4_GetLane(position, 1) &&
                              Vec4_GetLane(state.previousTargetPosition, 2) == Vec4_GetLane(position, 2) &&
                              Vec4_GetLane(state.previousTargetPosition, 3) == Vec4_GetLane(position, 3);
    // With a position target the yaw change counts only if the position differs too, compared
    // exactly; without one the yaw change is enough.
    return !((state.flags & kOffsetWarpPositionTarget) != 0 && samePosition);
}

// Shifts the target by joint offsets stored in tags, which are given along the side, up and facing
// directions. Several tags add up.
void anmOffsetWarp_ApplyWarpJointDeltas(Vec4* position, Vec4 facing, const anmTag* tags, uint32_t count) {
    const float cx = Vec4_GetLane(facing, 0), cy = Vec4_GetLane(facing, 1), cz = Vec4_GetLane(facing, 2);
    // The side direction up × facing, normalised when it has a length.
    float gx = cz, gz = -cx;
    const float g2 = gx * gx + gz * gz;
    // A facing straight up or down has no side direction; the tiny vector is then left as it is
    // instead of being divided by almost 0.
    if (g2 > kOwNoTotal) {
        const float n = std::sqrt(g2);
        gx /= n;
        gz /= n;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i].type != kAnmTagWarpJointDelta || tags[i].data == nullptr) continue;
        const uint8_t* d = static_cast<const uint8_t*>(tags[i].data);
        float a[3], j[3];
        std::memcpy(a, d, sizeof(a));
        std::memcpy(j, d + 12, sizeof(j));
        // The offset is subtracted. For a facing of (0, 0, 1) the side is (1, 0, 0), so j = (0.1,
        // 0, 0.5) moves the target by (-0.1, 0, -0.5).
        float sx = -(j[0] * gx + j[2] * cx), sy = -(j[1] + j[2] * cy), sz = -(j[0] * gz + j[2] * cz);
        // When the bit is set, the block's first vector is added along the same directions, so the
        // shift becomes the difference of the two vectors.
        if ((d[32] & 1) != 0) {
            sx += a[0] * gx + a[2] * cx;
            sy += a[1] + a[2] * cy;
            sz += a[0] * gz + a[2] * cz;
        }
        *position = Vec4_Add(*position, Vec4_Set(sx, sy, sz, 0.0f));
    }
}

// Both kinds are turned by half a turn: the angle by taking off pi, the direction by negating it.
// An unknown kind gives 0 with `known` false, so test that before using the result.
float anmWarp_TargetYaw(int32_t kind, const float value[4], bool* known) {
    *known = kind == kAnmWarpYawAngle || kind == kAnmWarpYawDirection;
    if (kind == kAnmWarpYawAngle) return anmWarp_WrapAngle(value[0] - 3.1415927f);
    if (kind == kAnmWarpYawDirection) return Math_Atan2(-value[0], -value[2]);
    return 0.0f;
}

namespace {
// A target kind seen for the first time makes computed targets out of date, so their mark is
// dropped. Raising a flag that is already set keeps the mark.
void OwRaise(anmOffsetWarpState* state, uint16_t flag) {
    if ((state->flags & flag) == 0) state->flags &= uint16_t(~kOffsetWarpTargetsComputed);
    state->flags |= flag;
}
} // namespace

// Reads the yaw and position targets from their raw values. A placeholder leaves the caller's
// value and the matching flag as they were.
void anmOffsetWarp_ReadTargets(anmOffsetWarpState* state, int32_t rotationKind, const float rotation[4],
                               bool rotationPlaceholder, const float translation[4],
                               bool translationPlaceholder, const anmTag* tags, uint32_t tagCount, float* yaw,
                               Vec4* position) {
    bool known = false;
    const float y = anmWarp_TargetYaw(rotationKind, rotation, &known);
    if (!rotationPlaceholder && known) {
        *yaw = y;
        OwRaise(state, kOffsetWarpYawTarget);
    }
    if (!translationPlaceholder) {
        *position = Vec4_Set(translation[0], translation[1], translation[2], 1.0f);
        OwRaise(state, kOffsetWarpPositionTarget);
    }
    // Comes after the position is written, or that write would discard the shifts. The direction
    // is negated as in anmWarp_TargetYaw and flattened to the ground plane.
    if (rotationKind == kAnmWarpYawDirection)
        anmOffsetWarp_ApplyWarpJointDeltas(position, Vec4_Set(-rotation[0], 0.0f, -rotation[2], 0.0f), tags,
                                           tagCount);
}
