// The small parts of a creature's move system that the game-object core owns: the frame of
// ms::MoveSystem and ms::MoveSystemMutable with their destruction, the pooled running-move
// record and its release, shared counted records, lookups of move and branch records, frame
// stamps, the looping timer and the clip helpers of the procedural creature animation client.
// Playing moves is the movement code's. The intrusive lists are pooled pointer lists (nodes of
// the global list-node pool). Main thread.
//
//   auto* system = new (creatureContext) ms::MoveSystemMutable(soldier);   // null: no pool
//   ms::MoveSystem_Destroy(system, kGoDestroyFree);
#pragma once

#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_action_state.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_ptr_list.h"

#include <cstdint>
#include <memory>

class goSoldier;
struct goCountedRef;
struct MoveSetTables;
class goCreatureController;
class goCreature;
class wadContext;
struct MemPool;
namespace dc {
struct tActionBlock;
struct tBranch;
struct tMove;
} // namespace dc

namespace ms {

constexpr int32_t kMoveRequestCount = 4;

constexpr uint8_t kReleasedMoveFill = 0xAB;
constexpr int32_t kMoveRequestPayloadBytes = 424; // a running move's branch copy
constexpr uint64_t kDebugMarkerPattern = 0xf0e1d2c3b4a59687ull;
// Schema type ids the package records of moves and branches carry.
constexpr int32_t kAssetKindMove = 970;
constexpr int32_t kAssetKindBranch = 972;
// Bits of the move system's state flags.
constexpr uint32_t kMoveSystemInheritTeam = 0x10;
constexpr uint32_t kMoveSystemKillPlayerGroup = 0x800;

/// Largest tBranch record of any type (kTOptional): the branch area of a queued request and a
/// running move's copy of the branch that started it.
constexpr int32_t kBranchAreaBytes = 424;
constexpr int32_t kMaxRunningMoves = 8;
constexpr int32_t kMaxActiveActions = 16;
constexpr int32_t kMaxHitImmunity = 8;
constexpr int32_t kMaxAttackSources = 8;
/// The targets a running move keeps.
constexpr int32_t kMoveInstanceTargets = 8;
// More bits of the move system's state flags.
constexpr uint32_t kMoveSystemBreakSyncAlways = kMoveSystemKillPlayerGroup;
constexpr uint32_t kMoveSystemAimWhileNavigating = 0x4;
constexpr uint32_t kMoveSystemFrozen = 0x10000;
constexpr uint32_t kMoveSystemStopAllPending = 0x20000;
// Queue sources.
constexpr uint32_t kMoveSourceController = 6;
constexpr uint32_t kMoveSourceIdle = 13;

/// One entry of the move system's queue: a copy of a branch record of any type (its type's
/// size, the rest 0xAB) and how to play it.
struct QueuedMoveRequest {
    QueuedMoveRequest();
    uint32_t source = 0;
    alignas(8) uint8_t branch[kBranchAreaBytes];
    float startPos = -1.0f; // negative: the branch's own
    float distance = 0.0f;
    float feather = 0.0f;
    uint8_t fromCaller = 0;
    uint8_t stopExisting = 0;            // after playing, stop the running move of the branch's move
    const dc::tBranch* origin = nullptr; // the record the copy was made from, when it is known
};
/// Two words that mark a record as released, so that a late use shows.
struct DebugMarker {
    uint64_t words[2];
};
void DebugMarker_Fill(DebugMarker* marker);

/// A record several running moves share: back to its pool when the last count goes.
struct SharedMoveRecord {
    int32_t refCount = 0;
    MemPool* pool = nullptr;
};
void SharedMoveRecord_Release(SharedMoveRecord* record);

class MoveSystem;
namespace move {
class tMove;
}
/// The events hit resolution stamps on a running move, which its actions' conditions read.
enum MoveEvent : int32_t {
    kMoveEventHitLanded,
    kMoveEventHitFlagged,
    kMoveEventEnemyDied,
    kMoveEventBlocked,
    kMoveEventStun,
    kMoveEventHealthReaction,
    kMoveEventHitHero,
    kMoveEventCount
};
/// The running move (the pooled running-move record below).
using MoveInstance = move::tMove;

/// The snapshot of one running move, rebuilt by MoveSystem::GatherActiveMoves.
struct ActiveMoveInfo {
    const void* actions[kMaxActiveActions];
    int32_t actionCount;
    float time; // duration minus time when the move runs reversed
    float progress;
    float previousProgress;
    float nextProgress;
    float duration;
    float rate;
    uint32_t instanceState;
    uint8_t frameBits; // bits 0/1: first stamp last/this frame; bits 2/3: the second stamp
    uint64_t firedBranches[4];
    const dc::tMove* move;
    const dc::tBranch* startBranch;
    uint64_t moveName;
    uint64_t overrides[4];
    uint32_t requestId;
    uint32_t statusWords[2];
    uint64_t statusWide;
    uint32_t targetFlags; // bits 0/1 aim at the first lock-on; 0x4000 ignore the lock-on list
    uint32_t moveFlags;
    int16_t stanceId;
    uint32_t statusWord;
    uint8_t flags; // kSnapshot*
};
constexpr uint8_t kSnapshotNavigation = 0x1;
constexpr uint8_t kSnapshotJoystickOpen = 0x2;
constexpr uint8_t kSnapshotPrimary = 0x4;

struct ActiveMoveList {
    ActiveMoveInfo* items[kMaxRunningMoves];
    int32_t count;
    uint32_t stanceFlags;
};

/// The combat target and aim damping of a move system.
struct MoveTarget {
    MoveSystem* owner = nullptr;
    float currentDamping = 0.0f;
    float requestedDamping = 0.0f;
    uint64_t handle = 0; // typed handle of a creature or game object
    int32_t parameter = 0;
    uint64_t secondaryHandle = 0;
    int32_t secondaryParameter = 0;
    uint8_t snap = 0; // the next damping step jumps to the requested value
    // The weight it gives to requested entries and a script's override of it.
    float weight = 0.0f;
    float weightGoal = 0.0f;
    int32_t overrideMode = 0; // 0 none, 1 one entry, 2 every entry
    int32_t overrideIndex = -1;
    float overrideValue = 0.0f;

