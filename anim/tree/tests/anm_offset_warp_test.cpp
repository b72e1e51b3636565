#include "anim/tree/anm_offset_warp.h"

#include "anim/runtime/track_sample.h"
#include "core/math/mat44_build.h"
#include "core/text/string_hash.h"
#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using CorvelAnim::JointParams;
namespace build = tools::anim;

constexpr float kOffsetWarpStep = 1.0f / 30.0f;

float OffsetWarpYaw(const Mat44& m) {
    // Row 2 is the turned z axis: its heading about y.
    return std::atan2(Vec4_GetX(m.r[2]), Vec4_GetZ(m.r[2]));
}

// A root track of `frames` frames: forward along z at `speed` a frame, turning about y by
// `turn` radians a frame, and rising by height(f).
std::vector<JointParams> Track(int frames, float speed, float turn, float (*height)(int) = nullptr) {
    std::vector<JointParams> t(frames);
    float x = 0, z = 0;
    for (int f = 0; f < frames; ++f) {
        const float a = turn * float(f);
        t[f] = {{1, 1, 1, 0}, {0, std::sin(a / 2), 0, std::cos(a / 2)}, {x, height ? height(f) : 0.0f, z, 0}};
        x += speed * std::sin(a);
        z += speed * std::cos(a);
    }
    return t;
}

struct Warp {
    std::vector<JointParams> track;
    anmOffsetWarpState st;
    explicit Warp(std::vector<JointParams> t, float start, float end, uint16_t flags) : track(std::move(t)) {
        st.rootTrack = track.data();
        st.frameCount = uint16_t(track.size());
        st.windowStart = start;
        st.windowEnd = end;
        st.flags = flags | kOffsetWarpActivated | kOffsetWarpTargetsComputed;
        anmOffsetWarpSolver s(st, kOffsetWarpStep, 0.0f);
        s.ComputeTotals();
        st.startInverse = Mat44_Identity();
        Mat44_InverseAffine(&st.startInverse, s.SampleTrackMatrix(0.0f));
    }
    anmOffsetWarpSolver Solver() { return anmOffsetWarpSolver(st, kOffsetWarpStep, 0.0f); }
    // Evaluations every `dt` from 0 to `until`; the root motion accumulated (each delta applied
    // before the motion so far) and, per evaluation, the accumulated transform.
    std::vector<Mat44> Run(float until, float dt = kOffsetWarpStep) {
        std::vector<Mat44> path;
        Mat44 world = Mat44_Identity();
        float prev = 0.0f;
        for (float t = dt; t <= until + 1e-4f; t += dt) {
            anmOffsetWarpSolver s = Solver();
            anmOffsetWarpFrame frame;
            frame.previousTime = prev;
            frame.time = t;
            // The clip's own delta as the evaluation wrote it.
            Mat44 inv;
            Mat44_InverseAffine(&inv, s.SampleTrackMatrix(prev));
            Mat44::Mul(s.SampleTrackMatrix(t), frame.zeroJoint, inv);
            const Mat44 delta = s.ApplyOffsetWarp(frame);
            Mat44::Mul(delta, world, world);
            path.push_back(world);
            prev = t;
        }
        return path;
    }
};

// The root track of a builder clip of 61 frames walking along z (0.05 a frame), turning about y
// by a quarter sine of `turn` radians, sampled through the track sampler; empty on a failure.
std::vector<JointParams> WalkingRootTrack(double turn) {
    build::HierarchyDesc h = build::ChainHierarchy(0x77, 1, 0);
    build::ClipDesc desc = build::SineClip(h, 0, 61);
    desc.looping = false;
    desc.joints[0].translation = {};
    desc.joints[0].translation.kind = build::Curve::kRootMotion;
    desc.joints[0].translation.velocity = {0.0, 0.0, 0.05};
    desc.joints[0].rotation = {};
    desc.joints[0].rotation.kind = turn != 0.0 ? build::Curve::kSine : build::Curve::kConstant;
    desc.joints[0].rotation.base = {0, 0, 0, 1};
    desc.joints[0].rotation.axis = {0, 1, 0};
    desc.joints[0].rotation.amplitude = turn;
    desc.joints[0].rotation.cycles = 0.25;
    const std::vector<uint8_t> hb = build::BuildHierarchy(h), cb = build::BuildClip(h, desc);
    std::vector<JointParams> track(61);
    uint32_t status = 1;
    CorvelAnim_EvaluateClip(&status, CorvelAnim::AsHierarchy(hb.data()), CorvelAnim::AsClip(cb.data()), 0,
                            track.data());
    if (status != 0) track.clear();
    return track;
}

