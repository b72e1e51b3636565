/*
 * Turns blend requests for one channel and view into weighted entries, frame by frame. A request
 * gets a state, named by an id in a table of 128 slots, and an entry that points at it. Started
 * entries wait on the active list; Update advances them, puts one-frame copies with their current
 * weights on the pending list, purges unreferenced states, evaluates the copies and then frees
 * them. Both entry lists ascend by sort priority, so the tail is the strongest entry. States stand
 * in creation order, and a change to their list bumps a generation number that tells when the
 * record index is stale.
 */
#include "render/fx/blend/fx_blender.h"

#include "core/memory/mem_pool.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "resources/wad_context.h"

#include <climits>
#include <cstring>

namespace {

// One counter for the whole program: ids are never reused within a run.
constinit uint64_t g_serial = 1;

// The world clock's group, which stops while the world is paused.
constexpr int32_t kBlendTimeGroup = 1;

void Unlink(fxBlendEntry** head, fxBlendEntry** tail, fxBlendEntry* entry) {
    (entry->prev != nullptr ? entry->prev->next : *head) = entry->next;
    (entry->next != nullptr ? entry->next->prev : *tail) = entry->prev;
    // The links are cleared last, since the two lines above still read them to join the
    // neighbours.
    entry->next = nullptr;
    entry->prev = nullptr;
}

// Inserts after `after` (at the head when null).
void LinkAfter(fxBlendEntry** head, fxBlendEntry** tail, fxBlendEntry* after, fxBlendEntry* entry) {
    // The new entry's own links come first: the next two lines overwrite the neighbours' links,
    // and after->next names the old follower only until then.
    entry->prev = after;
    entry->next = after != nullptr ? after->next : *head;
    (entry->next != nullptr ? entry->next->prev : *tail) = entry;
    (after != nullptr ? after->next : *head) = entry;
}

// The last entry of a sorted list whose sort priority is not above p (null: none), searched
// from `from` in either direction, so any starting point finds the same place.
fxBlendEntry* LastNotAbove(fxBlendEntry* head, fxBlendEntry* from, int64_t p) {
    fxBlendEntry* at = from;
    // With priorities 1, 3, 3, 7 and p = 3, a search from 7 steps back to the second 3, and one
    // from the head walks forward to the same entry. Equal priorities are passed over, so a new
    // entry lands behind those already there.
    if (at != nullptr && at->sortPriority > p) {
        while (at != nullptr && at->sortPriority > p) at = at->prev;
        return at;
    }
    if (at == nullptr) {
        // With no starting point the search begins at the head; a head above p means that the new
        // entry becomes the first.
        if (head == nullptr || head->sortPriority > p) return nullptr;
        at = head;
    }
    while (at->next != nullptr && at->next->sortPriority <= p) at = at->next;
    return at;
}

} // namespace