    /// Refuses while a running move locks its target (snapshot target flag 0x8000); the running
    /// moves are told through their target words when it changed. True when it was set.
    bool Set(uint64_t target, int32_t targetParameter);

    // Weights (gameobjects/creatures/ai/ai_helpers.cpp).
    void ClearOverride() {
        overrideMode = 0;
        overrideIndex = -1;
        overrideValue = 0.0f;
    }
    void SetOverride(int32_t index, float value) {
        overrideMode = 1;
        overrideIndex = index;
        overrideValue = value;
    }
    void SetOverrideAll() {
        overrideMode = 2;
        overrideValue = 0.0f;
    }
    /// The weight moves toward the previous goal by the rate (at once after a snap), then the
    /// goal is the new one.
    void SetWeightGoal(float goal, float rate);
    /// What the target gives to entry `index` asked for by the controller: 0 refuses (a move
    /// flag 0x800 accepts only hostile askers unless the asker's flag 0x100 takes friends); the
    /// override where one applies; else, for an index other than -1, the weight of that index in
    /// aim-point set 0 (its first past the end) when the set has weights; else 0.5.
    float GetEntryWeight(int32_t index, goCreatureController* asking) const;
};

struct HitImmunity {
    uint64_t attacker;
    float seconds;
};
struct AttackSource {
    int32_t id;
    const void* record;
};

constexpr int32_t kMaxRememberedAttacks = 8;
constexpr int32_t kMaxHitListeners = 8;
/// The counters of a hit listener, in this order.
enum HitListenerCounter : int32_t {
    kHitCountKills,
    kHitCountLanded,
    kHitCountBlocked,
    kHitCountStuns,
    kHitCountFailedBlocks,
    kHitCountThresholds,
    kHitCounterCount
};
/// A listener of the hits a move system's creature lands: six 8-bit counters, each with the frame
/// it was last raised in, and the countsAsHit byte of the last landed hit.
struct HitListener {
    uint8_t counts[kHitCounterCount] = {};
    uint32_t stamps[kHitCounterCount] = {};
    uint8_t countsAsHit = 0;
};

/// A creature's move system. The frame (construction, destruction, the lists) is the game-object
/// core's; playing, stopping, the snapshot, the per-frame step, the target and the queries are
/// the movement code's (gameplay/movement), which defines those members.
class MoveSystem {
public:
    explicit MoveSystem(goSoldier* creature);
    /// Every pending event's node back to the pool, the move-instance and active script-node
    /// lists emptied, the four requests destroyed.
    virtual ~MoveSystem();
    MoveSystem(const MoveSystem&) = delete;
    MoveSystem& operator=(const MoveSystem&) = delete;

