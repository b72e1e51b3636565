// The level script of a package: a VM of its own that also hosts the package's sub-object
// scripts. Attach runs the level start sequence (every phase over all sub-objects, each phase in
// its own immediate request scope); each frame the Lua server calls UpdateLevel ("OnUpdate",
// the sub-objects due) and StartPendingSubObjects (the late-start batch). Main thread.
//
//   level->Attach(context);     // OnScriptLoaded ... OnStart, OnWadLoaded broadcast
//   level->UpdateLevel();       // every frame
//   level->Detach();            // OnTeardown of the sub-objects, OnWadUnloaded, VM shut down
#pragma once

#include "framework/containers/chunked_stack.h"
#include "framework/containers/fixed_dictionary.h"
#include "lua/clients/lua_client_base.h"

#include <cstdint>
#include <functional>

class LuaLevelClient;
class LuaSubObjectClient;
class goGameObject;
class goGameObjectController;
struct LuaNeighbourHooks;
struct LuaPickleOutput;

/// The update slots of a level's sub-objects: the front part (in range, updated), the middle part
/// (out of range) and the back part (no radius, updated every frame, filled from the last slot).
class SubObjectScheduler {
public:
    static constexpr uint32_t kDictionarySlots = 2286;
    static constexpr uint32_t kUpdateSlots = 1600;
    static constexpr uint32_t kInRangeBit = 1u << 16;

    SubObjectScheduler() : dictionary_(slots_, kDictionarySlots - 1, dictionaryTags_) {}
    SubObjectScheduler(const SubObjectScheduler&) = delete;
    SubObjectScheduler& operator=(const SubObjectScheduler&) = delete;

    bool Contains(LuaSubObjectClient* client) const { return dictionary_.Contains(client); }
    /// Enters the client and gives it a slot; false (logged) when the slots are full. The
    /// client's object is read here: it stays the same while the client is listed.
    bool Add(LuaSubObjectClient* client);
    void Remove(LuaSubObjectClient* client);
    /// Moves a client whose part no longer matches its radius or range state.
    void Replace(LuaSubObjectClient* client);
    /// Stores the listed client's radius; a change of sign moves it at once, any other change
    /// counts from the next range test.
    void SetRadius(LuaSubObjectClient* client, float radius);
    /// Range flags applied, OnUpdate of the front and back parts, the front and middle tested
    /// against the reference position (the next Run moves the clients whose range state
    /// changed: the one-frame lag).
    void Run(LuaLevelClient* level);
    void Clear();
    uint32_t Front() const { return front_; }
    uint32_t Middle() const { return middle_; }
    uint32_t Back() const { return back_; }
    LuaSubObjectClient* SlotAt(uint32_t i) const { return i < kUpdateSlots ? updateSlots_[i] : nullptr; }
    uint64_t Count() const { return dictionary_.Count(); }
    /// Every update slot is taken.
    bool Full() const { return front_ + middle_ + back_ >= kUpdateSlots; }

private:
    static constexpr uint32_t kRangeWords = kUpdateSlots / 64;
    static_assert(kUpdateSlots % 64 == 0);
    void Place(LuaSubObjectClient* client, uint32_t slot);
    /// Moves the client when its test differs from its range state, if still listed.
    void ApplyRange(LuaSubObjectClient* client, bool inRange);
    /// Last frame's tests applied: the moves of the one-frame lag.
    void ApplyRanges();
    uint32_t TakeOut(LuaSubObjectClient* client);
    /// Before any slot or membership change: the clients the last tests were made for are kept
    /// by the first change after them.
    void NoteChange();
    /// The positions of `count` (at most 64) slots from `first` into the position lanes: a bit
    /// each, found.
    uint64_t FindPositions(const LuaNeighbourHooks& hooks, uint32_t first, uint32_t count);
    /// The distance tests of `count` (at most 64) slots from `first`, their positions in the
    /// position lanes: a bit each, in range.
    uint64_t TestRanges(uint32_t first, uint32_t count) const;
    friend class LuaLevelClient;

