/*
 * Turns filed material-effect requests into actions for a set of hooks, and keeps the sustained
 * ones alive between frames. All state sits in one Module reached through M(): two fixed queues,
 * the active table, the tables in use and the slots of spawned handles. Filing completes a
 * request's switches, then either refreshes a matching active entry or reserves a queue slot.
 * mfx_Update drains all this in a fixed order: finished spawns, triggers, requests, active
 * entries. Resolving walks the switch tree and merges the actions of each node passed, so deeper
 * nodes can add to, replace or remove what their parents gave.
 */
#include "render/fx/mfx/mfx_requests.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "render/fx/mfx/audio_filter.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_collision.h"
#include "render/fx/mfx/mfx_tables.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// The ready flag tells a filled slot from one that is only reserved: the count rises before the
// request is copied in, so the count alone doesn't prove that a slot can be read.
struct RequestSlot {
    mfxRequest request;
    std::atomic<uint8_t> ready{0};
};
struct TriggerSlot {
    mfxTriggerRequest trigger;
    std::atomic<uint8_t> ready{0};
};

// Slots of spawned handles: a free stack and the pending list, both of slot indices.
struct Spawned {
    // Handles and kinds have no initial value; they are read just for slots on the pending list,
    // which mfx_NoteSpawned fills first. A slot is either on the free stack or pending, so
    // freeCount + pendingCount stays kMfxSpawnedHandles.
    uint64_t handles[kMfxSpawnedHandles];
    uint8_t kinds[kMfxSpawnedHandles];
    int32_t freeSlots[kMfxSpawnedHandles];
    int32_t freeCount = kMfxSpawnedHandles;
    int32_t pending[kMfxSpawnedHandles];
    int32_t pendingCount = 0;
    Spawned() {
        // Filled in descending order, so that popping from the end hands out slot 0 first, then 1,
        // and so on.
        for (int32_t i = 0; i < kMfxSpawnedHandles; ++i) freeSlots[i] = kMfxSpawnedHandles - 1 - i;
    }
};

struct Tables {
    const dc::tMFXGlobal* global = nullptr;
    WadDataView globalView{nullptr, nullptr};
    const dc::tMFXSwitch* root = nullptr;
    WadDataView rootView{nullptr, nullptr};
    // Set by mfx_SetTables; while true, RefreshTables leaves the pointers and views as they are.
    bool pinned = false;
};

struct Module {
    RequestSlot requests[kMfxRequestQueue];
    std::atomic<int32_t> requestCount{0};
    TriggerSlot triggers[kMfxTriggerQueue];
    std::atomic<int32_t> triggerCount{0};
    mfxActiveEffect active[kMfxActiveEffects];
    std::atomic<int32_t> activeCount{0};
    MfxHooks hooks;
    Tables tables;
    std::atomic<bool> filing{false}; // dt != 0 and not paused
    Spawned spawned;
};

Module& M() {
    // A function-local static is built on first use, and the language makes that construction
    // thread-safe.
    static Module module;
    return module;
}

bool IsEmptyAction(const dc::tFXAction* action) {
    return action == nullptr;
}

// Compares slot by slot, so equal sets in a different order differ. mfx_ComputeSwitches sorts
// before this is used.
bool SameSwitches(const mfxRequest& a, const mfxRequest& b) {
    return std::memcmp(a.switches, b.switches, sizeof a.switches) == 0;
}

// What a refresh compares, folded: the refresh search reads it without the entry's lock.
uint64_t MatchOf(const mfxRequest& r) {
    // The fold depends on slot order, as SameSwitches does. Unequal requests may share a value, so
    // a hit is confirmed field by field under the lock; equal requests can't have different
    // values, so a miss needs no lock.
    uint64_t h = r.source * 0x9E3779B97F4A7C15ull ^ r.key;
    // The cast to uint16_t stops a negative id from sign-extending into the upper bits.
    for (int16_t id : r.switches) h = (h ^ uint16_t(id)) * 0x100000001B3ull;
    return h;
}