namespace blender {

uint64_t State_NextSerial() {
    return g_serial;
}

// Takes the lowest free slot of the owner's table and writes the state's address there, so a state
// must stay where it was constructed. With channel 3 and view 0, slot 0 and serial 1 give id 8195;
// slot 1 and serial 2 then give 3 + 64 + 16384 = 16451. If no slot is free the loop ends without
// assigning an id or using up a serial.
State::State(Blender* owner, const fxBlenderTarget& target) : refs(target.refs), blender(owner) {
    fxBlend_CopyName(name, target.name);
    for (int32_t slot = 0; slot < kFxBlenderStateSlots; ++slot) {
        if (owner->stateIds[slot] >= kFxBlendIdLiveMin) continue;
        id = fxBlendId_Make(uint32_t(owner->channel), uint32_t(owner->view), uint32_t(slot), g_serial++);
        owner->stateIds[slot] = id;
        owner->states[slot] = this;
        return;
    }
}

State::~State() {
    if (id == 0) return;
    const uint32_t slot = fxBlendId_Slot(id);
    // The slot is cleared only while it still names this state, so a later holder of the slot is
    // left alone.
    if (blender->stateIds[slot] != id) return;
    blender->stateIds[slot] = 0;
    blender->states[slot] = nullptr;
}

Blender::Blender(int32_t blenderChannel, int32_t blenderView) : channel(blenderChannel), view(blenderView) {}

Blender::~Blender() {
    // The states have to be gone by now: their blocks may lie in the pool destroyed next, and
    // their destructors write to this blender's slot table.
    TB_ASSERT(stateHead == nullptr, "blender::Blender: %d states outlive their blender", stateCount_);
    if (statePool != nullptr) Mem_DestroyPool(statePool);
    statePool = nullptr;
}

// Repeated calls succeed without effect: the first pool stays, with its block size and alignment,
// whatever a later call asks for. The pool has one block for each slot of the id table.
bool Blender::InitStatePool(HeapZone* zone, uint32_t blockSize, uint32_t alignment) {
    if (statePool != nullptr) return true;
    if (zone == nullptr) return false;
    statePool = Mem_CreatePool(zone, blockSize, kFxBlenderStateSlots, 0, alignment, 0, 0);
    return statePool != nullptr;
}

// Returns raw memory for a state to be constructed in, or null when there is no pool, the block is
// too small or too weakly aligned, or the pool gives none. All these cases lead to the same
// report, which is printed once per blender.
void* Blender::AllocStateBlock(uint32_t size, uint32_t alignment) {
    void* block = nullptr;
    if (statePool != nullptr && size <= statePool->blockSize && alignment <= statePool->alignment)
        block = Mem_PoolAlloc(statePool);
    if (block == nullptr) ReportStatesExhausted();
    return block;
}

void Blender::ReportStatesExhausted() {
    if (!statesExhaustedReported_)
        tb::DebugPrintf("blender (channel %d, view %d): all %d states are in use; the request is refused "
                        "(raise kFxBlenderStateSlots)\n",
                        channel, view, kFxBlenderStateSlots);
    statesExhaustedReported_ = true;
}

void Blender::AppendState(State* state) {
    // Marks the record index as stale; CreateStateBackedEntry brings it up to date again when it
    // has added the new state itself.
    ++listGeneration_;
    state->next = nullptr;
    state->prev = stateTail;
    (stateTail != nullptr ? stateTail->next : stateHead) = state;
    stateTail = state;
    ++stateCount_;
}

void Blender::UnlinkState(State* state) {
    ++listGeneration_;
    (state->prev != nullptr ? state->prev->next : stateHead) = state->next;
    (state->next != nullptr ? state->next->prev : stateTail) = state->prev;
    // Null links, together with not being the head, are how DestroyState recognises a state that
    // is in no list.
    state->next = nullptr;
    state->prev = nullptr;
    --stateCount_;
}

// Accepts listed and unlisted states, as StartBlend may drop one before it is appended. A state
// that is alone in the list has two null links, hence the extra test against the head. The
// reference count is not looked at, so entries that point at the state must be gone or about to
// go.
void Blender::DestroyState(State* state) {
    if (state == nullptr) return;
    if (state->prev != nullptr || state->next != nullptr || stateHead == state) UnlinkState(state);
    state->~State();
    // Memory goes back only if the pool owns it; a state placed elsewhere is destructed and its
    // storage left alone.
    if (statePool != nullptr && Mem_PoolOwns(statePool, state)) Mem_PoolFree(statePool, state);
}

State* Blender::GetState(fxBlendId id) const {
    const uint32_t slot = fxBlendId_Slot(id);
    // The whole id is compared, serial included. If slot 0 of channel 3 passes from serial 1 to
    // serial 5, the table holds 40963 and a lookup of the old 8195 gives null instead of the newer
    // state.
    return id != 0 && stateIds[slot] == id ? states[slot] : nullptr;
}

} // namespace blender

// --- fxBlender --------------------------------------------------------------------------------