    using Dictionary = FixedDictionary<LuaSubObjectClient*, uint32_t>;
    Dictionary::Slot slots_[kDictionarySlots];
    // Client addresses a fixed size apart crowd a few home slots: the frame's finds read a
    // group of tags there instead of a slot per step.
    uint8_t dictionaryTags_[Dictionary::TagBytes(kDictionarySlots - 1)];
    Dictionary dictionary_;
    LuaSubObjectClient* updateSlots_[kUpdateSlots] = {};
    uint32_t front_ = 0, middle_ = 0, back_ = 0;
    // What the frame's range test reads, by slot beside the slots (kept by Place and
    // SetRadius): the walk over the front and middle touches no client.
    goGameObject* slotObjects_[kUpdateSlots] = {};
    float slotRadiusSquared_[kUpdateSlots] = {};
    // A word's slots at a time: their positions and whether each was found stay in the
    // nearest cache.
    float positionX_[64] = {}, positionY_[64] = {}, positionZ_[64] = {};
    uint8_t found_[64] = {};
    // The last tests, a bit a slot: a position was found (tested), and it was in range.
    uint64_t rangeTested_[kRangeWords] = {};
    uint64_t rangeIn_[kRangeWords] = {};
    LuaSubObjectClient* rangeClients_[kUpdateSlots] = {}; // the slots' clients, once slots changed
    uint32_t rangeCount_ = 0, rangeFront_ = 0;            // slots tested, of them the front
    float reference_[4] = {};
    uint8_t rangeChanged_ = 0;
    // Counts slot and membership changes: with none since the tests, slot i still holds the
    // client tested there and only the flipped slots can move.
    uint32_t changes_ = 0;
    uint32_t rangeStamp_ = 0;
    // Counts removals: with none during the frame's hooks, every due client is still listed.
    uint32_t removals_ = 0;
    uint16_t flipped_[kUpdateSlots] = {};
};

class LuaLevelClient final : public LuaClientBase {
public:
    static constexpr uint8_t kFirstStartPending = 0x01;
    static constexpr uint8_t kStarted = 0x02;
    static constexpr uint8_t kDeactivating = 0x04;
    /// The late-start batch. [Limit: more wait for the next frame]
    static constexpr uint32_t kMaxBatch = 1024;

    LuaLevelClient(const svrClientParm* record, LuaHeap* heap, wadContext* package);
    ~LuaLevelClient() override;

    // LuaClientBase
    void OnVMShutdown() override;
    void OnVMCreated() override;
    /// The level start sequence; nothing when the client has a VM.
    void Attach(LuaContext* attachTo) override;
    /// OnWadUnloaded, sub-objects torn down, VM shut down, context cleared.
    void Detach() override;
    wadContext* GetWadContext() const override { return package_; }
    void Pickle(LuaPickleOutput* out) override;
    void SoftPickle(LuaPickleOutput* out) override;
    void Unpickle(const void* data, uint32_t length) override;
    void SoftUnpickle(const void* data, uint32_t length) override;

    /// The VM may run scripts: a context that is started.
    bool Running() const;
    void CreateLevelObjects();
    void RegisterSubObjects();
    /// Starts a batch (each phase over the whole batch before the next). A member the scheduler
    /// cannot take (every update slot is in use), or one past kMaxBatch, is refused with a
    /// message and stays Idle.
    void StartSubObjects(LuaSubObjectClient* const* batch, uint32_t count);
    void StartPendingSubObjects();
    void UpdateLevel();
    /// The method on every enabled running sub-object of the package's active contexts, with the
    /// nargs values the caller pushed (they stay).
    void BroadcastToSubObjects(const char* name, int nargs);
    void ScheduleSubObject(LuaSubObjectClient* subObject);
    void UnscheduleSubObject(LuaSubObjectClient* subObject);
    void SetSubObjectUpdateRadius(LuaSubObjectClient* subObject, float radius);
    void AddPendingSubObject(LuaSubObjectClient* subObject);
    void RemovePendingSubObject(LuaSubObjectClient* subObject);
    /// Unscheduled, torn down and forgotten; an inactive one whose destruction is queued is then
    /// released by its server (it is gone when this returns). The context's deactivation of an
    /// idle or running sub-object comes here.
    void RemoveSubObject(LuaSubObjectClient* subObject);
    /// The sub-object's update slot, given now when it has none; without one (the scheduler is
    /// full) it leaves the pending list and stays Idle and inactive: false.
    bool TakeSlotOrRefuse(LuaSubObjectClient* subObject);
    void ForgetSubObject(LuaSubObjectClient* subObject);
    /// True while Pending or Starting; else OnUpdate when enabled and not Held.
    bool UpdateSubObject(LuaSubObjectClient* subObject);
    uint32_t CountSubObjects();
    /// Every sub-object client of the package: both context arrays, each context's active
    /// lists and then its inactive list (copied first, all of them).
    template <class Fn> void ForEachSubObject(Fn&& fn);
    /// ForEachSubObject for code outside this file.
    void VisitSubObjects(const std::function<void(LuaSubObjectClient*)>& fn);