bool InWeaponRange(int16_t id) {
    return id >= kMfxWeaponRangeFirst && id <= kMfxWeaponRangeLast;
}

// Only mfx_Update moves entries; the lock is left free in both.
void MoveActive(mfxActiveEffect& to, const mfxActiveEffect& from) {
    // Copied member by member because the lock holds an atomic, which can't be assigned. A new
    // field of mfxActiveEffect has to be added here, or it is lost when an entry moves.
    to.previous = from.previous;
    to.current = from.current;
    to.placement = from.placement;
    to.location = from.location;
    to.match = from.match;
    to.expired = from.expired;
}

void RefreshTables() {
    Tables& t = M().tables;
    if (t.pinned) return;
    // Looked up again in each unpaused update with a nonzero dt, so a pointer is not carried over
    // from one such frame to the next.
    t.global = mfx_FindGlobal(&t.globalView);
    t.root = mfx_FindMasterTable();
    t.rootView = t.root != nullptr ? WadDataView_Holding(t.root) : WadDataView{nullptr, nullptr};
}

// The member pointer picks which map of the global table is searched. Without a global table the
// result is -1, the same as callers see for an absent key.
int32_t MapValue(const dc::Map<uint64_t, int16_t> dc::tMFXGlobal::*field, uint64_t key) {
    const Tables& t = M().tables;
    if (t.global == nullptr) return -1;
    return mfx_FindMapValue(&(t.global->*field), key, t.globalView);
}

void ResolveQueue() {
    Module& m = M();
    // A thread that finds the queue full has already raised the count and lowers it again a moment
    // later, so the value read can briefly exceed the array. The clamp keeps the loop inside it.
    const int32_t queued = std::min(m.requestCount.load(std::memory_order_acquire), kMfxRequestQueue);
    for (int32_t i = 0; i < queued; ++i) {
        RequestSlot& slot = m.requests[i];
        if (slot.ready.load(std::memory_order_acquire) == 0) continue; // reserved, never filled
        // Cleared before the slot is used, so that a later frame which reserves it again can't
        // take the old request for a new one.
        slot.ready.store(0, std::memory_order_relaxed);
        const mfxRequest& request = slot.request;
        MfxResult result;
        mfx_ResolveRequest(request, m.tables.root, m.tables.rootView, m.tables.global, m.tables.globalView,
                           &result);
        // The action list has no gaps, so an empty first place means that the walk found no
        // action. Such a request doesn't become active either, even with switch 550.
        if (IsEmptyAction(result.actions[0])) continue;
        const bool sustained = mfx_HasSwitch(request, kMfxSustained);
        MfxPlacement placement;
        if (sustained) {
            placement.code = kMfxPersistentPlacement;
            placement.settings[0] = 15.0f;
            placement.settings[1] = 4.0f;
        }
        // The executor gets the placement only for a sustained request and may store in it,
        // through Keep, the handles it spawned. That is why the call comes before the placement is
        // copied into the active entry.
        if (m.hooks.execute != nullptr) m.hooks.execute(result, request, sustained ? &placement : nullptr);
        const int32_t count = m.activeCount.load(std::memory_order_relaxed);
        if (sustained && count >= kMfxActiveEffects && placement.Kept() > 0) {
            // No entry to keep it: what was spawned for it ends now rather than never.
            mfxActiveEffect dropped{};
            // A temporary entry carries the handles to the stopActive hook, which takes an
            // mfxActiveEffect. Only current and placement are filled in.
            dropped.current = request;
            dropped.placement = placement;
            mfxActiveEffect_Stop(dropped);
        }
        if (sustained && count < kMfxActiveEffects) {
            mfxActiveEffect& effect = m.active[count];
            effect.previous = mfxRequest{};
            effect.current = request;
            effect.placement = placement;
            effect.location = result.location;
            effect.match = MatchOf(request);
            effect.expired = 0;
            // Published with release after the entry is complete: mfx_QueueRequest on other
            // threads reads the count with acquire and then looks at the entries below it.
            m.activeCount.store(count + 1, std::memory_order_release);
        }
    }
    m.requestCount.store(0, std::memory_order_release);
}