fxBlender::fxBlender(int32_t blenderChannel, int32_t blenderView) : Blender(blenderChannel, blenderView) {
    std::memset(stateIndex_, 0xFF, sizeof stateIndex_);
    FreePendingEntries();
}

fxBlender::~fxBlender() {
    Clear();
    fxBlenderTable_Unregister(this);
}

int32_t fxBlender::ActiveCount() const {
    int32_t n = 0;
    for (const fxBlendEntry* e = activeHead; e != nullptr; e = e->next) ++n;
    return n;
}

int32_t fxBlender::PendingCount() const {
    int32_t n = 0;
    for (const fxBlendEntry* e = pendingHead; e != nullptr; e = e->next) ++n;
    return n;
}

// Entries go before states, because an entry may point at a state and hold a reference on it.
void fxBlender::Clear() {
    active = 0;
    FreePendingEntries();
    while (fxBlendEntry* entry = activeHead) {
        Unlink(&activeHead, &activeTail, entry);
        FreeEntry(entry);
    }
    while (stateHead != nullptr) DestroyState(stateHead);
}

void fxBlender::FreeEntriesOfState(const blender::State* state) {
    for (fxBlendEntry** head : {&activeHead, &pendingHead}) {
        fxBlendEntry** tail = head == &activeHead ? &activeTail : &pendingTail;
        for (fxBlendEntry* e = *head; e != nullptr;) {
            // The follower is read before the entry is freed, since a release clears the links.
            fxBlendEntry* next = e->next;
            if (e->state == state) {
                Unlink(head, tail, e);
                FreeEntry(e);
            }
            e = next;
        }
    }
}

// Removes everything that belongs to a package, in both lists and among the states. Null is
// refused at once, as it would otherwise match every entry and state without a package.
void fxBlender::RemoveOwner(wadContext* package) {
    if (package == nullptr) return;
    for (fxBlendEntry** head : {&activeHead, &pendingHead}) {
        fxBlendEntry** tail = head == &activeHead ? &activeTail : &pendingTail;
        for (fxBlendEntry* e = *head; e != nullptr;) {
            fxBlendEntry* next = e->next;
            if (e->refs.package == package) {
                Unlink(head, tail, e);
                FreeEntry(e);
            }
            e = next;
        }
    }
    // A state of the package goes whatever its count; entries of other packages that still
    // point at it go first, so that none is left with a dangling state.
    for (blender::State* state = stateHead; state != nullptr;) {
        blender::State* next = state->next;
        if (state->refs.package == package) {
            FreeEntriesOfState(state);
            DestroyState(state);
        }
        state = next;
    }
}

// Makes an entry without a state, good for one frame's contribution. It is in no list yet: the
// caller inserts it, as CreateEntryFor does, or has to release it.
fxBlendEntry* fxBlender::CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                          int32_t sourceTag, const char* entryName) {
    fxBlendEntry* entry = fxBlendEntry_Take();
    if (entry == nullptr) return nullptr;
    fxBlendEntry_Init(entry, sourceTag);
    fxBlend_CopyName(entry->name, entryName);
    entry->refs.record = record;
    entry->requestedPriority = priority;
    entry->sortPriority = priority;
    entry->scale = weight;
    return entry;
}

