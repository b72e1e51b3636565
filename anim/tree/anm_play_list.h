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
class anmPlayer;
class goGameObjectController;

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
    /// The controller drivers are read through: the game object's, or its parent object's when
    /// the client's flag 0x200 is set; null without one.
    goGameObjectController* DriverController() const;
    /// The first word of the entry's "Version" block; 0 without one.
    uint32_t GetNodeDataVersion() const;

    /// The four inputs of a speed-scaling node (the driver's value, or the one latched first,
    /// then maximum, minimum and reference speed); false for every other node. The
    /// synchronising blend nodes below ask their nearest one.
    virtual bool ReadSpeedScalingInputs(float* desired, float* maximum, float* minimum, float* reference) {
        (void)desired, (void)maximum, (void)minimum, (void)reference;
        return false;
    }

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

/// The mark a synchronising node leaves on every node it collected (their own sync is skipped).
constexpr uint32_t kAnmNodeSyncedByParent = 0x800;

/// Base of the nodes whose children are kept in step, by cycle length or by their clips' phase
/// markers (at most 48 players take part). The subclasses call the synchronisation from their
/// PropagateRate; both apply the factor of the nearest enclosing speed-scaling node.
class anmBaseDrivenBlendNode : public anmMatrixArrayPlayList {
public:
    static constexpr int32_t kSyncedPlayers = anmDrivenSyncTables::kChildren;
    /// Where the subclasses' own state starts in the block, after the tables.
    static constexpr uint32_t kOwnStateOffset = (sizeof(anmDrivenSyncTables) + 7) & ~7u;

    anmBaseDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator);
    ~anmBaseDrivenBlendNode() override = default;
    /// The tables, or null without a state block.
    anmDrivenSyncTables* SyncTables() { return static_cast<anmDrivenSyncTables*>(stateBlock); }

    /// Every child's rate scaled so that all finish a cycle together (their weighted mean cycle
    /// length), times the speed-scaling factor; children without a cycle keep the node's rate.
    /// Each child then propagates.
    void SyncRatesByCycle();
    /// Every player below moved to the dominant player's phase inside the same marker segment
    /// (unless all are in step already), rates scaled by segment length and the speed-scaling
    /// factor. Players past the 48th are left as they are (logged once per node data).
    void SyncRatesByMarkers();
    /// Moves every collected player to `phase` of its own segment `segment`.
    void SetAllPhases(float phase, uint8_t segment);

    /// The players below (depth first, anim-driven and amplitude-frequency lists not entered),
    /// each marked kAnmNodeSyncedByParent; at most 48.
    struct PhasePlayers {
        anmPlayer* player[kSyncedPlayers];
        float weight[kSyncedPlayers]; // carried down through the play lists
        float speed[kSyncedPlayers];  // natural speed
        float segmentLength[kSyncedPlayers];
        int32_t count = 0;
        int32_t dominant = -1; // greatest weight, the first of equals
        bool overflow = false;
    };
    void CollectPhasePlayers(PhasePlayers* out);
    /// Updates player n's segment, its start and phase from its time; returns the segment length.
    float TrackPhase(anmPlayer* player, int32_t n);
    /// Moves the players to the dominant one's phase unless they are in step already (or the
    /// counter asks for it); true when they were moved.
    bool SyncToDominantPhase(PhasePlayers* players);
    /// The factor of the nearest enclosing speed-scaling node: clamp(desired, minimum, maximum)
    /// ÷ (reference, or `naturalSpeed` when the reference is not positive); 1 without one, or
    /// when the natural speed it needs is at most 0.0001.
    float ReadSpeedScaling(float naturalSpeed);
};

/// The time where segment `segment` of a player's phase markers starts, and its length (the
/// clip's length ends the last segment; without markers one segment covers the clip).
float anmPhaseMarkers_SegmentStart(const anmPlayer* player, uint32_t segment);
float anmPhaseMarkers_SegmentEnd(const anmPlayer* player, uint32_t segment);
/// The segment a time lies in: the number of markers at or before it.
uint32_t anmPhaseMarkers_SegmentAt(const anmPlayer* player, float time);
