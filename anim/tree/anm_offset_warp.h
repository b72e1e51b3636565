// The offset warp solver: the numeric core of the motion-warping offset controller node. It
// holds the node's working state (in the node's 512-byte state block) and the root track (the
// clip's zero joint sampled at every frame), measures the clip's own motion, and turns the
// clip's progress through a tagged window into a warped root transform, so the correction to a
// target position and yaw is handed out while the clip moves and turns, not evenly in time.
// Jumps get their own height scaling. Matrices are Mat44 row vectors (left applied first).
// Game thread (the client's pose application); pure over its state otherwise.
//
//   anmOffsetWarpSolver solver(state, 1.0f / 30.0f, player->startTime);
//   Mat44 zero = solver.ApplyOffsetWarp(frame);
#pragma once

#include "anim/anm_events.h"
#include "anim/runtime/clip_format.h"
#include "core/math/quat.h"
#include "core/text/string_hash.h"

#include <cstdint>

class anmPlayer;

/// Flags of the offset warp state.
enum : uint16_t {
    kOffsetWarpTargetsComputed = 0x1,
    kOffsetWarpYawTarget = 0x2,
    kOffsetWarpPositionTarget = 0x4,
    kOffsetWarpNoTurn = 0x8,  // the root track does not turn inside the window
    kOffsetWarpNoMove = 0x10, // nor move
    kOffsetWarpActivated = 0x20,
    kOffsetWarpFinished = 0x40,
};

/// Turn, path, horizontal and vertical motion.
struct anmMotionMeasures {
    float turn, path, horizontal, vertical;
};

/// Progress through the window, each in [0, 1].
struct anmWarpProgress {
    float path, horizontal, vertical, rotation, height;
};

/// The state in the node's block, in its stored order; defaults as the node's constructor sets.
struct anmOffsetWarpState {
    uint8_t rotationNamed = 0, translationNamed = 0;
    void* rotationRecord = nullptr;
    void* translationRecord = nullptr;
    anmPlayer* player = nullptr;
    CorvelAnim::JointParams* rootTrack = nullptr;
    Mat44 startInverse = Mat44_Identity();    // A: inverse of the last transform written through
    Mat44 stepInverse = Mat44_Identity();     // B: inverse of the last yaw-only warp rotation
    Mat44 stepRotation = Mat44_Identity();    // C: rotation the yaw-only stepping accumulated
    Mat44 activationWorld = Mat44_Identity(); // D: the object's world matrix at activation
    Vec4 offset = Vec4_Zero();
    Vec4 warpAxis = Vec4_UnitY();
    Vec4 previousTargetPosition = Vec4_Zero();
    float previousTargetYaw = 0.0f;
    anmMotionMeasures total{};
    anmMotionMeasures accumulated{};
    float postApexTotal = 0.0f;
    float postApexAccumulated = 0.0f;
    float yawCorrection = 0.0f; // ψ
    float windowStart = 0.0f, windowEnd = 0.0f;
    float jumpStart = 0.0f, jumpApex = 0.0f, jumpEnd = 0.0f, jumpTimeScalingStart = 0.0f;
    float verticalScale = 1.0f;
    float verticalOffset = 0.0f;
    float timeScale = 1.0f;
    uint16_t frameCount = 0;
    uint16_t flags = 0;
};
static_assert(sizeof(anmOffsetWarpState) <= 512, "the state lives in a 512-byte node block");

/// Limits of the jump scaling: the data blocks of "jump max height" and "jump time scaling"
/// tags, two f32 (min, max) at +0 and +4; 1.0 each without such a tag.
struct anmJumpLimits {
    float verticalMin = 1.0f, verticalMax = 1.0f;
    float timeMin = 1.0f, timeMax = 1.0f;
};
/// (min, max) from a limit block; (1, 1) for null.
void anmJumpLimits_Read(const void* block, float* min, float* max);

