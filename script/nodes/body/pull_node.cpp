/*
 * Draws a creature towards its target by writing a velocity, and in one mode a facing, into its
 * MotionOverride. A record Range of zero selects the joint mode, which steers a source joint to a
 * target joint, live or locked. Any other Range selects the root-motion mode: the first start
 * checks the range and copies the clip's root samples, then each execution predicts both creatures
 * at the window's end and spreads the missing distance over the time left. There state becomes 1
 * when the samples are complete and 2 when the pull ends.
 */
#include "script/nodes/body/pull_node.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kRadiansToDegrees = 57.29577951f;
// A clip longer than this is not sampled (about nine minutes at 30 frames per second).
constexpr int32_t kMaxRootSamples = 16384;

F3 JointPosition(goSoldier* creature, uint64_t joint) {
    const BodyCreatureFields& body = BodyCreature();
    const int32_t index = joint != 0 ? body.jointIndex(creature, joint) : -1;
    Mat44 world;
    if (index >= 0 && body.jointWorld(creature, index, &world)) return F3_Row(world, 3);
    return BodyCreature_Position(creature); // a joint the skeleton lacks: the object's origin
}

} // namespace

// Sector i runs from angles[i] up to, but not including, the next angle, and wraps past 360 when
// the next is not larger. With angles 315, 45, 180, an angle of 350 falls in sector 0 and 45 in
// sector 1. A single angle covers the whole circle.
float SuckToTarget_SectorScale(const float* angles, const float* scales, int32_t count, float angle) {
    for (int32_t i = 0; i < count; ++i) {
        const float a = angles[i], b = angles[(i + 1) % count];
        if ((a >= b && (angle >= a || angle < b)) || (a < b && a <= angle && angle < b)) return scales[i];
    }
    return 1.0f;
}

// Expects flat vectors of unit length. acos alone gives 0 to 180, so the sign of the cross term
// picks the side: with c = (0,0,1), u = (1,0,0) gives 90 and u = (-1,0,0) gives 270. The clamp
// absorbs rounding that would leave the domain of acos.
float SuckToTarget_CameraAngle(F3 c, F3 u) {
    float angle = std::acos(std::clamp(F3_Dot(c, u), -1.0f, 1.0f)) * kRadiansToDegrees;
    if (c.z * u.x - c.x * u.z < 0.0f) angle = 360.0f - angle;
    return angle;
}

SCR_SuckToTarget::~SCR_SuckToTarget() {
    if (rootSamples != nullptr) Mem_Free(rootSamples);
}

ActionSuckToTarget SCR_SuckToTarget::Record() const {
    return ActionRecord_As<ActionSuckToTarget>(Definition());
}

// Compares the horizontal distance with Range times a scale, which can differ from 1 only for the
// player: Range 5 and scale 1.5 reach 7.5.
bool SCR_SuckToTarget::OutOfRange(goSoldier* creature, goSoldier* target,
                                  const ActionSuckToTarget& record) const {
    const BodyCreatureFields& body = BodyCreature();
    F3 p = BodyCreature_Position(creature), q = BodyCreature_Position(target);
    p.y = q.y = 0.0f;
    const float h = F3_Length(q - p);
    float scale = 1.0f;
    Mat44 camera;
    if (creature == body.player() && h > 0.0f && body.cameraMatrix(&camera)) {
        const F3 u = (q - p) * (1.0f / h);
        F3 c = F3_Row(camera, 2) * -1.0f;
        c.y = 0.0f;
        c = F3_Normalised(c);
        const float angle = SuckToTarget_CameraAngle(c, u);
        // The lists share one count: the smaller of the two, read only inside the package.
        const uint32_t count = std::min(record.OverrideScaleAngleCount, record.OverrideScaleDistanceCount);
        if (count != 0) {
            // Lists that cannot be read leave the scale at 1; the player's own sectors are
            // consulted only when the shared count is 0.
            if (ActionRecord_Readable(record.OverrideScaleAngleList, count * sizeof(float)) &&
                ActionRecord_Readable(record.OverrideScaleDistanceList, count * sizeof(float)))
                scale = SuckToTarget_SectorScale(record.OverrideScaleAngleList,
                                                 record.OverrideScaleDistanceList, int32_t(count), angle);
        } else {
            const float* angles = nullptr;
            const float* scales = nullptr;
            const int32_t own = body.playerSectors(&angles, &scales);
            if (own > 0 && angles != nullptr && scales != nullptr)
                scale = SuckToTarget_SectorScale(angles, scales, own, angle);
        }
    }
    return h > scale * record.Range;
}