void RunTriggers() {
    Module& m = M();
    const int32_t queued = std::min(m.triggerCount.load(std::memory_order_acquire), kMfxTriggerQueue);
    for (int32_t i = 0; i < queued; ++i) {
        TriggerSlot& slot = m.triggers[i];
        if (slot.ready.load(std::memory_order_acquire) == 0) continue;
        slot.ready.store(0, std::memory_order_relaxed);
        if (m.hooks.spawnTrigger != nullptr) m.hooks.spawnTrigger(slot.trigger);
    }
    m.triggerCount.store(0, std::memory_order_release);
}

void ReleaseFinished() {
    Module& m = M();
    Spawned& s = m.spawned;
    // Without this hook nothing counts as finished, and slots stay pending.
    if (m.hooks.spawnedFinished == nullptr) return;
    for (int32_t i = 0; i < s.pendingCount;) {
        const int32_t slot = s.pending[i];
        if (!m.hooks.spawnedFinished(s.handles[slot], s.kinds[slot])) {
            ++i;
            continue;
        }
        if (m.hooks.releaseSpawned != nullptr) m.hooks.releaseSpawned(s.handles[slot], s.kinds[slot]);
        s.handles[slot] = 0;
        // The slot goes back on the stack only after the release hook has been given its handle
        // and kind.
        s.freeSlots[s.freeCount++] = slot;
        // The last pending index fills the gap, so order isn't kept. With pending {5, 7, 9} and 5
        // finished, the list becomes {9, 7} and 9 is tested next.
        s.pending[i] = s.pending[--s.pendingCount]; // the moved entry is examined at i
    }
}

void ClearQueues() {
    Module& m = M();
    // The flags are cleared along with the counts; a flag left at 1 would make a slot look filled
    // as soon as it was reserved again.
    for (RequestSlot& slot : m.requests) slot.ready.store(0, std::memory_order_relaxed);
    for (TriggerSlot& slot : m.triggers) slot.ready.store(0, std::memory_order_relaxed);
    m.requestCount.store(0, std::memory_order_release);
    m.triggerCount.store(0, std::memory_order_release);
}

void UpdateActive() {
    Module& m = M();
    int32_t count = m.activeCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count;) {
        mfxActiveEffect& effect = m.active[i];
        effect.lock.Lock();
        // An entry's flag is set at the end of each pass and cleared by a refresh in
        // mfx_QueueRequest. Finding it still set means nobody filed the request since the last
        // pass. A new entry starts at 0, so it gets one update in the frame that made it.
        if (effect.expired != 0 || !mfxActiveEffect_Update(effect)) {
            // Unlocked before the stop, and so before MoveActive, which leaves the lock untouched:
            // a lock still held here would stay held for whichever entry lands in this place.
            effect.lock.Unlock();
            mfxActiveEffect_Stop(effect);
            --count;
            // With 5 entries and entry 2 ending, count drops to 4, entry 4 moves to place 2, and
            // the loop looks at place 2 again. When the last entry ends, there is nothing to move.
            if (i != count) MoveActive(effect, m.active[count]); // examined again at i
            continue;
        }
        effect.expired = 1;
        effect.lock.Unlock();
        ++i;
    }
    m.activeCount.store(count, std::memory_order_release);
}

} // namespace

// A handle of 0 marks a free place, so 0 itself can't be kept.
bool MfxPlacement::Keep(uint64_t handle, bool jointed) {
    for (int32_t i = 0; i < kMfxResultActions; ++i)
        if (handles[i] == 0) {
            handles[i] = handle;
            // The bit is written both ways, so a reused place doesn't inherit the old one. A
            // jointed handle in place 2 sets bit value 4; an unjointed one clears it.
            onJoint = uint8_t(jointed ? onJoint | 1u << i : onJoint & ~(1u << i));
            return true;
        }
    return false;
}

int32_t MfxPlacement::Kept() const {
    int32_t n = 0;
    for (uint64_t h : handles) n += h != 0 ? 1 : 0;
    return n;
}