/// What one evaluation hands the solver.
struct anmOffsetWarpFrame {
    float time = 0.0f;                  // the player's time
    float previousTime = 0.0f;          // its time at the previous evaluation
    Mat44 world = Mat44_Identity();     // the object's current world matrix (read on a loop)
    Mat44 zeroJoint = Mat44_Identity(); // the zero joint's local matrix as the clip wrote it
    bool yawOnlyWindow = false;         // node data flag bit 0
};

// Tag types the offset warp reads from the played entry.
constexpr uint32_t kAnmTagWarpFrame = StringHash32("warp frame");
constexpr uint32_t kAnmTagWarpDuration = StringHash32("warp duration");
constexpr uint32_t kAnmTagJumpStart = StringHash32("jump start");
constexpr uint32_t kAnmTagJumpMaxHeight = StringHash32("jump max height");
constexpr uint32_t kAnmTagJumpEnd = StringHash32("jump end");
constexpr uint32_t kAnmTagJumpTimeScaling = StringHash32("jump time scaling");
constexpr uint32_t kAnmTagWarpJointDelta = StringHash32("warp joint delta");
constexpr uint32_t kAnmTagRotation = StringHash32("rotation tag");
/// Key descriptions a root-motion channel may have (the window key makes 200).
constexpr int32_t kAnmWarpChannelKeys = 199;

/// The window and the jump times from the entry's tags, in order (a later tag overwrites):
/// the window first runs from 0 to the entry's duration; jump times an entry does not tag
/// keep their values.
void anmOffsetWarp_ReadWindow(anmOffsetWarpState* state, const anmTag* tags, uint32_t count, float duration);
/// The jump's limits from the last "jump max height" and "jump time scaling" tags.
anmJumpLimits anmOffsetWarp_JumpLimits(const anmTag* tags, uint32_t count);
/// The player's rate for the evaluation from `previous` to `time`: the jump's time scale as it
/// starts, a blend toward 1.15 from the time-scaling tag to one frame before the jump's end,
/// then 1.0. False when this evaluation sets none.
bool anmOffsetWarp_PlayerRate(const anmOffsetWarpState& state, float previous, float time, float* rate);
/// +1 when the evaluation's span holds the window start (the soldier warp flag goes on), -1
/// when it crosses the window end (off), 0 otherwise.
int32_t anmOffsetWarp_SoldierFlagChange(const anmOffsetWarpState& state, float previous, float time);
/// True when the targets must be computed again: the yaw moved by more than 0.001 while the
/// player is before the window, and not a position target that stayed put.
bool anmOffsetWarp_TargetChanged(const anmOffsetWarpState& state, Vec4 position, float yaw, float previous);
/// Each "warp joint delta" tag with a data block moves the target: by its anchor offset
/// (data flag bit 0) and back by its joint delta, along up, side (up × facing) and facing.
void anmOffsetWarp_ApplyWarpJointDeltas(Vec4* position, Vec4 facing, const anmTag* tags, uint32_t count);
/// Driver kinds of a rotation value.
constexpr int32_t kAnmWarpYawAngle = 1;     // an angle, π facing along +z
constexpr int32_t kAnmWarpYawDirection = 2; // a direction (x, _, z) pointing backwards
/// The target yaw of a rotation value of `kind`: 1 an angle (π faces +z), 2 a backward
/// direction (x, _, z); `known` false for any other kind (yaw 0).
float anmWarp_TargetYaw(int32_t kind, const float value[4], bool* known);
/// This evaluation's targets from the two driver values (a placeholder name reads none; a
/// position is (x, y, z, 1)); raising a target flag for the first time clears "targets
/// computed". A direction value applies the entry's warp joint deltas to the position.
void anmOffsetWarp_ReadTargets(anmOffsetWarpState* state, int32_t rotationKind, const float rotation[4],
                               bool rotationPlaceholder, const float translation[4],
                               bool translationPlaceholder, const anmTag* tags, uint32_t tagCount, float* yaw,
                               Vec4* position);