    // The movement code's (gameplay/movement/ms_move_play.cpp, ms_move_update.cpp,
    // ms_move_queries.cpp).
    void Reset();
    void Update();
    bool PlayMove(bool fromCaller, MoveInstance* current, const dc::tBranch* branch, float startPos,
                  float distance, float feather, bool forceEnd);
    /// False (nothing queued) when four wait or the branch's type has no record size.
    [[nodiscard]] bool QueueRequest(const QueuedMoveRequest& request);
    void ProcessRequests();
    void StopMove(MoveInstance* instance, int32_t reason);
    void StopPrimaryMove(MoveInstance* instance);
    void StopAllMoves();
    /// Stops the first running move of that move name; false when none runs.
    bool StopMoveByName(uint64_t moveName);
    int32_t GatherActiveMoves();
    void Freeze() { stateFlags |= kMoveSystemFrozen; }
    void Unfreeze() { stateFlags &= ~kMoveSystemFrozen; }
    bool IsFrozen() const { return (stateFlags & kMoveSystemFrozen) != 0; }
    void SetPendingFlag() { pendingFlag = 1; }
    void SetPrimaryMove(MoveInstance* instance);
    MoveInstance* GetPrimaryMove() const { return primaryMove; }
    MoveInstance* GetPreviousPrimaryMove() const { return previousPrimaryMove; }
    void SetStance(const void* newStance);
    void SetPendingIdleBranch(const dc::tBranch* branch);
    [[nodiscard]] bool AddHitImmunity(uint64_t attacker, float seconds);
    bool HasHitImmunity(uint64_t attacker) const;
    int32_t RegisterAttackSource(const void* record);
    const void* FindAttackSource(int32_t id) const;
    const void* GetAttackSource(int32_t index) const;
    void UnregisterAttackSource(int32_t id);
    const dc::tMove* FindMoveByName(uint64_t moveName) const;
    void ScaleMoveSpeeds(float factor);
    void RefreshMoveClips();
    bool ComputeAimDirection(float out[4]);
    void FaceTarget(bool now);
    goCreature* GetTargetCreature() const;
    uint32_t GetTags() const;
    uint64_t GetContext(uint64_t override) const;
    /// 0 when the parts hold every bit of the creature's part filter (partMask, when not 0) or
    /// of the mask a running move's actions set this frame; else the parts.
    uint32_t FilterHitParts(uint32_t parts) const;
    /// The part flags the move set's first sphere of the id lists (3 for an unlisted id), bits 4
    /// and 8 swapped when mirrored, through FilterHitParts.
    uint32_t GetCollisionSphereFlags(uint64_t id, bool mirrored) const;
    bool CanSelectMove(uint32_t a, uint32_t b, uint32_t c, uint32_t blockBits) const;
    /// 0 when `skip`, else the damage scale of the owner's controller (1 without one).
    float GetDamageScale(bool skip) const;