// Makes an entry that shares the first listed state with this record, or creates that state. The
// entry takes its name from the state, so entryName counts only when the state is new. The result
// is not linked into a list.
fxBlendEntry* fxBlender::CreateStateBackedEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                                int32_t sourceTag, const char* entryName) {
    if (record == nullptr) return nullptr;
    // The entry is taken before the state is looked up or made, so an empty pool leaves no state
    // behind without an entry.
    fxBlendEntry* entry = fxBlendEntry_Take();
    if (entry == nullptr) {
        if (!poolEmptyReported_)
            tb::DebugPrintf("%s: no free blend entry; %s takes no part this frame\n",
                            name != nullptr ? name : "fx", entryName != nullptr ? entryName : "a request");
        poolEmptyReported_ = true;
        return nullptr;
    }
    blender::State* state = FindStateByClient(record);
    if (state == nullptr) {
        fxBlenderTarget target;
        fxBlenderTarget_Clear(&target);
        target.Init(entryName, record, nullptr, nullptr, nullptr, nullptr);
        state = CreateState(target, nullptr, 0);
        if (state == nullptr) {
            // Released directly: the entry has not been initialised for this request and holds no
            // state reference to drop.
            fxBlendEntry_Release(entry);
            return nullptr;
        }
        // A state appended at the tail is the first of its record only when none had it, which
        // is what the index answers: it stays current.
        const bool current = StateIndexCurrent() && indexUsable_;
        AppendState(state);
        // Appending has just bumped the generation; stamping the index with the new value spares
        // the next lookup a full rebuild. If the state could not be indexed, the stamp stays old
        // and the next lookup rebuilds.
        if (current && IndexState(state)) indexGeneration_ = ListGeneration();
    }
    return fxBlendEntry_InitFromState(entry, state, weight, priority, sourceTag);
}

void fxBlender::BeginEvaluate() {
    pendingCount = 0;
    for (fxBlendEntry* e = pendingHead; e != nullptr; e = e->next) {
        ++pendingCount;
        // DistributeLayerWeights sums these values, so this pass has to come before it.
        e->effectiveWeight = EffectiveWeight(*e);
    }
}

void fxBlender::EndEvaluate() {
    if (pendingTail == nullptr) {
        topName[0] = '\0';
        active = 0;
        return;
    }
    // The tail has the highest sort priority, and among equals it is the one inserted last.
    fxBlend_CopyName(topName, pendingTail->name);
    active = 1;
}

void fxBlender::Evaluate() {
    BeginEvaluate();
    EndEvaluate();
}

void fxBlender::InsertActive(fxBlendEntry* entry) {
    // The search starts at the tail, so an entry that belongs at the end is placed without walking
    // the list.
    LinkAfter(&activeHead, &activeTail, LastNotAbove(activeHead, activeTail, entry->sortPriority), entry);
}

void fxBlender::InsertPending(fxBlendEntry* entry) {
    LinkAfter(&pendingHead, &pendingTail, LastNotAbove(pendingHead, pendingTail, entry->sortPriority), entry);
}

void fxBlender::StartBlend(fxBlendId* outId, const fxBlenderTarget& target, int32_t holdMode,
                           const dc::tActionEffect* action, int32_t luaIndex, int32_t sourceTag) {
    *outId = 0;
    if (target.refs.record == nullptr) return;
    blender::State* state = CreateState(target, action, luaIndex);
    if (state == nullptr) return;
    if (state->id == 0) {
        // Every slot holds a state: a state without an id could never be named, fed or stopped.
        ReportStatesExhausted();
        // The state is not in the list yet; DestroyState sees that and just destructs it and
        // returns its block.
        DestroyState(state);
        return;
    }
    AppendState(state);
    fxBlendEntry* entry = fxBlendEntry_Take();
    if (entry == nullptr) {
        DestroyState(state);
        return;
    }
    fxBlendEntry_InitFromStateParams(entry, state, sourceTag);
    // A timed hold needs a duration. With the default of -1 the entry holds for as long as its
    // state is held; a duration of 0 stays timed.
    entry->holdMode = holdMode == kHold_Timed && entry->duration < 0.0f ? kHold_WhileStateHeld : holdMode;
    InsertActive(entry);
    *outId = state->id;
}

void fxBlender::AddWeightById(fxBlendId id, float x) {
    for (fxBlendEntry* e = activeHead; e != nullptr; e = e->next) {
        if (e->state == nullptr || e->state->id != id) continue;
        e->fed = 1;
        const float w = e->pendingWeight + x;
        // The sum is clamped at each call, so the order of feeds matters: 0.8, 0.8 and -0.5 give
        // 0.5, not 1.0. A NaN fails the first test and stores 0.
        e->pendingWeight = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
    }
}

