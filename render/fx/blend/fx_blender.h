// The blender base classes. A blender::State is one named request, registered in its blender's
// table of 128 slots under an fxBlendId; fxBlender keeps the active entries (started blends),
// the frame's pending entries (sorted by priority) and the states, and once per frame and view
// advances, purges and evaluates them. Each kind (Exposure, Fog ...) derives from fxBlender and
// folds the pending entries into its output. Game thread only.
//
//   class Kind : public fxBlender { ... CreateState: return NewState<KindState>(this, target); };
//   Kind kind(2, 0); kind.InitStatePool(heap, sizeof(KindState), alignof(KindState));
//   fxBlenderTable_Register(&kind);
//   fxBlend_Start(&id, target, kHold_Timed, nullptr, 0, kFxTag_Code);
//   kind.Update(false);                                   // once per frame
#pragma once

#include "core/system/assert.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <cstdint>
#include <new>
#include <utility>

struct HeapZone;
struct MemPool;

namespace blender {

class Blender;

class State {
public:
    /// Copies the target's name and pointers and takes the blender's first free slot; with all
    /// 128 taken the id stays 0 and nothing is registered.
    State(Blender* owner, const fxBlenderTarget& target);
    /// Frees the slot it holds.
    virtual ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    /// Follows the source once per update while entries refer to the state.
    virtual void Refresh() = 0;
    virtual void ResetCounter() { counter = 0; }
    /// The record the state blends: the source record unless the kind keeps a copy of its own.
    virtual const dc::tEffectParm* GetParams() const { return refs.record; }
    virtual const dc::tEffectParm* GetOwnParams() const { return nullptr; }
    /// The own copy scripts may write; null when the state blends a constant (package) record.
    virtual dc::tEffectParm* WritableParams() { return nullptr; }

    const char* Name() const { return name; }
    bool IsHeld() const { return held != 0; }
    void AddReference() { ++referenceCount; }
    void DropReference() {
        if (__builtin_expect(referenceCount > 0, 1))
            --referenceCount;
        else
            TB_ASSERT(referenceCount > 0, "blender::State %s: a reference dropped twice", name);
    }

    State* next = nullptr;
    State* prev = nullptr;
    fxBlendId id = 0;
    char name[kFxBlendNameSize];
    fxBlendRefs refs;
    Blender* blender;
    int32_t referenceCount = 0; // entries, active and pending, that point here
    uint8_t held = 0;           // set by states that play something; kHold_WhileStateHeld holds on it
    int32_t counter = 0;
    float scale = 1.0f; // multiplies the weight of every entry of the state
    float accumulatedWeight = 0.0f;
    float lastWeight = 0.0f;
    uint64_t refreshPass = 0; // the blender's refresh pass that last refreshed the state
};

/// The next serial a state takes (one program-wide counter, from 1).
uint64_t State_NextSerial();

class Blender {
public:
    Blender(int32_t channel, int32_t view);
    /// Gives the state pool back; the states must be gone.
    virtual ~Blender();
    Blender(const Blender&) = delete;
    Blender& operator=(const Blender&) = delete;

    /// Schema type number of the kind's record.
    virtual int32_t GetTypeId() const = 0;
    /// A state for the target in the blender's pool; null when none can be had.
    virtual State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect* action,
                               int32_t luaIndex) = 0;

    /// The pool of 128 blocks the kind's states come from (once, at the kind's construction).
    [[nodiscard]] bool InitStatePool(HeapZone* zone, uint32_t blockSize, uint32_t alignment);
    /// Constructs a state of the kind in a pool block; null (logged once) when the pool is
    /// full, missing or its blocks too small.
    template <class T, class... Args> T* NewState(Args&&... args) {
        void* block = AllocStateBlock(sizeof(T), alignof(T));
        return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
    }
    /// Unlinks a listed state, runs its destructor and gives its block back.
    void DestroyState(State* state);
    void AppendState(State* state);
    void UnlinkState(State* state);
    /// The state the id names, or null once it is gone or its slot holds a newer state.
    State* GetState(fxBlendId id) const;
    int32_t StateCount() const { return stateCount_; }
    /// Changes with every append and unlink of a listed state.
    uint32_t ListGeneration() const { return listGeneration_; }

    fxBlendEntry* activeHead = nullptr;
    fxBlendEntry* activeTail = nullptr;
    fxBlendEntry* pendingHead = nullptr;
    fxBlendEntry* pendingTail = nullptr;
    State* stateHead = nullptr;
    State* stateTail = nullptr;
    MemPool* statePool = nullptr;
    fxBlendId stateIds[kFxBlenderStateSlots] = {};
    State* states[kFxBlenderStateSlots] = {};
    int32_t channel;
    int32_t view;

protected:
    /// Says once that a request was refused for want of a state.
    void ReportStatesExhausted();

private:
    void* AllocStateBlock(uint32_t size, uint32_t alignment);
    int32_t stateCount_ = 0;
    uint32_t listGeneration_ = 0;
    bool statesExhaustedReported_ = false;
};

} // namespace blender

class fxBlender : public blender::Blender {
public:
    /// Enabled, no name, nothing pending; registers nowhere (fxBlenderTable_Register does).
    fxBlender(int32_t channel, int32_t view);
    /// Clears and leaves the table.
    ~fxBlender() override;

