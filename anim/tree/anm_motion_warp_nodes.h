// The motion-warping offset controller: bends the root motion of the clip playing below it so
// the character ends a tagged window at a target position and facing a target yaw, both read
// from two drivers its data block names. The clip's zero joint is sampled once, at the first
// target, into a root track from the "CorvelAnimWorkBuffer" heap; the offset warp solver
// (anim/tree/anm_offset_warp.h) then writes the warped delta into the pose's zero joint on every
// evaluation, sets the player's rate around a tagged jump, and raises the soldier's warp flag
// while the window runs. PostProcess runs in the client's pose application (game thread).
#pragma once

#include "anim/runtime/curve.h"
#include "anim/tree/anm_locomotion_nodes.h"
#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_offset_warp.h"
#include "anim/tree/anm_play_list.h"
#include "core/text/string_hash.h"

#include <cstdint>

class anmPlayer;
struct anmSkeleton;

/// The first node of kind 4 with a weight above 0.999, breadth first from `from` over the
/// child lists; nodes past 64 pending are not queued. Null when none.
anmPlayer* anmWarp_FindFullWeightPlayer(anmNode* from);
/// Whether `player` is still in the subtree of `from` (searched the same way).
bool anmWarp_HoldsPlayer(anmNode* from, const anmPlayer* player);

/// One root-motion channel of an entry's "zeroJointSplineData" block (yaw, x, y, z).
struct anmZeroJointChannel {
    const anmWarpKey* keys;
    int32_t count;
    int32_t pre, post;
    int32_t generated; // the warp curve comes from the window, not from the keys
};
static_assert(sizeof(anmZeroJointChannel) == 24);

/// The state of the motion-warping controller, at the start of its 8192-byte block; the curve
/// storage fills the rest.
struct anmMotionWarpState {
    float t[3] = {0, 0, 0}; // window: t0, t1, t2
    float scale[2][4] = {};
    float offset[2][4] = {};
    float start[4] = {};
    float target[2][4] = {};
    float motionEnd = 0.0f;
    uint8_t segmentCount = 0;
    Mat44 previousInverse = Mat44_Identity();
    anmPlayer* player = nullptr;
    float previousTime = 0.0f;
    uint8_t firstEvaluation = 1;
    uint8_t refused = 0; // the curves did not fit: the pose passes through
    anmDriverBinding rotation{}, translation{};
    CorvelAnim::Curve* warp[4] = {};
    CorvelAnim::Curve* source[4] = {};
};

/// "UIMotionWarpingController": the entry's four root-motion channels remapped so the
/// character reaches the driven target position and yaw at the window's moment ("warp frame",
/// "rotation tag", or the entry's end), the warped delta written into the zero joint.
class anmMotionWarpingControllerNode : public anmPostProcessControllerNode {
public:
    static constexpr uint32_t kBlock = StringHash32NoCase("MotionWarpingControllerNodeData");
    static constexpr uint32_t kStateBytes = 8192;
    /// Key descriptions one channel's warp curve is assembled from.
    static constexpr int32_t kDescriptionBuffer = 200;

    anmMotionWarpingControllerNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmMotionWarpingControllerNode() override;
    void PostProcess(anmPose* pose) override;
    bool Bound() const { return data_ != nullptr && state_ != nullptr; }
    anmMotionWarpState* GetState() { return state_; }

    /// Activation: player, window, curves and maps; false when it must wait or was refused.
    bool ActivateWarp(const Mat44& owner, float yaw, Vec4 position);
    /// (scale, offset) of the first segment holding `time`; (1, 0) outside.
    void GetSegmentMap(float time, int32_t channel, float* scale, float* offset) const;

private:
    uint64_t Hash(uint32_t at) const;
    void ReadWarpWindow(const anmPlayer* player);
    void ComputeMotionEnd(const anmZeroJointChannel* channels);
    void ComputeSegmentMaps(const Mat44& owner, float yaw, Vec4 position,
                            const anmZeroJointChannel* channels);
    uint8_t* BuildCurve(CorvelAnim::Curve* header, anmWarpKey* descriptions, int32_t count,
                        const anmZeroJointChannel& channel, uint8_t* keys);

    const uint8_t* data_ = nullptr;
    anmMotionWarpState* state_ = nullptr;
    Vec4 up_ = Vec4_UnitY();
};

/// "UIMotionWarpingOffsetController".
class anmMotionWarpingOffsetControllerNode : public anmPostProcessControllerNode {
public:
    static constexpr uint32_t kBlock = StringHash32NoCase("MotionWarpingOffsetControllerNodeData");
    static constexpr uint32_t kStateBytes = 512;
    /// Players searched for breadth first: nodes past this many pending are not queued.
    static constexpr int32_t kSearchQueue = 64;

    anmMotionWarpingOffsetControllerNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                         const anmAnimGroup* group);
    ~anmMotionWarpingOffsetControllerNode() override;
    void PostProcess(anmPose* pose) override;

    /// The data block and a state block fit for the state (512 bytes, 16-byte aligned).
    bool Bound() const { return data_ != nullptr && state_ != nullptr; }
    anmOffsetWarpState* GetState() { return state_; }
    /// "MotionWarpingOffsetControllerNodeData", or null.
    const uint8_t* GetNodeData() const { return data_; }
    uint64_t RotationDriver() const;
    uint64_t TranslationDriver() const;
    uint8_t DataFlags() const;

    // The steps of an evaluation; the numbers are the offset warp solver's. The player is the
    // state's (FindFullWeightPlayer's at this evaluation), the skeleton the data animator's.

    /// Both drivers read (a failed read leaves its value empty, kind 0); true when either was.
    bool ReadWarpDrivers(uint64_t rotationHash, uint64_t translationHash, goDriverInput* rotation,
                         goDriverInput* translation) const;
    /// This evaluation's targets, raising the yaw and position flags; false when no driver could
    /// be read (nothing changes).
    bool ReadOffsetTargets(uint64_t rotationHash, uint64_t translationHash, float* yaw, Vec4* position);
    /// The player's "warp joint delta" tags move the target position along up, side and facing.
    void ApplyWarpJointDelta(Vec4* position, Vec4 facing) const;
    /// Player, targets, activation and target computation for this evaluation.
    void UpdateOffsetWarp(anmPose* pose);
    /// The root track of the player's clip, once; false while there is none (tried again when
    /// the zone had no room, given up, activated, when the clip cannot be sampled).
    bool SampleRootTrack(anmPose* pose);
    /// D, the window, the classification, the totals and the first A; then activated.
    void ActivateOffsetWarp(anmPose* pose);
    /// The window and the jump times from the player's entry's tags.
    void ReadOffsetWindow();
    void ClassifyRootTrack();
    /// Clears "targets computed" when the yaw target moved before the window.
    void CheckTargetChange(Vec4 position, float yaw);
    void ComputeOffsetTargets(Vec4 position, float yaw);
    /// The player's rate around a tagged jump.
    void ControlPlayerRate();
    /// The soldier warp flag on as the window starts, off as it ends.
    void UpdateSoldierWarpFlag();
    void SetSoldierWarpFlag(const anmSkeleton* skeleton, bool on) const;
    /// The first node of kind 4 with a weight above 0.999, breadth first from this node.
    anmPlayer* FindFullWeightPlayer();
    static float WrapAngle(float x) { return anmWarp_WrapAngle(x); }

private:
    float SecondsPerFrame(const anmPlayer* player) const;
    anmOffsetWarpSolver Solver() const;
    const anmSkeleton* AnimatorSkeleton() const;

    const uint8_t* data_ = nullptr;
    anmOffsetWarpState* state_ = nullptr;
};
