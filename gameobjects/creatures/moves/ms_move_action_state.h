// The per-instance state of a running move's timed actions: three 256-bit sets indexed by the
// action's depth-first position (fired, passed-once, tried-once), the open containers, the script
// nodes the actions started, and what the current pass produced for hit resolution, the camera
// and the animation layers. The combat code's move-action pass keeps it (gameplay/combat_moves).
// Main thread.
#pragma once

#include <cstdint>

namespace dc {
struct tActionBase;
struct tActionBlock;
struct tActionContainer;
} // namespace dc

namespace ms {

constexpr int32_t kMaxMoveActions = 256;
constexpr int32_t kMaxActionContainerDepth = 16;
constexpr int32_t kMaxActionScriptNodes = 16;
constexpr int32_t kMaxPassBlocks = 16;

// Bits of the pass's state flags.
constexpr uint32_t kActionStateBranchPending = 0x4;
constexpr uint32_t kActionStateStopRequested = 0x8;
constexpr uint32_t kActionStateEndAnnounced = 0x40;
constexpr uint32_t kActionStateBlockBroken = 0x100;
// Bit of the second flag word: the synch partner is flagged.
constexpr uint32_t kActionStatePartnerFlagged = 0x4;

struct ActionBits {
    uint64_t words[kMaxMoveActions / 64] = {};
    bool Test(int32_t i) const { return (words[i >> 6] >> (i & 63) & 1u) != 0; }
    void Set(int32_t i) { words[i >> 6] |= uint64_t(1) << (i & 63); }
    void Clear(int32_t i) { words[i >> 6] &= ~(uint64_t(1) << (i & 63)); }
};

/// A script node an action started: the node's handle (the starter's own) and the action.
struct ActionScriptNode {
    uint64_t node = 0;
    const dc::tActionBase* action = nullptr;
    const dc::tActionContainer* scope = nullptr;
};

struct MoveActionState {
    // First: the running move's step reads and writes it every frame beside the instance's
    // clock, so it shares a cache line with the fields the step and the snapshot read.
    uint32_t stateFlags = 0;
    ActionBits fired;
    ActionBits passedOnce;
    ActionBits triedOnce;
    const dc::tActionContainer* containers[kMaxActionContainerDepth] = {};
    int32_t containerDepth = 0;
    ActionScriptNode nodes[kMaxActionScriptNodes] = {};
    int32_t nodeCount = 0;

    // The outputs of the current pass (stateFlags above).
    uint32_t secondFlags = 0;
    uint32_t setFlags = 0;
    uint32_t synchFlags = 0;
    uint64_t masterSynchJoint = 0;
    uint64_t slaveSynchJoint = 0;
    uint64_t slaveMoveName = 0;
    uint64_t context = 0;
    uint64_t previousContext = 0;
    int32_t partMask = -1;
    uint64_t noBlockHitFlags = 0;
    float hitPause = 0.0f;
    float blockPause = 0.0f;
    int32_t layerMask = -2;
    int16_t exposedSideJoint = -1;
    uint32_t cameraFlags = 0;
    uint8_t inhibitDecisionTree = 0;
    const dc::tActionBlock* blocks[kMaxPassBlocks] = {};
    int32_t blockCount = 0;

    // Progress at the previous step; the frame's increments queued so far.
    float previousProgress = 0.0f;
    uint32_t incrementFrame = 0;
    int32_t incrementsThisFrame = 0;
    uint8_t overflowLogged = 0;
    uint8_t depthLogged = 0;
};

} // namespace ms