    // Queries on the snapshot (scans of at most eight records).
    const dc::tMove* GetActiveMoveData() const;
    // Inline: the move system's frame asks it for every creature.
    const ActiveMoveInfo* GetPrimarySnapshot() const {
        for (int32_t i = 0; i < activeList.count; ++i)
            if ((activeList.items[i]->flags & kSnapshotPrimary) != 0) return activeList.items[i];
        return nullptr;
    }
    const dc::tBranch* GetPrimaryStartBranch() const;
    /// The primary snapshot's time, progress, previous and next progress; false without one.
    bool GetActiveMovePlayback(float out[4]) const;
    bool HasRunningMoves() const { return activeList.count > 0; }
    bool HasPrimaryMove() const { return GetPrimarySnapshot() != nullptr; }
    bool HasNonPrimaryMove() const;
    bool HasQueuedRequests() const { return queueCount > 0; }
    int32_t GetRunningMoveCount() const { return activeList.count; }
    bool IsActiveMoveFinished() const;
    bool ActiveMoveHasFlag1() const;
    bool IsInCombatMove() const;
    bool IsCheckpointMove() const;
    bool PrimaryHoldsUntilComplete() const;
    bool PrimaryAllowsOffscreen() const;
    bool PrimaryMayCancelOffscreen() const;
    bool PrimaryStartedInAir() const;
    bool PrimaryStartedBySynchTarget() const;
    bool AnyNavigationMove() const;
    bool AllNavigationMoves() const;
    bool AllNavigationOrUseWorld() const;
    bool IsIdleOrNavigating() const;
    bool NavigateJoystickOpen() const;
    bool AnyMoveOutsideNavigation() const;
    bool IsPlayingMove(uint64_t moveName) const;
    const ActiveMoveInfo* FindSnapshotByRequestId(uint32_t id) const;
    MoveInstance* FindInstanceByRequestId(uint32_t id) const;
    MoveInstance* FindInstanceByMoveName(uint64_t moveName) const;
    uint32_t GetMoveFlags(uint32_t mask) const;
    uint32_t GetAllMoveFlags() const { return GetMoveFlags(0xFFFFFFFFu); }
    uint32_t AndMoveDataFlags() const;
    uint32_t OrMoveDataFlags() const;
    uint32_t OrTargetFlags() const;
    bool AnyTargetFlags(uint32_t mask) const;
    uint32_t OrStatusBits(uint32_t mask) const;
    void ClearTargetFlagBit1();
    uint64_t GetObjectOverride(int32_t which) const;
    uint64_t GetThirdOverride() const { return GetObjectOverride(2); }
    int32_t GetStanceId() const;
    /// Some running move has a collision window (On..Off) that covers its progress.
    bool HasActiveCollision() const;
    /// The world position of collision sphere `id`: a sphere override of a running move's
    /// collision whose window covers its progress, else the move set's sphere of that id; the
    /// entry's three offsets taken in its joint's frame (the owner's transform when the joint is
    /// not found). False when neither lists the id.
    bool FindCollisionPoint(int32_t id, float out[3]) const;

    goSoldier* owner;
    // A hit's snapshot refresh reads the count, the running list's head and the stance: one line.
    ActiveMoveList activeList = {};
    /// The running moves (MoveInstance), in start order (so in serial order: a move joins at the
    /// end with the next serial).
    PtrList moveInstances;
    const void* stance = nullptr; // dc::tCombatStance
    // The hit pipeline's attack-id memory and hit state (gameobjects/creatures/hits), beside the
    // snapshot a hit refreshes.
    uint64_t rememberedAttackIds[kMaxRememberedAttacks] = {};
    float rememberedAttackStrengths[kMaxRememberedAttacks] = {};
    int32_t rememberedAttackCount = 0;
    uint32_t hitStateFlags = 0; // kHitState*
    float totalDamageTaken = 0.0f;
    ActiveMoveInfo snapshots[kMaxRunningMoves] = {};
    QueuedMoveRequest queue[kMoveRequestCount];
    int32_t queueCount = 0;
    tStunMeter stunMeter;
    PtrList pendingEvents;
    /// Counts the joins to and departures from moveInstances: a walk that runs code able to
    /// play or stop moves sees whether the list it walks changed.
    uint32_t runningListChanges = 0;
    /// Every move-bound script node of the creature, in attach order (the nodes are the script
    /// server's; a reset and the destruction free the entries).
    PtrList activeScriptNodes;
    uint32_t stateFlags = 0;
    const void* moveSet = nullptr;  // the creature's dc::tCombat, bound at reset
    const void* moveData = nullptr; // the creature's dc::tCreature (move table), bound at reset
    /// The stance's aim-point sets and directional tables, converted when it is taken.
    std::shared_ptr<const MoveSetTables> setTables;
    float timeSinceLastPlay = 0.0f;
    MoveTarget target;
    HitImmunity hitImmunity[kMaxHitImmunity] = {};
    int32_t hitImmunityCount = 0;
    uint32_t partMask = 0;
    uint32_t tagsOverride = 0;
    MoveInstance* primaryMove = nullptr;
    MoveInstance* previousPrimaryMove = nullptr;
    /// The move a play is starting while it stops the running ones (their feather-out reads it).
    const dc::tMove* nextMove = nullptr;
    const dc::tBranch* pendingIdleBranch = nullptr;
    uint64_t pendingIdleGroup = 0;
    float pendingIdleWeight = 0.0f;
    int32_t pendingIdleCount = 0;
    AttackSource attackSources[kMaxAttackSources] = {};
    int32_t attackSourceCount = 0;
    uint64_t cachedMoveName = 0;
    float cachedMovePosition = 0.0f;
    uint8_t pendingFlag = 0;
    uint8_t processingRequests = 0; // requests queued while the queue plays wait for the next call

