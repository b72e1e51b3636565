// Play lists and the base of every blend node: a kind-3 node bound to one node definition (an
// animation group record), with a working block from the context's block pools and its
// children (players and further play lists). The matrix array's play lists add the phase they
// impose on their children; the post-process controllers and the sync-driven blend nodes build
// on those. Blend nodes find their data block through the definition's directory range and read
// drivers through the game object's controller. A client's tree is touched only by its tick.
//
//   const void* data = list->FindNodeData(StringHash32NoCase("SteeringControllerNodeData"));
//   list->BindDriver(&binding, driverHash);                 // once, by the node's factory
//   goDriverInput value;
//   if (list->ReadDriver(binding, driverHash, &value)) ...  // each Update
#pragma once

#include "anim/tree/anm_node.h"

#include <cstdint>

struct anmAnimGroup;
struct anmNamedDriver;
struct goDriverInput;
class anmDataAnimator;

// State block sizes of the node classes.
constexpr uint32_t kAnmStateBlockBytes = 128;
constexpr uint32_t kAnmDrivenStateBlockBytes = 512;
constexpr uint32_t kAnmWarpStateBlockBytes = 8192;

/// The entry flag that marks nodes the post-process walk visits.
constexpr uint32_t kAnmNodePostProcess = 0x40000;
/// A driver value taken from a named driver record.
constexpr uint32_t kAnmDriverValueNamed = 2;

/// A driver a node reads, as its factory bound it (kept in the node's state block).
struct anmDriverBinding {
    anmNamedDriver* record; // null for a built-in driver, or when no record could be had
    uint8_t named;          // 1 a client's named driver, 0 a built-in driver
};

class anmPlayList : public anmNode {
public:
    /// Kind 3 with `nodeFlags`; the state block comes from the client context's block pools
    /// (null when they are exhausted; the caller then gives the node back).
    anmPlayList(uint32_t nodeFlags, anmDataAnimator* animator,
                uint32_t stateBlockBytes = kAnmStateBlockBytes);
    /// Releases every child, then returns the state block.
    ~anmPlayList() override;

    /// The entry's name, "<null fs>" without one.
    const char* GetName() const override;
    /// A player is destroyed into its pool; anything else goes to the data animator.
    void ReleaseChild(anmNode* child) override;
    /// Timed countdown by the client's frame step, the state hash, then the children: play lists
    /// always advance, other finished children are released. True when anything changed.
    bool Advance(float dt, uint32_t advanceFlags) override;
    bool FindByOwner(uint64_t owner) override;
    /// Swaps a reloaded entry for its replacement in `set`; without one the set's first group
    /// is bound and the node's own result is false. Children are always rebound.
    bool Rebind(anmAnimSet* set, uint64_t owner) override;

    const anmAnimGroup* GetEntry() const { return entry; }
    /// Binds the entry and registers its owner with the client's context.
    void SetEntry(const anmAnimGroup* group);
    /// Same group index, or both without a group.
    bool PlaysGroup(const anmAnimGroup* other) const;
    bool SameEntry(const anmPlayList* other) const { return PlaysGroup(other->entry); }
    /// The group's node made by the data animator under this list: layered groups last, the
    /// others by `position`. Null when no node could be made.
    anmNode* AddChildForEntry(const anmAnimGroup* group, int32_t position);
    /// Spreads `time` (a fraction of each clip) over the player children by `position` 0..1.
    void SpreadPlayers(float time, float position);

    /// The entry's data block of that 32-bit upper-case name hash; null when it lacks it.
    const void* FindNodeData(uint32_t blockHash) const;
    /// A factory's binding of a driver hash: built-in by the table, else the client's named
    /// driver record (held until ReleaseDriver).
    void BindDriver(anmDriverBinding* binding, uint64_t hash) const;
    /// The driver's current value through the game object's controller (the parent object's
    /// when the client's flag 0x200 is set). False, with a zero value, when it cannot be read.
    bool ReadDriver(const anmDriverBinding& binding, uint64_t hash, goDriverInput* value) const;
    /// Ends the hold a named binding took.
    void ReleaseDriver(anmDriverBinding* binding, uint64_t hash) const;

    const anmAnimGroup* entry = nullptr;
    anmDataAnimator* dataAnimator;
    void* stateBlock = nullptr;
    uint32_t stateBlockSize;
};

/// The play lists of a matrix array, and the base of its blend nodes: the phase is the
/// normalised play position a blend node hands its children.
class anmMatrixArrayPlayList : public anmPlayList {
public:
    anmMatrixArrayPlayList(uint32_t nodeFlags, anmDataAnimator* animator,
                           uint32_t stateBlockBytes = kAnmStateBlockBytes)
        : anmPlayList(nodeFlags, animator, stateBlockBytes) {}
    ~anmMatrixArrayPlayList() override = default;
    /// End callbacks stop here unless a blend node hands them on.
    void SetEndCallback(anmPlayerEndCallback* callback) override { (void)callback; }

    float phase = 0.0f;
};

/// Base of the nodes that change the already evaluated pose.
class anmPostProcessControllerNode : public anmMatrixArrayPlayList {
public:
    using anmMatrixArrayPlayList::anmMatrixArrayPlayList;
    ~anmPostProcessControllerNode() override = default;
    /// False while the node or an ancestor below the root is finished or timed; else weight 1.
    bool Update() override;
    void PostProcess(anmPose* pose) override { (void)pose; }
    /// The children propagate their own rates; this node's is not handed down.
    bool PropagateRate() override;
};

/// The synchronisation tables at the start of a sync-driven node's state block.
struct anmDrivenSyncTables {
    static constexpr int32_t kChildren = 48;
    float segmentStart[kChildren];
    float segmentProgress[kChildren];
    uint8_t segmentIndex[kChildren]; // 255: none
    uint8_t resyncCounter;           // 128 and more: resynchronise the children
};
static_assert(sizeof(anmDrivenSyncTables) <= kAnmDrivenStateBlockBytes);

/// Base of the nodes whose children follow their clips' sync markers (at most 48 children).
class anmBaseDrivenBlendNode : public anmMatrixArrayPlayList {
public:
    anmBaseDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator);
    ~anmBaseDrivenBlendNode() override = default;
    /// The tables, or null without a state block.
    anmDrivenSyncTables* SyncTables() { return static_cast<anmDrivenSyncTables*>(stateBlock); }
};