int32_t MfxResult::Count() const {
    // Stops at the first null, which is correct only while the actions are packed from place 0.
    // mfx_MergeActions preserves that when it removes one.
    int32_t n = 0;
    while (n < kMfxResultActions && actions[n] != nullptr) ++n;
    return n;
}

void MfxSpinLock::Lock() {
    // exchange returns the previous value, so true means another thread holds the lock. After some
    // 65 failed tries each further one yields, so the holder can run. The lock isn't recursive.
    for (int spins = 0; held_.exchange(true, std::memory_order_acquire); ++spins)
        if (spins > 64) std::this_thread::yield();
}

// Takes a copy of the table, so the caller's struct needn't outlive the call; null resets every
// hook to none.
void mfx_SetHooks(const MfxHooks* hooks) {
    M().hooks = hooks != nullptr ? *hooks : MfxHooks{};
}

void mfx_SetFrame(float dt, bool paused) {
    M().filing.store(dt != 0.0f && !paused, std::memory_order_release);
}

void mfx_SetTables(const dc::tMFXGlobal* global, const WadDataView& globalView, const dc::tMFXSwitch* root,
                   const WadDataView& rootView) {
    Tables& t = M().tables;
    // One table is enough to pin both, and the other then stays null. With both null the tables
    // are empty until the next mfx_Update looks them up.
    t.pinned = global != nullptr || root != nullptr;
    t.global = global;
    t.globalView = globalView;
    t.root = root;
    t.rootView = rootView;
}

// ---- switches ----------------------------------------------------------------------------------

void mfx_AppendSwitch(mfxRequest* request, int16_t id) {
    // Takes the first free slot, wherever it lies. With all ten in use the id is dropped without a
    // sign to the caller.
    for (int16_t& slot : request->switches)
        if (slot == 0) {
            slot = id;
            return;
        }
}

// Since 0 marks a free slot, asking for id 0 tells whether a slot is free.
bool mfx_HasSwitch(const mfxRequest& request, int16_t id) {
    for (int16_t slot : request.switches)
        if (slot == id) return true;
    return false;
}

void mfx_ClearSwitch550(mfxRequest* request) {
    for (int16_t& slot : request->switches)
        if (slot == kMfxSustained) slot = 0;
}

void mfx_CopySwitches(mfxRequest* request, const int16_t six[6]) {
    // Overwrites slots 0 to 5 and leaves 6 to 9 as they were.
    for (int i = 0; i < 6; ++i) request->switches[i] = six[i];
}

void mfx_ClearSwitches(mfxRequest* request) {
    for (int16_t& slot : request->switches) slot = 0;
}

void mfx_SortSwitches(mfxRequest* request) {
    // Ascending order puts the free slots (0) ahead of the positive ids, so a used slot is not
    // found by counting from the front.
    std::sort(request->switches, request->switches + kMfxSwitchSlots);
}

int16_t mfx_CollisionKindSwitch(int32_t kind) {
    return kind >= 1 && kind <= 6 ? int16_t(kMfxBodyKindFirst + kind) : kMfxBodyKindFirst;
}

void mfx_AddCreatureSwitches(mfxRequest* request) {
    const MfxHooks& hooks = M().hooks;
    if (hooks.soldier == nullptr) return;
    int16_t ids[2] = {};
    const uint64_t(*remap)[2] = nullptr;
    int32_t remapCount = 0;
    uint64_t type = 0;
    if (request->target != 0 && hooks.soldier(request->target, ids, &remap, &remapCount, &type)) {
        // Only the target's pairs change the material; the source's are fetched but not applied.
        // The loop runs on after a hit, so with pairs {A, B} and {B, C} in that order material A
        // ends as C.
        for (int32_t i = 0; remap != nullptr && i < remapCount; ++i)
            if (remap[i][0] == request->material) request->material = remap[i][1];
        for (int16_t id : ids)
            if (id != 0) mfx_AppendSwitch(request, id);
    }
    if (request->source != 0 && hooks.soldier(request->source, ids, &remap, &remapCount, &type))
        for (int16_t id : ids)
            if (id != 0) mfx_AppendSwitch(request, id);
}