// Takes x as a fraction of the clip and blends the two samples around it: with 11 samples, x =
// 0.25 is position 2.5, half of sample 2 and half of 3. The samples must be loaded; a non-finite x
// yields sample 0.
Mat44 SCR_SuckToTarget::SampleAt(float x) const {
    const float last = float(sampleCount - 1);
    const float f = std::clamp(std::isfinite(x) ? x * last : 0.0f, 0.0f, last);
    const int32_t i0 = int32_t(std::floor(f)), i1 = int32_t(std::ceil(f));
    const RootSample& a = rootSamples[i0];
    Mat44 m;
    if (i0 == i1) {
        m = Mat44_FromQuat(a.rotation);
        m.r[3] = Vec4_WithW(a.translation, 1.0f);
        return m;
    }
    const RootSample& b = rootSamples[i1];
    const float t = f - float(i0);
    Quat q = Quat_Slerp(a.rotation, b.rotation, Vec4_Splat(t));
    const float len = std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v)));
    if (len > 0.0f) q.v = Vec4_Scale(q.v, 1.0f / len);
    m = Mat44_FromQuat(q);
    m.r[3] = Vec4_WithW(Vec4_Add(Vec4_Scale(a.translation, 1.0f - t), Vec4_Scale(b.translation, t)), 1.0f);
    return m;
}

// Runs when a pull finishes and again from OnStop; the null pointer keeps the second call from
// freeing twice.
void SCR_SuckToTarget::Release(goSoldier* creature) {
    targetObject = 0;
    if (rootSamples != nullptr) Mem_Free(rootSamples);
    rootSamples = nullptr;
    sampleCount = 0;
    if (BodyMotion* motion = BodyCreature().motion(creature)) {
        MotionOverride& o = motion->override;
        o.velocity = Vec4_Zero();
        o.velocityTime = 0.0f;
        o.flags &= ~kMotionOverrideFacing;
        o.facingTime = 0.0f;
    }
}

void SCR_SuckToTarget::OnFirstStart(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    const ActionSuckToTarget record = Record();
    goSoldier* target = body.targetCreature(creature);
    if (record.Range == 0.0f) {
        locked = false;
        targetHandle = target != nullptr ? body.controllerHandle(target) : 0;
        return;
    }
    // Each early return below leaves state at 0, and ExecuteRootMotion then does nothing.
    state = 0;
    if (rootSamples != nullptr) Mem_Free(rootSamples);
    rootSamples = nullptr;
    if (target == nullptr || (body.combatFlags(target) & kCmbtDoNotTarget) != 0) return;
    if (OutOfRange(creature, target, record)) return;
    int32_t frames = 0;
    float frameTime = 0.0f, time = 0.0f;
    // Progress divides by (n - 1) frame times: a clip of fewer than two frames is refused.
    if (!body.clip(creature, &frames, &frameTime, &time) || frames < 2 || frames > kMaxRootSamples ||
        !(frameTime > 0.0f) || !std::isfinite(frameTime))
        return;
    auto* samples = static_cast<RootSample*>(Mem_Alloc(uint32_t(frames) * sizeof(RootSample), 16));
    if (samples == nullptr) return;
    for (int32_t i = 0; i < frames; ++i) {
        RootSample& s = *new (&samples[i]) RootSample{Quat_Identity(), Vec4_Zero(), Vec4_Zero()};
        if (!body.rootSample(creature, i, &s.rotation, &s.translation)) {
            Mem_Free(samples);
            return;
        }
    }
    // The buffer is handed over only after each sample was read, so state 1 implies a full set.
    rootSamples = samples;
    sampleCount = frames;
    sampleFrameTime = frameTime;
    state = 1;
    targetObject = body.controllerHandle(target);
}

void SCR_SuckToTarget::OnExecute(goSoldier* creature) {
    const ActionSuckToTarget record = Record();
    if (record.Range == 0.0f) return ExecuteJoint(creature, record);
    ExecuteRootMotion(creature, record);
}

void SCR_SuckToTarget::OnStop(goSoldier* creature) {
    if (Record().Range != 0.0f) Release(creature);
}