/// Wrap(x) = x − floor(x / 2π + 0.5) · 2π in float constants: [−π, π).
float anmWarp_WrapAngle(float x);

class anmOffsetWarpSolver {
public:
    /// Over `state` and its root track, `secondsPerFrame` the entry's, `startTime` the player's.
    anmOffsetWarpSolver(anmOffsetWarpState& state, float secondsPerFrame, float startTime)
        : st_(state), s_(secondsPerFrame > 0.0f ? secondsPerFrame : 1.0f / 30.0f), ps_(startTime) {}

    /// Nearest frame of `time`, clamped to the track.
    int32_t FrameIndexAt(float time) const;
    /// The track's rotation and position (w 1) at `time`: slerp and lerp between frames.
    void SampleTrack(float time, Quat* rotation, Vec4* position) const;
    Mat44 SampleTrackMatrix(float time) const;
    Mat44 TrackFrameMatrix(int32_t frame) const;

    /// Measures of one segment from (qa, pa) to (qb, pb), added to `m`.
    static void AccumulateSampleMeasures(Quat qa, Vec4 pa, Quat qb, Vec4 pb, anmMotionMeasures* m);
    /// Every pair of consecutive frames i, i + 1 with first ≤ i < last, added to `m`.
    void AccumulateFrameMeasures(int32_t first, int32_t last, anmMotionMeasures* m) const;
    /// The motion from time a to time b.
    anmMotionMeasures MeasureMotion(float a, float b) const;
    /// The motion of a step's delta, or (looped with `flag`) from the window start to `time`.
    anmMotionMeasures MeasureStep(const Mat44& delta, bool flag, float time, float previousTime) const;
    /// Adds the step's motion to the accumulators and gives the progress through the window.
    anmWarpProgress UpdateProgress(const Mat44& delta, float time, float referenceTime, bool flag,
                                   float previousTime);

    /// M with the fractions of the yaw correction, the offset and the jump offset applied.
    Mat44 Warp(const Mat44& m, float rotation, float horizontal, float vertical, float height) const;
    /// The warped transform from the player's start to time t with vertical scale vs.
    Mat44 WarpTransformAt(float t, float verticalScale) const;
    /// Vertical scale and offset, time scale and the post-apex height of the jump towards P.
    void ComputeJumpScaling(Vec4 target, const anmJumpLimits& limits);
    /// The zero joint's new local matrix for this evaluation (updates A, B, C and the
    /// accumulators).
    Mat44 ApplyOffsetWarp(const anmOffsetWarpFrame& frame);

    /// The totals of the window (activation).
    void ComputeTotals();
    /// Marks a window in which the root track neither turns (rotation y or w differ by more
    /// than 0.01 between frames) nor moves (x, y or z by more than 0.01); `never` keeps both.
    void ClassifyRootTrack(bool never);
    /// Activation over a sampled root track: D, the window from the player's start, the
    /// classification, the totals and the first A.
    void Activate(const Mat44& world, bool neverClassify);
    /// The yaw correction and the positional offset still needed at the window end, in clip
    /// space, for target `position` and `yaw` (world); `yawOnly` keeps the offset 0. Nothing
    /// when the window is empty.
    void ComputeOffsetTargets(Vec4 position, float yaw, bool yawOnly);
    /// Clears the four accumulated measures.
    void ClearProgress();

private:
    Mat44 WarpInsideWindow(const anmOffsetWarpFrame& f, float prev);
    Mat44 WarpStartCrossed(const anmOffsetWarpFrame& f, float prev);
    Mat44 WarpEndCrossed(float t);
    Mat44 WarpWholeWindow(float t, float prev);
    Mat44 StepYawOnly(float prev, float t);
    Mat44 RotationStep(const Mat44& delta, float time);
    Quat FrameRotation(int32_t frame) const;
    Vec4 FramePosition(int32_t frame) const;
    int32_t ClampFrame(int64_t frame) const;

    anmOffsetWarpState& st_;
    float s_;
    float ps_;
};