// Moves the matching active entries to their fade-out; they leave the list later, when Advance
// returns false. The elapsed fade-out time is not reset, so a second stop does not rewind a fade
// under way.
void fxBlender::StopById(fxBlendId id, const dc::tTween* tweenOut) {
    if (id == 0) return;
    for (fxBlendEntry* e = activeHead; e != nullptr; e = e->next) {
        if (e->state == nullptr || e->state->id != id) continue;
        // A null tween or a negative time keeps the entry's own fade-out; a time of 0 replaces it.
        if (tweenOut != nullptr && tweenOut->Time >= 0.0f) e->tweenOut = *tweenOut;
        e->phase = kPhase_FadeOut;
    }
}

void fxBlender::StopByTarget(const fxBlenderTarget& target, const dc::tTween* tweenOut) {
    for (fxBlendEntry* e = activeHead; e != nullptr; e = e->next) {
        // Record and owner client are compared on the state, not on the entry; the target's name,
        // object and package play no part.
        if (e->state == nullptr || e->state->refs.record != target.refs.record ||
            e->state->refs.ownerClient != target.refs.ownerClient)
            continue;
        if (tweenOut != nullptr && tweenOut->Time >= 0.0f) e->tweenOut = *tweenOut;
        e->phase = kPhase_FadeOut;
    }
}

fxBlendEntry* fxBlender::FindActive(const dc::tEffectParm* record, const goClient* ownerClient) const {
    for (fxBlendEntry* e = activeHead; e != nullptr; e = e->next)
        if (e->state != nullptr && e->state->refs.record == record &&
            e->state->refs.ownerClient == ownerClient && GetState(e->state->id) == e->state)
            return e;
    return nullptr;
}

// A world pause freezes a blender that was active: nothing advances, and active and topName keep
// their last values. View 1 and forced updates run on regardless. The pending list is emptied in
// either case, so contributions queued during a pause do not pile up.
bool fxBlender::Update(bool force) {
    const bool frozen = fxBlender_WorldPaused() && active != 0 && !force && view != 1;
    if (!frozen) {
        UpdateBlends();
        // Runs between the two other steps because the copies made by UpdateBlends hold
        // references: a state that still contributes this frame is refreshed, not destroyed.
        PurgeStates();
        Evaluate();
    }
    FreePendingEntries();
    return enabled != 0 && (active != 0 || frozen);
}

void fxBlender::UpdateBlends() {
    const float dt = FrameClock_TimeGroupStep(kBlendTimeGroup);
    // The active list is in priority order, so each copy lands at or after the one before.
    fxBlendEntry* cursor = pendingTail;
    for (fxBlendEntry* e = activeHead; e != nullptr;) {
        fxBlendEntry* next = e->next;
        // Entries of an inactive package are neither advanced nor copied, and go on from the same
        // point once it is active again.
        if (e->refs.package != nullptr && !e->refs.package->IsActive()) {
            e = next;
            continue;
        }
        if (!e->Advance(dt)) {
            Unlink(&activeHead, &activeTail, e);
            FreeEntry(e);
            e = next;
            continue;
        }
        // With the pool empty the entry has still advanced; it merely contributes nothing this
        // frame.
        if (fxBlendEntry* copy = fxBlendEntry_Take()) {
            // The copy's scale carries the envelope: a scale of 0.8 halfway through a linear fade,
            // envelope 0.5, gives 0.4. The original keeps its scale, so the envelope does not
            // compound over frames.
            fxBlendEntry_InitCopy(copy, *e, e->scale * e->envelope);
            cursor = LastNotAbove(pendingHead, cursor, copy->sortPriority);
            LinkAfter(&pendingHead, &pendingTail, cursor, copy);
            cursor = copy;
        }
        e = next;
    }
}