int32_t mfx_MaterialSwitch(uint64_t material) {
    return MapValue(&dc::tMFXGlobal::MFXMaterialToIndicesMap, material);
}

void mfx_AddMaterialSwitch(mfxRequest* request) {
    const int32_t found = MapValue(&dc::tMFXGlobal::MFXMaterialToIndicesMap, request->material);
    // Leaves out both -1 (absent) and 0, which would mean a free slot.
    if (found > 0) mfx_AppendSwitch(request, int16_t(found));
}

void mfx_AddCharacterTypeSwitch(mfxRequest* request) {
    const MfxHooks& hooks = M().hooks;
    if (hooks.soldier == nullptr || request->source == 0) return;
    int16_t ids[2] = {};
    const uint64_t(*remap)[2] = nullptr;
    int32_t remapCount = 0;
    uint64_t type = 0;
    if (!hooks.soldier(request->source, ids, &remap, &remapCount, &type) || type == 0) return;
    const int32_t found = MapValue(&dc::tMFXGlobal::MFXCharactersToCharacterTypes, type);
    // A source with a known type that the map lacks still gets a switch, kMfxNoCharacterType. A
    // source that is no soldier, or has no type, gets none.
    mfx_AppendSwitch(request, found >= 0 ? int16_t(found) : kMfxNoCharacterType);
}

void mfx_AddWeaponTypeSwitch(mfxRequest* request) {
    if (request->weaponMask == 0) return;
    // A weapon switch the request already carries takes precedence over one derived from the mask.
    for (int16_t id : request->switches)
        if (InWeaponRange(id)) return;
    const Tables& t = M().tables;
    if (t.global == nullptr) return;
    uint32_t count = 0;
    const dc::tHitFlagsToSwitch* rows = t.globalView.Elements(t.global->MFXWeaponToWeaponTypes, &count);
    // Table order decides, since one shared bit is enough. For mask 0x6 and rows with flags 0x1,
    // 0x4 and 0x2, the second row is chosen and the third is never reached.
    for (uint32_t i = 0; i < count; ++i)
        if ((rows[i].HitFlags & request->weaponMask) != 0) {
            mfx_AppendSwitch(request, rows[i].Switch);
            return;
        }
}

void mfx_ComputeSwitches(mfxRequest* request) {
    // Must precede the material step, because it may remap the material that step looks up. The
    // sort comes last so that the same ids give the same slots, on which refreshing an active
    // entry depends.
    mfx_AddCreatureSwitches(request);
    mfx_AddMaterialSwitch(request);
    mfx_AddCharacterTypeSwitch(request);
    mfx_AddWeaponTypeSwitch(request);
    mfx_SortSwitches(request);
}

bool mfx_ApplySwitchInheritance(mfxRequest* request, const dc::tMFXGlobal* global, const WadDataView& view) {
    if (global == nullptr) return false;
    uint32_t count = 0;
    const dc::tMFXSwitchTuple* tuples = view.Elements(global->MFXSwitchInheritanceList, &count);
    // At most one slot changes per call, and the replacement isn't followed further. Of several
    // tuples with the same source, the first in the list wins. The slots aren't sorted again,
    // which the tree walk doesn't need: it only tests membership.
    for (int16_t& slot : request->switches) {
        if (slot == 0) continue;
        for (uint32_t i = 0; i < count; ++i)
            if (tuples[i].FromSwitch == slot) {
                slot = tuples[i].ToSwitch;
                return true;
            }
    }
    return false;
}

const dc::tMFXGlobal* mfx_GetGlobals(WadDataView* view) {
    return mfx_FindGlobal(view);
}

void mfx_LoadAudioFilteringParameters() {
    // Looks the table up itself, so tables pinned with mfx_SetTables have no effect here.
    WadDataView view{nullptr, nullptr};
    const dc::tMFXGlobal* global = mfx_GetGlobals(&view);
    AudioFilter_LoadTable(global, view);
}