// The root track of a builder clip, sampled through the track sampler: the warp lands on the
// target at the window end, and the positional correction follows the clip's own path (none
// while the root stands still).
TEST(OffsetWarp, BuilderClipLandsOnTheTarget) {
    std::vector<JointParams> track = WalkingRootTrack(0.0);
    ASSERT_FALSE(track.empty());
    // The root stands still from before the window to its middle, then walks.
    for (int f = 0; f < 61; ++f) {
        const float z = track[f].translation[2];
        track[f].translation[2] =
            f < 30 ? track[12].translation[2] * (f < 12 ? float(f) / 12 : 1.0f) : z - 0.9f;
    }
    Warp w(track, 0.5f, 1.5f, kOffsetWarpYawTarget | kOffsetWarpPositionTarget);
    w.st.offset = Vec4_Set(0.4f, 0.0f, -0.3f, 0.0f);
    w.st.yawCorrection = 0.6f;
    const std::vector<Mat44> path = w.Run(2.0f);
    anmOffsetWarpSolver s = w.Solver();
    const auto at = [&](float t) { return path[size_t(std::lround(t / kOffsetWarpStep)) - 1]; };
    // At the window end: the clip's own transform, turned by ψ and moved by the offset.
    const Mat44 end = at(1.5f), own = s.SampleTrackMatrix(1.5f);
    EXPECT_NEAR(Vec4_GetX(end.r[3]), Vec4_GetX(own.r[3]) + 0.4f, 1e-3);
    EXPECT_NEAR(Vec4_GetZ(end.r[3]), Vec4_GetZ(own.r[3]) - 0.3f, 1e-3);
    EXPECT_NEAR(OffsetWarpYaw(end), OffsetWarpYaw(own) + 0.6f, 1e-3);
    // Standing still inside the window (0.5 s to 1.0 s): no positional correction yet.
    const Mat44 still = at(0.9f), stillOwn = s.SampleTrackMatrix(0.9f);
    EXPECT_NEAR(Vec4_GetX(still.r[3]), Vec4_GetX(stillOwn.r[3]), 1e-4);
    // After the window the clip's own motion goes on from the corrected transform.
    const Mat44 after = at(2.0f);
    Mat44 rest, inv;
    Mat44_InverseAffine(&inv, own);
    Mat44::Mul(s.SampleTrackMatrix(2.0f), rest, inv);
    Mat44 want;
    Mat44::Mul(rest, want, end);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Vec4_GetLane(after.r[3], c), Vec4_GetLane(want.r[3], c), 1e-3);
}