void fxBlender::PurgeStates() {
    for (blender::State* state = stateHead; state != nullptr;) {
        blender::State* next = state->next;
        if (state->referenceCount > 0)
            state->Refresh();
        else
            DestroyState(state);
        state = next;
    }
}

// Refreshes the referenced states that this pass has not reached yet and destroys the unreferenced
// ones among them. States already stamped with refreshPass are left alone, so none is refreshed
// twice in a pass.
void fxBlender::PurgeStatesNotRefreshed() {
    // Entries point only at listed states, so a pass that refreshed as many states as are
    // listed has refreshed them all and left none unreferenced.
    if (refreshedInPass == StateCount()) return;
    for (blender::State* state = stateHead; state != nullptr;) {
        blender::State* next = state->next;
        if (state->refreshPass != refreshPass) {
            if (state->referenceCount > 0) {
                state->refreshPass = refreshPass;
                ++refreshedInPass;
                state->Refresh();
            } else {
                DestroyState(state);
            }
        }
        state = next;
    }
}

void fxBlender::FreePendingEntries() {
    // The whole list goes: no entry needs unlinking from its neighbours.
    for (fxBlendEntry* entry = pendingHead; entry != nullptr;) {
        fxBlendEntry* next = entry->next;
        FreeEntry(entry);
        entry = next;
    }
    pendingHead = nullptr;
    pendingTail = nullptr;
}

namespace {

// Marks an empty index cell; slots run from 0 to 127, so no real slot has this value.
constexpr uint8_t kNoSlot = 0xFF;

uint32_t RecordHash(const void* record) {
    const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(record)) * 0x9E3779B97F4A7C15ull;
    // The top byte is used because the multiplication carries the pointer's bits upwards; the low
    // bits of aligned addresses are zero and would make many records collide.
    return uint32_t(x >> 56);
}

} // namespace

// Enters a state by linear probing under its record. False means that it has no valid slot to
// store, and the index then cannot answer for it. The cells hold slot numbers, so a removed state
// would leave a stale cell; the generation check catches that before a lookup.
bool fxBlender::IndexState(blender::State* state) const {
    if (state->id == 0 || GetState(state->id) != state) return false;
    const dc::tEffectParm* record = state->GetParams();
    for (uint32_t h = RecordHash(record) % kStateIndexSize;; h = (h + 1) % kStateIndexSize) {
        const uint8_t slot = stateIndex_[h];
        if (slot == kNoSlot) {
            stateIndex_[h] = static_cast<uint8_t>(fxBlendId_Slot(state->id));
            return true;
        }
        if (states[slot]->GetParams() == record) return true; // an earlier state stays first
    }
}

void fxBlender::RebuildStateIndex() const {
    std::memset(stateIndex_, kNoSlot, sizeof stateIndex_);
    indexGeneration_ = ListGeneration();
    indexUsable_ = true;
    // Every listed state with an id has a slot of its own, so at most half the index fills.
    for (blender::State* state = stateHead; state != nullptr; state = state->next) {
        if (!IndexState(state)) {
            // One state without an id spoils the whole index, as a miss would no longer prove that
            // the record has no state. Lookups walk the list until the next change to it brings
            // another rebuild.
            indexUsable_ = false;
            return;
        }
    }
}

blender::State* fxBlender::FindStateByClient(const dc::tEffectParm* record) const {
    if (!StateIndexCurrent()) RebuildStateIndex();
    if (!indexUsable_) {
        for (blender::State* state = stateHead; state != nullptr; state = state->next)
            if (state->GetParams() == record) return state;
        return nullptr;
    }
    for (uint32_t h = RecordHash(record) % kStateIndexSize;; h = (h + 1) % kStateIndexSize) {
        const uint8_t slot = stateIndex_[h];
        // An empty cell ends the probe chain, so no listed state has the record.
        if (slot == kNoSlot) return nullptr;
        if (states[slot]->GetParams() == record) return states[slot];
    }
}

