// The emitters' program-wide state: SoundLock, the detached-event table, the black-screen flag,
// the pause states, the neighbours, sound object ids, the instance pool and the operations
// game-object code reaches emitters through.
#include "sound/emitter.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "sound/banks.h"
#include "sound/sound_server.h"

#include <atomic>
#include <cstdlib>

namespace sound::wwise {
namespace {

using namespace soundkit;

// Holds what emitters share beyond their own lifetime. An instance that outlives its emitter is
// copied into a packed table under SoundLock, where stale entries are stopped but stay until they
// are removed or the table is cleared. Flags, pause states and the id counter are atomics, while
// the neighbours are plain function pointers that replace the default lookups when installed.
// InstancePool hands out event instances from chunks through a free list, and the operation table
// at the end lets game-object code reach emitters through goClient pointers.
EmitterNeighbours g_emitterNeighbours;
std::atomic<bool> g_blackScreenEnded{false};
// Two separate atomics: a reader may see the new first state together with the old second one.
std::atomic<uint8_t> g_pauseStates[2] = {};
std::atomic<GameObjectId> g_nextObjectId{1};

// Copies of instances whose emitter let them go while they still played. Under SoundLock.
EventInstance g_detached[kDetachedEventSlots];
// Entries 0 up to this count are in use, with no gaps between them. Read and changed under
// SoundLock.
uint32_t g_detachedCount = 0;

// Asks the kit to stop the sound but leaves the table entry alone. The caller holds SoundLock.
void StopDetached(const EventInstance& instance) {
    if (instance.playingId != kInvalidPlayingId) StopPlayingID(instance.playingId, 100, kCurveLinear);
}

} // namespace

// ---- the lock, the table, program-wide state -------------------------------------------------

sysCriticalSection* SoundLock() {
    // Static storage: the lock outlives every heap an emitter could be made on.
    static sysCriticalSection* lock = [] {
        // A function-local static is initialised once even when several threads arrive together,
        // so the section is ready before anyone can enter it.
        static sysCriticalSection section;
        CriticalSection_Init(&section, "WwiseEmitter", kCriticalSectionSpin);
        return &section;
    }();
    return lock;
}

bool DetachedEvents_Add(const EventInstance& instance) {
    ScopedCriticalSection hold(SoundLock());
    // An entry is still accepted when the count equals kDetachedEventLimit, so the table needs at
    // least kDetachedEventLimit + 1 slots.
    if (g_detachedCount > kDetachedEventLimit) return false;
    EventInstance& slot = g_detached[g_detachedCount++];
    slot = instance;
    // The copied links lead into the emitter's own list, which this entry no longer belongs to.
    slot.next = slot.prev = nullptr;
    return true;
}

uint32_t DetachedEvents_Count() {
    ScopedCriticalSection hold(SoundLock());
    return g_detachedCount;
}

// Returns a copy, which stays usable after the lock is released. An index past the end gives a
// default instance, so a count taken earlier may have gone stale without harm.
EventInstance DetachedEvents_At(uint32_t index) {
    ScopedCriticalSection hold(SoundLock());
    return index < g_detachedCount ? g_detached[index] : EventInstance{};
}

void DetachedEvents_RemoveAt(uint32_t index) {
    ScopedCriticalSection hold(SoundLock());
    if (index >= g_detachedCount) return;
    // The last entry fills the gap: with 5 entries, removing index 1 moves entry 4 there and
    // empties slot 4. Order is not kept, so a loop that removes must look at the same index again.
    g_detached[index] = g_detached[--g_detachedCount];
    g_detached[g_detachedCount] = EventInstance{};
    g_detached[g_detachedCount].duration = -1.0f;
}

void StopStaleDetachedEvents() {
    ScopedCriticalSection hold(SoundLock());
    const uint32_t now = SoundFrameCounter();
    for (uint32_t i = 0; i < g_detachedCount; ++i) {
        EventInstance& e = g_detached[i];
        // The unsigned difference survives a wrap of the frame counter: detached at 0xFFFFFFFE and
        // now at 3 gives an age of 5.
        if (e.handled != 0 || now - static_cast<uint32_t>(e.detachFrame) <= kDetachedStaleFrames) continue;
        StopDetached(e);
        e.handled = 1; // one stop; the entry waits for its end-of-event callback
    }
}

// Returns how many entries had a playing id. The entries stay in the table and are not marked as
// handled.
uint32_t StopAllDetachedEvents() {
    ScopedCriticalSection hold(SoundLock());
    uint32_t count = 0;
    for (uint32_t i = 0; i < g_detachedCount; ++i) {
        if (g_detached[i].playingId == kInvalidPlayingId) continue;
        StopDetached(g_detached[i]);
        ++count;
    }
    return count;
}

void DetachedEvents_Clear() {
    ScopedCriticalSection hold(SoundLock());
    // Resets the whole array, not just the used part, and stops no sound; call
    // StopAllDetachedEvents first if they should end.
    for (EventInstance& e : g_detached) {
        e = EventInstance{};
        e.duration = -1.0f;
    }
    g_detachedCount = 0;
}

// Relaxed order is enough for the flag alone; it does not make other writes visible to whoever
// reads it.
void SetBlackScreenEnded(bool ended) {
    g_blackScreenEnded.store(ended, std::memory_order_relaxed);
}
bool BlackScreenEnded() {
    return g_blackScreenEnded.load(std::memory_order_relaxed);
}
void SetPauseStates(uint8_t first, uint8_t second) {
    g_pauseStates[0] = first;
    g_pauseStates[1] = second;
}
uint8_t PauseState(int index) {
    return index == 0 || index == 1 ? g_pauseStates[index].load() : 0;
}

// Copied without a lock, so install neighbours while no other thread uses them. A reference from
// EmitterNeighboursNow sees the new set afterwards.
void SetEmitterNeighbours(const EmitterNeighbours& neighbours) {
    g_emitterNeighbours = neighbours;
}
const EmitterNeighbours& EmitterNeighboursNow() {
    return g_emitterNeighbours;
}

// Hash 0 stands for no event. The kind is checked again on the result, so a lookup that returns a
// client of another kind yields null. An installed findEvent replaces the package lookup, and
// package is then not used.
const SoundEventClient* FindEventClient(uint64_t hash, int32_t kind, wadContext* package) {
    if (hash == 0) return nullptr;
    const SoundEventClient* client =
        g_emitterNeighbours.findEvent != nullptr
            ? g_emitterNeighbours.findEvent(hash, kind)
            : static_cast<const SoundEventClient*>(goFindClientByHash(hash, kind, package));
    return client != nullptr && client->kind == kind ? client : nullptr;
}

WwiseEmitter* OwnerEmitter(goGameObject* owner, uint64_t nameHash) {
    if (owner == nullptr) return nullptr;
    if (g_emitterNeighbours.ownerEmitter != nullptr) return g_emitterNeighbours.ownerEmitter(owner, nameHash);
    return dynamic_cast<WwiseEmitter*>(goGameObject_FindSoundClient(owner, nameHash));
}

wadContext* OwnerPackage(const goGameObject* owner) {
    return goGameObject_GetPackageContext(owner);
}

GameObjectId NextSoundObjectId() {
    for (;;) {
        const GameObjectId id = g_nextObjectId.fetch_add(1, std::memory_order_relaxed);
        // Skips the two reserved values when the counter starts at or wraps onto them. The atomic
        // increment gives concurrent callers different ids.
        if (id != 0 && id != kInvalidGameObject) return id;
    }
}

void SetNextSoundObjectId(GameObjectId next) {
    g_nextObjectId.store(next, std::memory_order_relaxed);
}

// ---- the instance pool ----------------------------------------------------------------------

struct InstancePool::Chunk {
    static constexpr uint32_t kBytes = 65536;
    // The 16 bytes leave room for the link and the alignment of the items. With items of 200
    // bytes, 65520 / 200 gives 327 per chunk.
    static constexpr uint32_t kCount = (kBytes - 16) / sizeof(EventInstance);
    Chunk* next;
    EventInstance items[kCount];
};

// Frees the chunks even when instances are still in use, which leaves their pointers dangling;
// emitters have to go before their pool. No item destructors run.
InstancePool::~InstancePool() {
    if (live_ != 0) tb::DebugPrintf("sound: an instance pool went with %u instances in use\n", live_);
    while (chunks_ != nullptr) {
        Chunk* next = chunks_->next;
        std::free(chunks_);
        chunks_ = next;
    }
}

// Returns null only when a new chunk cannot be had. The instance is not reset: it carries old or
// unset bytes and a free-list link in next, so the caller must fill it in. There is no lock here.
EventInstance* InstancePool::Alloc() {
    if (free_ == nullptr) {
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding:
        // 65500 would become 65504.
        auto* chunk = static_cast<Chunk*>(std::aligned_alloc(16, (sizeof(Chunk) + 15) & ~size_t{15}));
        if (chunk == nullptr) return nullptr;
        chunk->next = chunks_;
        chunks_ = chunk;
        for (EventInstance& item : chunk->items) {
            item.next = free_;
            free_ = &item;
        }
    }
    EventInstance* instance = free_;
    free_ = instance->next;
    ++live_;
    return instance;
}

// Return an instance once and to the pool it came from. A second return would put it in the list
// twice, and two callers would then share it.
void InstancePool::Free(EventInstance* instance) {
    if (instance == nullptr) return;
    instance->next = free_;
    free_ = instance;
    --live_;
}

} // namespace sound::wwise