// A root that neither moves nor turns in the window takes its correction linearly in time;
// a jump start tag makes the yaw follow its own fraction.
TEST(OffsetWarp, StillRootTakesTheCorrectionLinearly) {
    Warp w(Track(61, 0.0f, 0.0f), 0.5f, 1.5f,
           kOffsetWarpYawTarget | kOffsetWarpPositionTarget | kOffsetWarpNoMove | kOffsetWarpNoTurn);
    w.st.offset = Vec4_Set(1.0f, 0.0f, 2.0f, 0.0f);
    w.st.yawCorrection = 0.8f;
    const std::vector<Mat44> path = w.Run(1.5f);
    const struct { float t, fraction; } cases[] = {{0.5f, 0.0f}, {0.8f, 0.3f}, {1.0f, 0.5f}, {1.5f, 1.0f}};
    for (const auto& c : cases) {
        const Mat44& m = path[size_t(std::lround(c.t / kOffsetWarpStep)) - 1];
        EXPECT_NEAR(Vec4_GetX(m.r[3]), c.fraction * 1.0f, 1e-3) << c.t;
        EXPECT_NEAR(Vec4_GetZ(m.r[3]), c.fraction * 2.0f, 1e-3) << c.t;
        EXPECT_NEAR(OffsetWarpYaw(m), c.fraction * 0.8f, 1e-3) << c.t;
    }
    Warp j(Track(61, 0.0f, 0.0f), 0.5f, 1.5f,
           kOffsetWarpYawTarget | kOffsetWarpPositionTarget | kOffsetWarpNoMove | kOffsetWarpNoTurn);
    j.st.yawCorrection = 0.8f;
    j.st.jumpStart = 1.0f; // the turn is done by the jump's start
    const std::vector<Mat44> jp = j.Run(1.5f);
    EXPECT_NEAR(OffsetWarpYaw(jp[size_t(std::lround(0.8f / kOffsetWarpStep)) - 1]), 0.48f, 1e-3);
    EXPECT_NEAR(OffsetWarpYaw(jp[size_t(std::lround(1.2f / kOffsetWarpStep)) - 1]), 0.8f, 1e-3);
}

// Which targets are present decides what is written: a position target alone suppresses the
// root motion; a loop's wrap carries the way back to the activation transform and restarts the
// progress.
TEST(OffsetWarp, TargetsAndLoopWrap) {
    Warp only(Track(31, 0.05f, 0.0f), 0.2f, 0.8f, kOffsetWarpPositionTarget);
    anmOffsetWarpFrame frame;
    frame.previousTime = 0.1f;
    frame.time = 0.3f;
    EXPECT_TRUE(Mat44_IsIdentity(only.Solver().ApplyOffsetWarp(frame)));

    Warp w(Track(31, 0.05f, 0.0f), 0.2f, 0.8f, kOffsetWarpYawTarget | kOffsetWarpPositionTarget);
    w.st.accumulated = {1, 2, 3, 4};
    w.st.activationWorld = Mat44_Identity();
    w.st.activationWorld.r[3] = Vec4_Set(5, 0, 0, 1);
    frame.world = Mat44_Identity();
    frame.world.r[3] = Vec4_Set(9, 0, 0, 1);
    frame.previousTime = 0.95f;
    frame.time = 0.1f; // wrapped
    const Mat44 out = w.Solver().ApplyOffsetWarp(frame);
    // The clip's motion from its start to 0.1 s (before the window), then D × inv(world).
    EXPECT_NEAR(Vec4_GetZ(out.r[3]), 0.15f, 1e-4);
    EXPECT_NEAR(Vec4_GetX(out.r[3]), -4.0f, 1e-4);
    EXPECT_EQ(w.st.accumulated.path, 0.0f);
}