void SCR_SuckToTarget::ExecuteJoint(goSoldier* creature, const ActionSuckToTarget& record) {
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* target = body.targetCreature(creature);
    if (target == nullptr || body.controllerHandle(target) != targetHandle) return;
    const float dt = body.frameTime(creature);
    if (!(dt > 0.0f)) return;
    const F3 source = JointPosition(creature, record.SourceJoint);
    const F3 goal = locked ? F3_Of(lockedPosition) : JointPosition(target, record.TargetJoint);
    const F3 dir = goal - source;
    const float d = F3_Length(dir);
    if (d > record.EnableTrackDistance || d < record.HoldDistance) return;
    // Once locked, the goal stays put even if the target moves on. With Enable 6, Disable 2 and
    // Hold 1, the pull tracks at 4, locks at 1.5 and rests below 1.
    if (!locked && ((body.combatFlags(target) & (kCmbtDoNotTarget | kCmbtDoNotAimTowards)) != 0 ||
                    d < record.DisableTrackDistance)) {
        locked = true;
        lockedPosition = F3_Vec(goal, 1.0f);
    }
    // Capped at d so that a step does not pass the goal: speed 10, dt 0.1 and d 0.5 give 0.5
    // instead of 1, hence a velocity of 5.
    F3 step = F3_Normalised(dir) * std::min(dt * record.Speed, d);
    if (record.AllowVertical == 0) step.y = 0.0f;
    if (!F3_Finite(step) || BodyCreature_BlockedByWall(creature)) return;
    BodyMotion* motion = body.motion(creature);
    if (motion == nullptr) return;
    motion->override.velocityTime = dt;
    motion->override.velocity = F3_Vec(step * (1.0f / std::max(dt, 0.0001f)));
}

void SCR_SuckToTarget::ExecuteRootMotion(goSoldier* creature, const ActionSuckToTarget& record) {
    if (state != 1) return;
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* target = body.targetCreature(creature);
    goSoldier* stored = body.resolveHandle(targetObject);
    auto finish = [&] {
        state = 2;
        Release(creature);
    };
    // The handle taken at the start must still lead to the current target; a switch to another
    // creature ends the pull.
    if (target == nullptr || target != stored || (body.combatFlags(target) & kCmbtDoNotTarget) != 0)
        return finish();
    if (BodyCreature_BlockedByWall(creature)) return finish();
    int32_t frames = 0;
    float frameTime = 0.0f, time = 0.0f;
    if (!body.clip(creature, &frames, &frameTime, &time)) return finish();
    const float span = float(sampleCount - 1) * sampleFrameTime;
    const float progress = time / span;
    const float end = Off();
    if (!(progress < end)) return finish(); // NaN progress ends the pull too
    const float dt = body.frameTime(creature);
    const float remaining = (end - progress) * span;
    // With 11 samples of 0.1 s the span is 1 s, so progress 0.25 and end 0.75 leave half a second.
    // The bound of one frame keeps the last correction from being squeezed into less.
    const float T = std::max(dt, remaining);
    const Mat44 m0 = SampleAt(progress), m1 = SampleAt(end);
    Mat44 inverse0, delta;
    Mat44_InverseAffine(&inverse0, m0);
    Mat44::Mul(m1, delta, inverse0);
    Mat44 frame;
    if (!body.worldMatrix(creature, &frame)) return;
    // delta is the root motion between now and the window's end, so this is where the clip alone
    // would carry the creature.
    const F3 predictedSelf = F3_Of(Mat44_Transform(Vec4_WithW(delta.r[3], 1.0f), frame));
    const F3 predictedTarget = BodyCreature_Position(target) + F3_Of(body.velocity(target)) * T;
    const F3 gap = predictedTarget - predictedSelf;
    const float d = F3_Length(gap);
    const BodyMotion* own = body.motion(creature);
    const BodyMotion* theirs = body.motion(target);
    const float rs = own == nullptr                          ? 0.0f
                     : body.combatTarget(creature) == target ? own->combatRadius
                                                             : own->radius;
    const float rt = theirs == nullptr                       ? 0.0f
                     : body.combatTarget(target) == creature ? theirs->combatRadius
                                                             : theirs->radius;
    // The larger of HoldDistance and the creature's own radius counts, not their sum. With d 5,
    // HoldDistance 1 and both radii 0.5, g is 5 - 1 - 0.5 = 3.5 and the correction is 0.7 of the
    // gap.
    const float g = d - std::max(record.HoldDistance, rs) - rt;
    F3 correction{0.0f, 0.0f, 0.0f};
    if (g > 0.0f && d > 0.0f) correction = gap * (g / d); // a gap of 0 corrects nothing
    // An upward correction is kept, a downward one is dropped.
    if (correction.y < 0.0f) correction.y = 0.0f;
    if (record.OrientationChange == 0) return;
    BodyMotion* motion = body.motion(creature);
    if (motion == nullptr || !F3_Finite(correction) || !std::isfinite(T)) return;
    motion->override.velocityTime = T;
    motion->override.velocity = F3_Vec(correction * (1.0f / std::max(T, 0.0001f)));
    const F3 v = F3_Normalised(predictedTarget - F3_Row(frame, 3));
    // Heading 0 looks along negative z, hence both minus signs: v = (0,0,-1) gives an angle of 0.
    if (F3_Finite(v)) MotionOverride_SetFacing(&motion->override, std::atan2(-v.x, -v.z), T, 8);
}