    /// Inactive; every pending and active entry freed, every state destroyed.
    virtual void Clear();
    /// A package has been set up (fxBlender_NotifyAll).
    virtual void OnPackageEvent(wadContext* package) { (void)package; }
    /// Frees the package's entries, then destroys its states together with every entry still
    /// pointing at one of them.
    virtual void RemoveOwner(wadContext* package);
    /// A one-frame entry for the record without a state; null when the pool is empty.
    virtual fxBlendEntry* CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                           int32_t sourceTag, const char* name);
    /// Folds the pending list into the kind's output: BeginEvaluate, the fold, EndEvaluate.
    virtual void Evaluate();

    /// Starts a blend on this blender; writes its state's id, or 0 when nothing started.
    void StartBlend(fxBlendId* outId, const fxBlenderTarget& target, int32_t holdMode,
                    const dc::tActionEffect* action, int32_t luaIndex, int32_t sourceTag);
    /// Every active entry of the id: fed, pending weight += x (kept in 0..1).
    void AddWeightById(fxBlendId id, float x);
    /// Every active entry of the id fades out, with the given fade-out when its time is >= 0.
    void StopById(fxBlendId id, const dc::tTween* tweenOut);
    /// The same for entries whose state has the target's record and owner client.
    void StopByTarget(const fxBlenderTarget& target, const dc::tTween* tweenOut);
    /// An active entry whose state has the record and owner client and a live id, or null.
    fxBlendEntry* FindActive(const dc::tEffectParm* record, const goClient* ownerClient) const;

    /// The frame's update: frozen while the world is paused (unless forced, or in view 1) once
    /// the blender has output; else UpdateBlends, PurgeStates, Evaluate. The pending entries
    /// are freed either way. True when enabled and (active or frozen).
    bool Update(bool force);
    /// Advances every active entry by the world's frame step and queues its pending copy.
    void UpdateBlends();
    /// Refreshes states with references, destroys the others.
    void PurgeStates();
    /// A new refresh pass: no state counts as refreshed in it yet.
    void BeginRefreshPass() {
        ++refreshPass;
        refreshedInPass = 0;
    }
    /// PurgeStates for the states the current refresh pass has not refreshed; nothing to walk
    /// when it refreshed every listed state.
    void PurgeStatesNotRefreshed();
    void FreePendingEntries();
    /// Into the pending list before the first entry of strictly greater sort priority.
    void InsertPending(fxBlendEntry* entry);
    /// The first listed state whose GetParams is the record, or null. Found through an index
    /// by record of the listed states (a listed state's GetParams does not change), made again
    /// after the list changes.
    blender::State* FindStateByClient(const dc::tEffectParm* record) const;
    /// CreateBlendEntry, then InsertPending.
    fxBlendEntry* CreateEntryFor(const dc::tEffectParm* record, float weight, int64_t priority,
                                 int32_t sourceTag, const char* name);
    /// The layer shares of the pending entries and the states' accumulated weights, by
    /// priority group from the highest.
    void DistributeLayerWeights();

    /// Drops the entry's state reference and gives it back to the pool (inline: the fold frees
    /// each entry it reads).
    static void FreeEntry(fxBlendEntry* entry) { FreeEntry(entry, entry->state); }
    /// The same with the entry's state already read (the fold holds it).
    static void FreeEntry(fxBlendEntry* entry, blender::State* state) {
        if (state != nullptr) state->DropReference();
        fxBlendEntry_Release(entry);
    }
    /// The entry's weight in the fold: its scale times its state's.
    static float EffectiveWeight(const fxBlendEntry& e) {
        return e.scale * (e.state != nullptr ? e.state->scale : 1.0f);
    }
    int32_t ActiveCount() const;
    int32_t PendingCount() const;

    const char* name = nullptr;
    void* words[2] = {};
    uint8_t active = 0;
    int32_t enabled = 1;
    int32_t pendingCount = 0;
    char topName[kFxBlendNameSize] = {};
    uint64_t refreshPass = 0;
    int32_t refreshedInPass = 0; // distinct states the current pass refreshed

protected:
    /// The complex kinds' CreateBlendEntry: every entry backed by a state, the one whose
    /// record it is (FindStateByClient) or a new one for a target of the name and record,
    /// appended to the list. Null (logged once) when the pool or the states run out.
    fxBlendEntry* CreateStateBackedEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                         int32_t sourceTag, const char* name);
    /// The count of the evaluation and every entry's effective weight.
    void BeginEvaluate();
    /// The top name from the highest-priority entry; active when one exists.
    void EndEvaluate();

private:
    void InsertActive(fxBlendEntry* entry);
    void FreeEntriesOfState(const blender::State* state);
    bool StateIndexCurrent() const { return indexGeneration_ == ListGeneration(); }
    void RebuildStateIndex() const;
    /// Lists the state under its record unless an earlier state has it; false when it has no
    /// slot of its own to be listed by.
    bool IndexState(blender::State* state) const;

    static constexpr uint32_t kStateIndexSize = 2 * kFxBlenderStateSlots;
    // Open addressing by record; the value is the state's slot (0xFF: empty).
    mutable uint8_t stateIndex_[kStateIndexSize];
    mutable uint32_t indexGeneration_ = ~0u;
    mutable bool indexUsable_ = false;
    bool poolEmptyReported_ = false;
};

/// Applies an action record's overrides to a kind's own copy of its record: each tween when
/// its time is >= 0, the duration when >= 0, the priority when above INT_MIN + 1. True when
/// any applied.
bool fxActionEffect_ApplyOverrides(const dc::tActionEffect& action, dc::tEffectParm* local);