// Frame indices round to the nearest frame and stay on the track; measures of empty or
// degenerate windows give no number that is not finite.
TEST(OffsetWarp, FramesAndDegenerateTotals) {
    Warp w(Track(11, 0.1f, 0.05f), 0.0f, 0.2f, 0);
    anmOffsetWarpSolver s = w.Solver();
    const struct {
        float time;
        int32_t frame;
    } cases[] = {{0.0f, 0}, {kOffsetWarpStep * 2.49f, 2}, {kOffsetWarpStep * 2.5f, 3}, {-1.0f, 0}, {5.0f, 10},
                 {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(s.FrameIndexAt(c.time), c.frame) << c.time;
    Quat q;
    Vec4 p;
    s.SampleTrack(10.0f, &q, &p); // past the end: the last frame
    EXPECT_NEAR(Vec4_GetZ(p), w.track[10].translation[2], 1e-6);

    // A window over a still track: totals 0, the progress is the window's time fraction.
    Warp still(Track(31, 0.0f, 0.0f), 0.2f, 0.8f, kOffsetWarpYawTarget | kOffsetWarpPositionTarget);
    EXPECT_EQ(still.st.total.path, 0.0f);
    still.st.offset = Vec4_Set(0.0f, 0.6f, 0.0f, 0.0f);
    anmOffsetWarpSolver ss = still.Solver();
    const anmWarpProgress pr = ss.UpdateProgress(Mat44_Identity(), 0.5f, 0.4f, true, 0.4f);
    EXPECT_FLOAT_EQ(pr.path, 0.5f);
    EXPECT_FLOAT_EQ(pr.vertical, 0.5f);
    EXPECT_FLOAT_EQ(pr.rotation, 0.5f);
    const Mat44 m = ss.WarpTransformAt(0.5f, 1.0f);
    EXPECT_NEAR(Vec4_GetY(m.r[3]), 0.3f, 1e-5);
}

float Arc(int f) {
    // Up from frame 6 to the apex at 15, down to the start height at 24.
    return f < 6 || f > 24 ? 0.0f : 0.5f * std::sin(float(f - 6) / 18.0f * 3.14159265f);
}
float Flat(int) {
    return 0.0f;
}

// Jump scaling: the vertical scale is the ratio of the target distance to the jump length,
// within the tag's limits; a jump whose apex is level with its start takes the minimum; the
// post-apex height is stepped at a fixed 1/30 s.
TEST(OffsetWarp, JumpScaling) {
    const struct {
        float (*height)(int);
        float targetZ, vMin, vMax, wantScale, wantTime;
    } cases[] = {
        {Arc, 1.8f, 0.5f, 3.0f, 1.8f / 0.9f, 0.9f / 1.8f}, // twice the length: twice the height
        {Arc, 1.8f, 0.5f, 1.5f, 1.5f, 0.5f},               // clamped by the limits
        {Flat, 1.8f, 0.7f, 3.0f, 0.7f, 0.5f},              // apex level with the start
    };
    for (const auto& c : cases) {
        Warp w(Track(31, 0.05f, 0.0f, c.height), 0.0f, 1.0f,
               kOffsetWarpYawTarget | kOffsetWarpPositionTarget);
        w.st.jumpStart = 6 * kOffsetWarpStep;
        w.st.jumpApex = 15 * kOffsetWarpStep;
        w.st.jumpEnd = 24 * kOffsetWarpStep;
        anmJumpLimits limits;
        limits.verticalMin = c.vMin;
        limits.verticalMax = c.vMax;
        limits.timeMin = 0.5f;
        limits.timeMax = 2.0f;
        // Target: from the jump's start point (z 0.3), c.targetZ further.
        w.Solver().ComputeJumpScaling(Vec4_Set(0.0f, 0.0f, 0.3f + c.targetZ, 1.0f), limits);
        EXPECT_NEAR(w.st.verticalScale, c.wantScale, 1e-3) << c.vMax;
        EXPECT_NEAR(w.st.timeScale, c.wantTime, 1e-3) << c.vMax;
        EXPECT_TRUE(std::isfinite(w.st.postApexTotal));
        // Steps from the apex frame while i < end − 1: the last frame's drop is not counted.
        if (c.height == Arc)
            EXPECT_NEAR(w.st.postApexTotal, (Arc(15) - Arc(23)) * w.st.verticalScale, 1e-3) << c.vMax;
    }
    // No jump tags: nothing to scale.
    Warp none(Track(31, 0.05f, 0.0f), 0.0f, 1.0f, kOffsetWarpYawTarget);
    none.Solver().ComputeJumpScaling(Vec4_Set(0, 0, 3, 1), anmJumpLimits{});
    EXPECT_EQ(none.st.verticalScale, 1.0f);
    EXPECT_EQ(none.st.timeScale, 1.0f);
    EXPECT_EQ(none.st.postApexTotal, 0.0f);
}

// OffsetWarpYaw only: the turn is applied step by step while the clip walks the window, and is all there
// by its end.
TEST(OffsetWarp, YawOnlyStepping) {
    Warp w(Track(61, 0.05f, 0.01f), 0.5f, 1.5f, kOffsetWarpYawTarget);
    w.st.yawCorrection = 0.5f;
    const std::vector<Mat44> path = w.Run(1.8f, 0.05f);
    anmOffsetWarpSolver s = w.Solver();
    const Mat44& last = path.back();
    EXPECT_NEAR(OffsetWarpYaw(last), OffsetWarpYaw(s.SampleTrackMatrix(1.8f)) + 0.5f, 2e-2);
    const Mat44& before = path[size_t(std::lround(0.4f / 0.05f)) - 1];
    EXPECT_NEAR(OffsetWarpYaw(before), OffsetWarpYaw(s.SampleTrackMatrix(0.4f)), 1e-4);
}

anmTag Tag(uint32_t type, float start, float duration = 0.0f, const void* data = nullptr) {
    return {type, start, duration, 0, data};
}

// The window from the entry's tags, a later tag overwriting an earlier one; jump tags set the
// jump times and their limit blocks (two f32, min and max).
TEST(OffsetWarp, WindowTags) {
    const float heightLimits[2] = {0.5f, 2.5f}, timeLimits[2] = {0.8f, 1.25f};
    const struct {
        std::vector<anmTag> tags;
        float start, end;
    } cases[] = {
        {{}, 0.0f, 3.0f},
        {{Tag(kAnmTagWarpFrame, 1.0f)}, 0.0f, 1.0f},
        {{Tag(kAnmTagWarpDuration, 0.5f, 0.3f)}, 0.5f, 0.8f},
        {{Tag(kAnmTagWarpDuration, 0.5f, 0.3f), Tag(kAnmTagWarpFrame, 1.0f)}, 0.5f, 1.0f},
        {{Tag(StringHash32("footstep"), 2.0f)}, 0.0f, 3.0f},
    };
    for (const auto& c : cases) {
        anmOffsetWarpState st;
        anmOffsetWarp_ReadWindow(&st, c.tags.data(), uint32_t(c.tags.size()), 3.0f);
        const anmJumpLimits limits = anmOffsetWarp_JumpLimits(c.tags.data(), uint32_t(c.tags.size()));
        EXPECT_EQ(st.windowStart, c.start) << c.tags.size();
        EXPECT_EQ(st.windowEnd, c.end) << c.tags.size();
        EXPECT_EQ(st.jumpStart, 0.0f);
        EXPECT_EQ(limits.verticalMax, 1.0f);
    }
    const anmTag jump[] = {Tag(kAnmTagJumpStart, 1.0f), Tag(kAnmTagJumpMaxHeight, 1.3f, 0, heightLimits),
                           Tag(kAnmTagJumpTimeScaling, 1.5f, 0, timeLimits), Tag(kAnmTagJumpEnd, 2.0f)};
    anmOffsetWarpState st;
    anmOffsetWarp_ReadWindow(&st, jump, 4, 3.0f);
    const anmJumpLimits limits = anmOffsetWarp_JumpLimits(jump, 4);
    EXPECT_EQ(st.jumpStart, 1.0f);
    EXPECT_EQ(st.jumpApex, 1.3f);
    EXPECT_EQ(st.jumpTimeScalingStart, 1.5f);
    EXPECT_EQ(st.jumpEnd, 2.0f);
    EXPECT_EQ(limits.verticalMin, 0.5f);
    EXPECT_EQ(limits.verticalMax, 2.5f);
    EXPECT_EQ(limits.timeMin, 0.8f);
    EXPECT_EQ(limits.timeMax, 1.25f);
}

// The player's rate around a jump (start 1.0 s, time scaling from 1.5 s, end 2.0 s, time
// scale 0.6), without jump tags, and the soldier warp flag at the window's edges.
TEST(OffsetWarp, RateAndWarpFlag) {
    anmOffsetWarpState st;
    st.jumpStart = 1.0f;
    st.jumpTimeScalingStart = 1.5f;
    st.jumpEnd = 2.0f;
    st.timeScale = 0.6f;
    const float b = 2.0f - 0.033333335f;
    const struct {
        float previous, time;
        bool set;
        float rate;
    } cases[] = {
        {0.9f, 1.0f, true, 0.6f},  // crossing the jump start
        {1.0f, 1.2f, false, 0.0f}, // between: the rate stays
        {1.45f, 1.5f, true, 0.6f}, // the blend begins
        {1.6f, 1.7f, true, 0.6f + 0.55f * (0.2f / (b - 1.5f))},
        {1.9f, b, true, 1.15f},
        {1.95f, 1.99f, true, 1.0f}, // past the blend
    };
    for (const auto& c : cases) {
        float rate = 0.0f;
        EXPECT_EQ(anmOffsetWarp_PlayerRate(st, c.previous, c.time, &rate), c.set) << c.time;
        if (c.set) EXPECT_NEAR(rate, c.rate, 1e-5) << c.time;
    }
    anmOffsetWarpState none;
    float rate = 0.0f;
    EXPECT_TRUE(anmOffsetWarp_PlayerRate(none, 0.2f, 0.3f, &rate));
    EXPECT_EQ(rate, 1.0f);

    anmOffsetWarpState w;
    w.windowStart = 0.5f;
    w.windowEnd = 1.0f;
    const struct {
        float previous, time;
        int32_t change;
    } flags[] = {{0.4f, 0.5f, 0}, {0.5f, 0.6f, 1},    {0.45f, 0.55f, 1}, {0.6f, 0.9f, 0},
                 {0.9f, 1.0f, 0}, {0.95f, 1.05f, -1}, {0.4f, 1.1f, 1}};
    for (const auto& c : flags)
        EXPECT_EQ(anmOffsetWarp_SoldierFlagChange(w, c.previous, c.time), c.change)
            << c.previous << " " << c.time;
}

// Targets from the drivers: the two value kinds, the placeholder names, the warp joint deltas,
// and when a changed target is computed again.
TEST(OffsetWarp, TargetsFromDrivers) {
    const float zero[4] = {0, 0, 0, 0};
    {
        anmOffsetWarpState st;
        const float back[4] = {0.0f, 7.0f, -1.0f, 0.0f};
        const uint8_t data[36] = {};
        float delta[3] = {0.0f, 0.0f, 1.0f};
        uint8_t block[36];
        std::memcpy(block, data, sizeof(block));
        std::memcpy(block + 12, delta, sizeof(delta));
        const anmTag tags[] = {Tag(kAnmTagWarpJointDelta, 0.0f, 0.0f, block),
                               Tag(kAnmTagWarpJointDelta, 0.0f)};
        const float at[4] = {2.0f, 0.0f, 5.0f, 0.0f};
        float yaw = 9.0f;
        Vec4 p = Vec4_Zero();
        anmOffsetWarp_ReadTargets(&st, kAnmWarpYawDirection, back, false, at, false, tags, 2, &yaw, &p);
        EXPECT_EQ(yaw, 0.0f); // facing (0, 0, 1)
        // One unit against the facing; the tag without a block is skipped.
        EXPECT_NEAR(Vec4_GetZ(p), 4.0f, 1e-6);
        EXPECT_EQ(Vec4_GetW(p), 1.0f);
        EXPECT_EQ(st.flags, kOffsetWarpYawTarget | kOffsetWarpPositionTarget);
    }
    {
        anmOffsetWarpState st;
        st.flags = kOffsetWarpTargetsComputed | kOffsetWarpYawTarget;
        const float pi[4] = {3.1415927f, 0, 0, 0};
        float yaw = 9.0f;
        Vec4 p = Vec4_Zero();
        anmOffsetWarp_ReadTargets(&st, kAnmWarpYawAngle, pi, false, zero, true, nullptr, 0, &yaw, &p);
        EXPECT_NEAR(yaw, 0.0f, 1e-6);
        EXPECT_EQ(st.flags, kOffsetWarpTargetsComputed | kOffsetWarpYawTarget); // already raised
        // Placeholder names read no target at all.
        anmOffsetWarpState none;
        anmOffsetWarp_ReadTargets(&none, kAnmWarpYawAngle, pi, true, zero, true, nullptr, 0, &yaw, &p);
        EXPECT_EQ(none.flags, 0);
    }
    anmOffsetWarpState st;
    st.windowStart = 0.5f;
    st.previousTargetYaw = 0.2f;
    st.previousTargetPosition = Vec4_Set(1, 0, 1, 1);
    st.flags = kOffsetWarpPositionTarget | kOffsetWarpYawTarget;
    const struct {
        Vec4 position;
        float yaw, previous;
        bool changed;
    } cases[] = {
        {Vec4_Set(1, 0, 2, 1), 0.3f, 0.2f, true},     // yaw moved before the window
        {Vec4_Set(1, 0, 2, 1), 0.3f, 0.6f, false},    // ... after its start
        {Vec4_Set(1, 0, 2, 1), 0.2005f, 0.2f, false}, // within 0.001
        {Vec4_Set(3, 0, 3, 1), 0.2f, 0.2f, false},    // position alone
        {Vec4_Set(1, 0, 1, 1), 0.3f, 0.2f, false},    // the position target stayed put
    };
    for (const auto& c : cases)
        EXPECT_EQ(anmOffsetWarp_TargetChanged(st, c.position, c.yaw, c.previous), c.changed) << c.yaw;
}

// From activation to the window end: the targets in clip space, and the warped root motion
// of a builder clip arriving at the world target position and yaw.
TEST(OffsetWarp, ActivatedWarpReachesTheWorldTarget) {
    std::vector<JointParams> track = WalkingRootTrack(0.3);
    ASSERT_FALSE(track.empty());
    Warp w(track, 0.0f, 0.0f, 0);
    w.st.flags = kOffsetWarpYawTarget | kOffsetWarpPositionTarget;
    const anmTag tags[] = {Tag(kAnmTagWarpDuration, 0.4f, 1.0f)};
    anmOffsetWarp_ReadWindow(&w.st, tags, 1, 2.0f);
    Mat44 world;
    Mat44_FromAxisAngle(&world, Vec4_UnitY(), 0.5f);
    world.r[3] = Vec4_Set(10.0f, 0.0f, -4.0f, 1.0f);
    anmOffsetWarpSolver s = w.Solver();
    s.Activate(world, false);
    // A turn below 0.01 a frame counts as none: its correction goes by time.
    EXPECT_EQ(w.st.flags & (kOffsetWarpNoTurn | kOffsetWarpNoMove), kOffsetWarpNoTurn);
    const Vec4 target = Vec4_Set(11.0f, 0.0f, -1.0f, 1.0f);
    const float yaw = 1.2f;
    s.ComputeOffsetTargets(target, yaw, false);
    ASSERT_TRUE((w.st.flags & kOffsetWarpTargetsComputed) != 0);
    const std::vector<Mat44> path = w.Run(1.4f);
    Mat44 end;
    Mat44::Mul(path.back(), end, world); // the root motion applied to the object
    EXPECT_NEAR(Vec4_GetX(end.r[3]), 11.0f, 2e-3);
    EXPECT_NEAR(Vec4_GetZ(end.r[3]), -1.0f, 2e-3);
    EXPECT_NEAR(anmWarp_WrapAngle(OffsetWarpYaw(end) - yaw), 0.0f, 2e-3);
    // OffsetWarpYaw only: the same turn, no positional correction.
    anmOffsetWarpState y = w.st;
    anmOffsetWarpSolver(y, kOffsetWarpStep, 0.0f).ComputeOffsetTargets(target, yaw, true);
    EXPECT_TRUE(Vec4_GetX(Vec4_Length3(y.offset)) == 0.0f);
    EXPECT_FLOAT_EQ(y.yawCorrection, w.st.yawCorrection);
}

} // namespace