fxBlendEntry* fxBlender::CreateEntryFor(const dc::tEffectParm* record, float weight, int64_t priority,
                                        int32_t sourceTag, const char* entryName) {
    fxBlendEntry* entry = CreateBlendEntry(record, weight, priority, sourceTag, entryName);
    if (entry != nullptr) InsertPending(entry);
    return entry;
}

// Shares the frame out from the highest priority down: each group of equal priority takes from
// what the groups above left over. Say the top group sums to 0.5 and the next has weights 1.5 and
// 0.5. The top takes 0.5; the next is scaled by 0.5 / 2 = 0.25 and gets 0.375 and 0.125, together
// 1. The effective weights must be computed beforehand.
void fxBlender::DistributeLayerWeights() {
    for (blender::State* state = stateHead; state != nullptr; state = state->next) {
        // Last frame's total is kept before the sum restarts at zero, as several entries may add
        // to one state below.
        state->lastWeight = state->accumulatedWeight;
        state->accumulatedWeight = 0.0f;
    }
    auto groupSum = [](fxBlendEntry* last, fxBlendEntry** first) {
        float sum = 0.0f;
        fxBlendEntry* e = last;
        for (; e != nullptr && e->sortPriority == last->sortPriority; e = e->prev) sum += e->effectiveWeight;
        *first = e; // the entry before the group
        return sum;
    };
    // The first walk keeps each group's sum and where it starts, so the second walks each
    // group once (a frame has few groups; past the kept ones they are summed again).
    constexpr int32_t kKept = 32;
    float sums[kKept];
    fxBlendEntry* befores[kKept];
    int32_t groups = 0;
    float uncovered = 1.0f;
    for (fxBlendEntry* e = pendingTail; e != nullptr;) {
        // The starting entry is passed by value, so e can also receive the entry where the next
        // group begins.
        const float s = groupSum(e, &e);
        if (groups < kKept) {
            sums[groups] = s;
            befores[groups] = e;
        }
        ++groups;
        uncovered *= 1.0f - (s < 1.0f ? s : 1.0f);
    }
    const float covered = 1.0f - uncovered;
    const float coverage = covered < 1.0f ? covered : 1.0f;
    float remaining = 1.0f;
    int32_t group = 0;
    for (fxBlendEntry* last = pendingTail; last != nullptr; ++group) {
        fxBlendEntry* before = nullptr;
        float s;
        if (group < kKept) {
            s = sums[group];
            before = befores[group];
        } else {
            s = groupSum(last, &before);
        }
        if (s > 0.0f) {
            // A group above 1 is scaled down to fill exactly what remains; one at or below 1 keeps
            // its proportions and leaves the rest to lower groups.
            const float f = s > 1.0f ? remaining / s : remaining;
            for (fxBlendEntry* e = last; e != before; e = e->prev) {
                const float c = f * e->effectiveWeight * coverage;
                e->layerShare += c;
                if (e->state != nullptr) e->state->accumulatedWeight += c;
            }
        }
        remaining *= 1.0f - (s < 1.0f ? s : 1.0f);
        last = before;
    }
}

// Writes the action's own settings over a parameter record the caller may modify, and tells
// whether any were given. A negative time or duration means not given, while 0 is a real value: a
// fade time of 0 replaces the record's.
bool fxActionEffect_ApplyOverrides(const dc::tActionEffect& action, dc::tEffectParm* local) {
    bool applied = false;
    if (action.TweenIn.Time >= 0.0f) {
        local->TweenIn = action.TweenIn;
        applied = true;
    }
    if (action.TweenOut.Time >= 0.0f) {
        local->TweenOut = action.TweenOut;
        applied = true;
    }
    if (action.Duration >= 0.0f) {
        local->Duration = action.Duration;
        applied = true;
    }
    // The two lowest int values leave the record's priority as it is; other negative priorities,
    // such as -5, are applied.
    if (action.Priority > INT_MIN + 1) {
        local->Priority = action.Priority;
        applied = true;
    }
    return applied;
}