    // The rest of the hit pipeline's per-creature state.
    HitListener* hitListeners[kMaxHitListeners] = {};
    int32_t hitListenerCount = 0;
    uint64_t lastStruckHandle = 0; // the controller handle of the creature this one last struck
    /// The creature's own hit modifiers (its shields carry their own blocks).
    HitModifierBlock hitModifiers{};
    /// The block the last blocked hit chose from the move lists (its response); null: none.
    const dc::tActionBlock* blockOption = nullptr;
    /// The value an armed health threshold stored.
    float healthThresholdValue = 0.0f;
    uint8_t healthThresholdArmed = 0;
    /// The stealth word a stealth pickup sets (2 hidden, 0 none) and its two companions.
    int32_t stealthState = 0;
    int32_t stealthCompanions[2] = {-1, 0};
};

class MoveSystemMutable final : public MoveSystem, public goPooledClass<MoveSystemMutable> {
public:
    using goPooledClass<MoveSystemMutable>::operator new;
    using goPooledClass<MoveSystemMutable>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    explicit MoveSystemMutable(goSoldier* creature) : MoveSystem(creature) {}
    /// Its own clean-up, then as MoveSystem; the block goes back to the pool of its heap.
    ~MoveSystemMutable() override;

    static inline NamedPoolType* s_kind = nullptr;
};

/// The deleting form: a MoveSystem frees through the engine heap, a MoveSystemMutable into its
/// class pool; bit 2 destroys in place.
void MoveSystem_Destroy(MoveSystem* system, uint32_t flags);
/// The reset's share of the lists the move system keeps for others: the active script-node
/// entries freed (the nodes are not touched).
void MoveSystem_ClearScriptNodes(MoveSystem* system);

/// A short list of pointers with its count after the entries.
struct PointerList {
    static constexpr int32_t kCapacity = 12;
    const void* entries[kCapacity];
    int32_t count;
};
/// The position of `p` among the list's entries, -1 when absent (a count past the capacity is
/// read as the capacity).
int32_t IndexOfPointer(const PointerList* list, const void* p);

namespace move {

/// A running move (ms::MoveInstance): its two lists, the shared record, the copy of the branch
/// it was started with and its clock.
class tMove : public goPooledClass<tMove> {
public:
    using goPooledClass<tMove>::operator new;
    using goPooledClass<tMove>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    tMove();
    virtual ~tMove() = default;
    tMove(const tMove&) = delete;
    tMove& operator=(const tMove&) = delete;

    /// The copy of the branch that started it (its first bytes are a dc::tBranch).
    const dc::tBranch* StartBranch() const { return reinterpret_cast<const dc::tBranch*>(request); }

    static inline NamedPoolType* s_kind = nullptr;
    PtrList events;
    PtrList children;
    SharedMoveRecord* shared = nullptr;
    wadContext* context = nullptr; // where it was made
    alignas(8) uint8_t request[kMoveRequestPayloadBytes] = {};

