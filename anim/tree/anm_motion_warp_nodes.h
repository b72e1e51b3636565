// The motion-warping offset controller: bends the root motion of the clip playing below it so
// the character ends a tagged window at a target position and facing a target yaw, both read
// from two drivers its data block names. The clip's zero joint is sampled once, at the first
// target, into a root track from the "CorvelAnimWorkBuffer" heap; the offset warp solver
// (anim/tree/anm_offset_warp.h) then writes the warped delta into the pose's zero joint on every
// evaluation, sets the player's rate around a tagged jump, and raises the soldier's warp flag
// while the window runs. PostProcess runs in the client's pose application (game thread).
#pragma once

#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_offset_warp.h"
#include "anim/tree/anm_play_list.h"
#include "core/text/string_hash.h"

#include <cstdint>

class anmPlayer;
struct anmSkeleton;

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
    uint64_t RotationDriver() const;
    uint64_t TranslationDriver() const;
    uint8_t DataFlags() const;

    /// The first node of kind 4 with a weight above 0.999, breadth first from this node.
    anmPlayer* FindFullWeightPlayer();
    /// Player, targets, activation and target computation for this evaluation.
    void UpdateOffsetWarp(anmPose* pose);

private:
    bool ReadWarpDrivers(goDriverInput* rotation, goDriverInput* translation, bool* rotationRead) const;
    bool ActivateOffsetWarp(anmPlayer* player);
    float SecondsPerFrame(const anmPlayer* player) const;
    void SetSoldierWarpFlag(const anmSkeleton* skeleton, bool on) const;
    const anmSkeleton* AnimatorSkeleton() const;

    const uint8_t* data_ = nullptr;
    anmOffsetWarpState* state_ = nullptr;
};