namespace sound::wwise {
namespace {

// Null for a null client or one of another kind, which turns the operations below into no-ops.
WwiseEmitter* AsEmitter(goClient* client) {
    return dynamic_cast<WwiseEmitter*>(client);
}

// What game-object code asks of an object's emitters.
constexpr goSoundEmitterOps kEmitterOps = {
    [](const goClient* c) -> uint64_t {
        const auto* e = dynamic_cast<const WwiseEmitter*>(c);
        return e != nullptr && e->name != nullptr ? StringHash64NoCase(e->name) : 0;
    },
    [](goClient* c) {
        if (WwiseEmitter* e = AsEmitter(c)) {
            e->ProcessPendingEvents();
            e->ClearPlayRequest();
        }
    },
    [](goClient* c, const float* at) {
        if (WwiseEmitter* e = AsEmitter(c)) e->SetPositionOverride(at);
    },
    [](goClient* c, int32_t mode, float rate) {
        // The mode is narrowed to eight bits, so only 0 to 255 arrive unchanged.
        if (WwiseEmitter* e = AsEmitter(c)) e->SetPlaybackRateMode(static_cast<uint8_t>(mode), rate);
    },
    [](goClient* c, const char* parameter, float value) {
        if (WwiseEmitter* e = AsEmitter(c)) e->SetRTPCByName(parameter, value);
    },
    [](goClient* c, uint64_t hash) {
        if (WwiseEmitter* e = AsEmitter(c)) e->SkipNextPost(hash);
    },
    [](goClient* c, uint64_t hash, int32_t flag) {
        // Tested against 0 before narrowing: a flag of 256 arrives as 1, where a plain cast would
        // make it 0.
        if (WwiseEmitter* e = AsEmitter(c)) e->PostEventByHash(hash, static_cast<uint8_t>(flag != 0), 0);
    },
    [](const goClient* c) -> const char* {
        const auto* e = dynamic_cast<const WwiseEmitter*>(c);
        // Null means the client is not an emitter; an emitter without a name gives an empty
        // string.
        return e == nullptr ? nullptr : e->name != nullptr ? e->name : "";
    },
};

} // namespace

// The table has static storage, so the installed pointer stays valid. Its entries are positional
// and must follow the order of goSoundEmitterOps.
void InstallEmitterOps(bool install) {
    goSeams_InstallSoundEmitters(install ? &kEmitterOps : nullptr);
}

} // namespace sound::wwise