// ---- queues --------------------------------------------------------------------------------------

void mfx_QueueRequest(const mfxRequest& incoming) {
    Module& m = M();
    if (!m.filing.load(std::memory_order_acquire)) return;
    // Works on a copy, because the switch steps change both the switches and the material.
    mfxRequest request = incoming;
    mfx_ComputeSwitches(&request);
    const int32_t active = m.activeCount.load(std::memory_order_acquire);
    const uint64_t match = MatchOf(request);
    for (int32_t i = 0; i < active; ++i) {
        mfxActiveEffect& effect = m.active[i];
        if (effect.match != match) continue;
        effect.lock.Lock();
        if (SameSwitches(effect.current, request) && effect.current.source == request.source &&
            effect.current.key == request.key) {
            // The old request is kept as previous, so the entry holds both the last and the new
            // state. Match needs no update, since the switches, source and key are equal.
            effect.previous = effect.current;
            effect.current = request;
            // Saves the entry from the next UpdateActive pass. The request isn't queued as well,
            // so a refresh neither resolves nor executes again.
            effect.expired = 0;
            effect.lock.Unlock();
            return;
        }
        effect.lock.Unlock();
    }
    // The increment reserves a slot that no other filing thread gets. With 32 slots, a request
    // that draws 32 or more takes its increment back and is dropped.
    const int32_t at = m.requestCount.fetch_add(1, std::memory_order_acq_rel);
    if (at >= kMfxRequestQueue) {
        m.requestCount.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    mfxRequest_Copy(&m.requests[at].request, request);
    // The release store comes after the copy and pairs with the acquire load in ResolveQueue, so a
    // reader that sees 1 also sees the whole request.
    m.requests[at].ready.store(1, std::memory_order_release);
}

void mfx_QueueTriggerRequest(const mfxTriggerRequest& trigger) {
    Module& m = M();
    // Same reservation scheme as mfx_QueueRequest, but the request is stored as given: no switches
    // are computed and no active entry is looked for.
    if (!m.filing.load(std::memory_order_acquire)) return;
    const int32_t at = m.triggerCount.fetch_add(1, std::memory_order_acq_rel);
    if (at >= kMfxTriggerQueue) {
        m.triggerCount.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    TriggerSlot& slot = m.triggers[at];
    mfxRequest_Copy(&slot.trigger.request, trigger.request);
    slot.trigger.flag = trigger.flag;
    slot.trigger.resource = trigger.resource;
    slot.trigger.kind = trigger.kind;
    for (int i = 0; i < 3; ++i) slot.trigger.parameters[i] = trigger.parameters[i];
    slot.ready.store(1, std::memory_order_release);
}

int32_t mfx_QueuedRequests() {
    // Counts reserved slots, including those whose copy isn't finished; the clamp hides the brief
    // excess while a full queue turns a request away.
    return std::min(M().requestCount.load(std::memory_order_acquire), kMfxRequestQueue);
}

int32_t mfx_QueuedTriggers() {
    return std::min(M().triggerCount.load(std::memory_order_acquire), kMfxTriggerQueue);
}

// ---- resolution ----------------------------------------------------------------------------------

namespace {

// The executor reads an action as the record of its kind, so all of that record must lie in the
// package; an unknown kind runs nothing and needs only the common part.
const dc::tFXAction* ActionRecord(const void* address, const WadDataView& view) {
    // The common part is checked first, because ActType has to be readable before it can select
    // the larger record.
    const dc::tFXAction* action = view.Record<dc::tFXAction>(address);
    if (action == nullptr) return nullptr;
    bool whole = true;
    switch (action->ActType) {
    case kActParticleFX:
        whole = view.Record<dc::tFXAct_ParticleFX>(address) != nullptr;
        break;
    case kActSoundFX:
        whole = view.Record<dc::tFXAct_SoundFX>(address) != nullptr;
        break;
    case kActSoundEvent:
        whole = view.Record<dc::tFXAct_SoundEvent>(address) != nullptr;
        break;
    case kActDecal:
        whole = view.Record<dc::tFXAct_Decal>(address) != nullptr;
        break;
    case kActCharacterFX:
        whole = view.Record<dc::tFXAct_CharacterFX>(address) != nullptr;
        break;
    default:
        break;
    }
    return whole ? action : nullptr;
}

} // namespace

void mfx_MergeActions(MfxResult* result, const dc::tFXAction* const* actions, uint32_t count,
                      const void* payload, const WadDataView& view) {
    for (uint32_t a = 0; a < count; ++a) {
        const dc::tFXAction* action = ActionRecord(actions[a], view);
        if (action == nullptr) continue; // outside the package, or cut short
        int32_t slot = -1;
        if (action->InheritanceType == 1) { // add to the parent's
            // Type 1 always goes behind what is there, even if an action of the same kind exists.
            slot = result->Count();
            if (slot >= kMfxResultActions) slot = -1;
        } else if (action->InheritanceType == 0 || action->InheritanceType == 2) {
            // Types 0 and 2 look for the first place that is empty or holds the same kind from
            // another payload. The payload test keeps siblings apart: if one node lists two sound
            // actions of type 0 and its parent gave one, the first replaces the parent's and the
            // second takes an empty place.
            for (int32_t s = 0; s < kMfxResultActions && slot < 0; ++s)
                if (result->actions[s] == nullptr ||
                    (result->actions[s]->ActType == action->ActType && result->placedBy[s] != payload))
                    slot = s;
        }
        if (slot < 0) continue; // no room, or an unknown inheritance: dropped
        if (action->InheritanceType == 2) {
            // The search ended on an empty place, so there is no action of this kind to remove.
            if (result->actions[slot] == nullptr) continue;
            const int32_t last = result->Count() - 1;
            // The last action fills the gap to keep the list packed for Count(). Removing A from
            // {A, B, C} leaves {C, B}. If the removed one is itself last, it is copied onto itself
            // and then cleared.
            result->actions[slot] = result->actions[last];
            result->placedBy[slot] = result->placedBy[last];
            result->actions[last] = nullptr;
            result->placedBy[last] = nullptr;
            continue;
        }
        result->actions[slot] = action;
        result->placedBy[slot] = payload;
    }
}

bool mfx_WalkSwitchTree(const dc::tMFXSwitch* root, const WadDataView& view, const int16_t switches[10],
                        MfxResult* result) {
    const dc::tMFXSwitch* node = view.Record<dc::tMFXSwitch>(root);
    // Shared by the whole walk and spent on each child link looked at, matching or not, so very
    // wide nodes are bounded as well as deep ones.
    int32_t budget = kMfxTreeNodeBudget;
    for (int32_t depth = 0; node != nullptr; ++depth) {
        if (depth >= kMfxTreeDepth) {
            tb::DebugPrintf(
                "MFX_MASTER_TABLE: the switch tree is deeper than %d (a cycle?), the walk stops\n",
                kMfxTreeDepth);
            return false;
        }
        uint32_t actionCount = 0;
        const dc::tFXAction* const* actions = view.Elements(node->Payload.Action, &actionCount);
        // The payload's address serves as the identity of the node that placed an action. Actions
        // merged before an early stop remain in the result.
        mfx_MergeActions(result, actions, actionCount, &node->Payload, view);
        // A deeper node's location replaces its parent's; a node without a readable one leaves the
        // parent's in force.
        if (node->Payload.FXLocation != nullptr)
            if (const auto* location = view.Record<dc::tFXLocation>(node->Payload.FXLocation))
                result->location = location;
        uint32_t childCount = 0;
        const dc::tMFXSwitch* const* children = view.Elements(node->Switch, &childCount);
        const dc::tMFXSwitch* next = nullptr;
        // The first child whose index is among the switches is taken, so the order of the children
        // decides, not that of the switches. The walk follows this one path and never returns to
        // try a sibling.
        for (uint32_t c = 0; c < childCount && next == nullptr; ++c) {
            if (--budget < 0) {
                tb::DebugPrintf("MFX_MASTER_TABLE: the switch walk passed %d nodes, it stops\n",
                                kMfxTreeNodeBudget);
                return false;
            }
            const dc::tMFXSwitch* child = view.Record<dc::tMFXSwitch>(children[c]);
            if (child == nullptr || child->Index <= 0) continue; // empty and sign-bit ids never match
            for (int s = 0; s < kMfxSwitchSlots; ++s)
                if (switches[s] == child->Index) {
                    next = child;
                    break;
                }
        }
        node = next;
    }
    return true;
}

void mfx_ResolveRequest(const mfxRequest& request, const dc::tMFXSwitch* root, const WadDataView& view,
                        const dc::tMFXGlobal* global, const WadDataView& globalView, MfxResult* result) {
    if (root == nullptr) return;
    // The replacement is made on a copy, since the second walk needs the request's own switches.
    // Both walks fill the same result, so a location found by the second overrides one from the
    // first.
    mfxRequest inherited = request;
    if (mfx_ApplySwitchInheritance(&inherited, global, globalView))
        (void)mfx_WalkSwitchTree(root, view, inherited.switches, result);
    (void)mfx_WalkSwitchTree(root, view, request.switches, result);
}

// ---- the frame -----------------------------------------------------------------------------------

void mfx_Update(float dt, bool paused) {
    // Both waits come before the early returns, so a paused frame also waits for the jobs.
    mfx_WaitCollision();
    AudioFilter_Wait();
    if (paused) {
        // Pausing drops the queues and stops the active effects; handles from mfx_NoteSpawned stay
        // pending until updates resume.
        mfx_Reset();
        return;
    }
    // A frame without time leaves queues and active entries alone, so sustained effects don't
    // expire for want of a refresh.
    if (dt == 0.0f) return;
    RefreshTables();
    // Runs before the triggers, so slots freed now can be used by what they spawn. Requests
    // resolve before UpdateActive, so new entries are updated in the same frame.
    ReleaseFinished();
    RunTriggers();
    ResolveQueue();
    UpdateActive();
}

bool mfx_NoteSpawned(uint64_t handle, uint8_t kind) {
    Spawned& s = M().spawned;
    if (handle == 0 || s.freeCount == 0) return false;
    const int32_t slot = s.freeSlots[--s.freeCount];
    s.handles[slot] = handle;
    s.kinds[slot] = kind;
    // Can't overflow: each pending index owns a slot popped from the free stack, and both arrays
    // have the same size.
    s.pending[s.pendingCount++] = slot;
    return true;
}

bool mfx_CanNoteSpawned() {
    return M().spawned.freeCount > 0;
}

int32_t mfx_PendingSpawned() {
    return M().spawned.pendingCount;
}

int32_t mfx_FreeSpawnedSlots() {
    return M().spawned.freeCount;
}

void mfx_Reset() {
    ClearQueues();
    mfxActiveEffects_ReleaseAll();
}

int32_t mfx_ActiveCount() {
    return M().activeCount.load(std::memory_order_acquire);
}

const mfxActiveEffect& mfx_ActiveAt(int32_t index) {
    // The index must be below mfx_ActiveCount(). The reference names a place in the table, not an
    // effect: a later mfx_Update may move another entry into it.
    return M().active[index];
}

void mfxActiveEffect_Stop(mfxActiveEffect& effect) {
    // The hook runs first, while the handles are still in the placement; they are cleared
    // afterwards so the place holds none of them.
    if (M().hooks.stopActive != nullptr) M().hooks.stopActive(effect);
    for (uint64_t& handle : effect.placement.handles) handle = 0;
    effect.placement.onJoint = 0;
}

bool mfxActiveEffect_Update(mfxActiveEffect& effect) {
    // Without a hook the entry is kept, and only a missing refresh ends it.
    return M().hooks.updateActive == nullptr || M().hooks.updateActive(effect);
}

void mfxActiveEffects_ReleaseAll() {
    Module& m = M();
    const int32_t count = m.activeCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) mfxActiveEffect_Stop(m.active[i]);
    m.activeCount.store(0, std::memory_order_release);
}