    // The running state (the movement code's MoveInstance_* operations keep it).
    MoveSystem* system = nullptr;
    const dc::tMove* move = nullptr;
    const dc::tBranch* origin = nullptr; // the branch record it was played from
    float time = 0.0f;
    float duration = 0.0f;
    float inverseDuration = 0.0f; // 1 / duration, 0 when the duration is not positive
    // The player the move's animation started (a count held), whose clock times the move while
    // it lives; null when none started. Dropped at the end and when the block is released.
    goCountedRef* player = nullptr;
    float rate = 1.0f; // the clip's playback speed
    float progress = 0.0f;
    float previousProgress = 0.0f;
    float feather = -1.0f;
    float distance = 0.0f;
    int32_t pin = -1;
    uint32_t serial = 0;
    uint32_t flags = 0; // kMoveInstance*
    uint32_t state = 0;
    uint8_t alive = 0;
    uint8_t looping = 0;
    uint8_t reversed = 0;
    uint8_t replace = 0;
    const dc::tBranch* pendingBranch = nullptr;
    uint64_t pendingGroup = 0;
    float pendingProgress = 0.0f;
    int32_t pendingMode = 0;
    int32_t pendingPriority = 0; // the candidate priority the pending branch won with
    uint32_t frameStamps[2] = {};
    uint64_t firedBranches[4] = {};
    const void* actions[kMaxActiveActions] = {};
    int32_t actionCount = 0;
    uint64_t overrides[4] = {};
    uint32_t statusWords[2] = {};
    uint64_t statusWide = 0;
    uint32_t targetFlags = 0;
    uint32_t moveFlags = 0;
    int16_t stanceId = -1;
    uint32_t statusWord = 0;

    // The timed actions' state, and the frames hit resolution saw its events in (0: never).
    MoveActionState actionState;
    uint32_t eventStamps[kMoveEventCount] = {};
    uint8_t hitLanded = 0; // some hit of this instance landed

    // The targets the move was last given (typed handles) and the frame they were given in
    // (0: never); readers take them only in that frame, so a stale list reads as none.
    uint64_t targets[kMoveInstanceTargets] = {};
    int32_t targetCount = 0;
    uint32_t targetStamp = 0;
};
/// Both lists emptied, the request filled with 0xAB, the shared record released, the block back
/// to the pool of the heap that holds it, else to the pool of its context.
void tMove_Release(tMove* move);

} // namespace move

// Bits of a running move's flags.
constexpr uint32_t kMoveInstanceNoLoop = 0x10;
constexpr uint32_t kMoveInstanceEndAnnounced = 0x40;
constexpr uint32_t kMoveInstanceStopRequested = 0x8;
constexpr uint32_t kMoveInstanceSyncPart = 0x1000;
constexpr uint32_t kMoveInstanceBranchesDisabled = 0x2000;

// Records of a package (null: the current one) and its dependencies.
const dc::tMove* FindMove(uint64_t nameHash, wadContext* package);
const dc::tBranch* FindBranch(uint64_t nameHash, wadContext* package);
const dc::tBranch* FindBranchByName(const char* name, wadContext* package);

/// Against the global frame counter.
bool IsStampedThisFrame(uint32_t stamp);
bool IsStampedLastFrame(uint32_t stamp);

/// A timer that may loop over a period, with a ratio of two driving values.
struct LoopTimer {
    float time = 0.0f;
    float ratio = 0.0f;
    float period = 0.0f;
    uint8_t looping = 0;
};
/// ratio = clamp(a / b, 0, 1) (1 for b = 0); time += delta; a looping timer that reaches the
/// period is wrapped into [0, period) by whole periods (to 0 when the period is not positive).
void LoopTimer_Step(LoopTimer* timer, float a, float b, float delta);

} // namespace ms

/// The current clip of a procedural creature animation client: its length and value table.
struct ProcAnimClip {
    float length;
    float samplePeriod;
    const float* samples;
    int32_t sampleCount;
};
/// 1 / length; 0 without a clip or with a length that is not positive.
float ProcAnimClip_InverseLength(const ProcAnimClip* clip);
/// The table at the time: sample floor(time / period) blended linearly towards the next, the
/// last held at the end (and before the start, the first); 0 without samples.
float ProcAnimClip_Sample(const ProcAnimClip* clip, float time);