    // Saved state
    /// The level's "OnRestoreCheckpoint" with the restored hard table, once per restored table.
    void RestoreLevel();
    /// The sub-object's entry of the named pickle table to its "OnRestoreCheckpoint", then removed
    /// (a soft entry marks it soft-pickled again).
    void RestoreSubObject(LuaSubObjectClient* subObject, const char* name, bool soft);
    /// Drops the named pickle-table global once its "__subobjs" has no entries.
    void DropConsumedPickleTable(const char* name);

    bool FirstStartPending() const { return (levelFlags & kFirstStartPending) != 0; }
    bool Deactivating() const { return (levelFlags & kDeactivating) != 0; }
    void SetDeactivating(bool on) {
        levelFlags = on ? (levelFlags | kDeactivating) : (levelFlags & ~kDeactivating);
    }

    ChunkedStack pendingStarts;
    SubObjectScheduler scheduler;
    uint8_t levelFlags = kFirstStartPending;
    /// The progress-hook counters of a level whose wad id has no global pair (outside 0..511).
    uint8_t progressHooksDelivered[2] = {};

private:
    wadContext* package_;
    void SavePickleTable(LuaPickleOutput* out, const char* name, bool soft);
    /// Carries the previous soft pickle's entries of sub-objects still soft-pickled; true when any.
    bool MergePreviousSoftPickle(int subObjects);
    /// "Pickle" of "core.pickle" over the table on top, written into the output (reported).
    void WritePickle(LuaPickleOutput* out, const char* stateName);
    void UnpicklePickleTable(const void* data, uint32_t length, const char* name, bool soft);
    /// Level hook and then each Starting sub-object's method of the same name, in one scope.
    void RunPhase(const char* name, bool levelHook, bool firstOnly);
};

/// A starting sub-object's hard and then soft saved entry.
void LuaLevelRestoreStartingSubObject(LuaLevelClient* level, LuaSubObjectClient* subObject);
/// DropConsumedPickleTable of the hard and the soft table.
void LuaLevelDropConsumedPickles(LuaLevelClient* level);
/// The package's level hook with its Level as first argument, when its level script runs.
void LuaRunLevelHook(wadContext* package, const char* name);
/// The same with the creature's game-object box as second argument, in an immediate request
/// scope of the level's own; a missing hook opens no scope.
void LuaRunLevelHookWithCreature(wadContext* package, const char* name, goGameObjectController* creature);
/// "OnPassiveSpawned" for one creature: its object's memoized box first re-tagged with the
/// object's class when that changed since it was boxed (the creature's controller is new), so the
/// hook reads it as what it is now.
void LuaRunPassiveSpawnedHook(wadContext* package, goGameObjectController* creature);
/// "OnPassiveSpawned" with each creature of the current passive-AI list that was spawned and whose
/// object is registered in the package's pool.
void LuaRunPassiveSpawnedHooks(wadContext* package);
/// The package's level client, or null.
LuaLevelClient* LuaLevelClientOf(wadContext* package);
