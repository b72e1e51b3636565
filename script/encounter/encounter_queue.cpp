/*
 * Carries event records from posting threads to an installed executor through two fixed buffers
 * that swap roles. Post claims a slot in the current buffer and publishes it, Flip makes the other
 * buffer current, and ExecutePrevious runs and empties the one that is not. The frame order is
 * execute, then flip, so a buffer is empty when it starts to receive again. The two Forget calls
 * cancel waiting records in either buffer by clearing their valid byte, which leaves the slot
 * taken. Posts and the main thread synchronise through atomics alone.
 */
#include "script/encounter/encounter_queue.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_utils.h"
#include "gameobjects/go_pool.h"
#include "script/script_node.h"

#include <atomic>
#include <thread>

namespace {

struct Queue {
    EncounterMessage buffers[2][kEncounterQueueCapacity];
    // Slots claimed per buffer, refused posts included, so a value may exceed the capacity.
    std::atomic<int32_t> counters[2];
    std::atomic<int32_t> current;
    std::atomic<int32_t> inFlight;
    std::atomic<int32_t> refusedSinceFlip;
    // Unlike refusedSinceFlip, this survives a flip; Reset clears it.
    std::atomic<int64_t> refusedTotal;
};

Queue g_queue{};
std::atomic<bool> g_postingDisabled{false};
EncounterExecutor g_executor = nullptr;
void* g_executorUser = nullptr;

// Pairs with the release in StoreValid: a reader that sees 1 also sees the kind and payload
// written before it.
uint8_t LoadValid(const EncounterMessage& message) {
    return std::atomic_ref<const uint8_t>(message.valid).load(std::memory_order_acquire);
}
void StoreValid(EncounterMessage& message, uint8_t value) {
    std::atomic_ref<uint8_t>(message.valid).store(value, std::memory_order_release);
}

// Caps the raw claim count, since a refused post raises it too: after 103 posts the counter is 103
// and this returns 100, which keeps loops inside the array. A counted slot may still be copying,
// so callers check its valid byte as well.
int32_t Published(int32_t buffer) {
    const int32_t count = g_queue.counters[buffer].load(std::memory_order_acquire);
    return count < kEncounterQueueCapacity ? count : kEncounterQueueCapacity;
}

// The object a handle names: its pool, array and slot (sub-object fields left out).
uint64_t ObjectOf(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    return GameObjectId_Pack(parts.poolId, parts.spawnArray, parts.slot);
}
bool Valid(uint64_t id) {
    return GameObjectId_Unpack(id).valid;
}

// A handle cancels when it is not valid or names the object going away.
bool HandleGoes(uint64_t handle, uint64_t object) {
    // An object of 0 matches no handle, so only handles that are not valid cancel then. Comparing
    // through ObjectOf makes a handle to a sub-object match its owner.
    return !Valid(handle) || (object != 0 && ObjectOf(handle) == object);
}
bool HandleInPool(uint64_t handle, int32_t poolId) {
    return !Valid(handle) || GameObjectId_Unpack(handle).poolId == poolId;
}

// The creature handles a record carries (kinds without handles: none).
int32_t HandlesOf(const EncounterMessage& m, uint64_t (&out)[2]) {
    // The payload type must follow the kind, because the handle's offset differs: a spawn record
    // has 64 name bytes before it. Damage gives two handles, and either one going away cancels the
    // record.
    switch (m.kind) {
    case kEncounterPlayerDeath:
        out[0] = EncounterMessage_As<EncounterPlayerDeathPayload>(&m)->killer;
        return 1;
    case kEncounterSpawned:
    case kEncounterAddSpawn: // the spawn's handle follows the encounter name
        out[0] = EncounterMessage_As<EncounterSpawnedPayload>(&m)->creature;
        return 1;
    case kEncounterDamage:
        out[0] = EncounterMessage_As<EncounterDamagePayload>(&m)->victim;
        out[1] = EncounterMessage_As<EncounterDamagePayload>(&m)->attacker;
        return 2;
    case kEncounterDeath:
    // EncounterCombatMovePayload also starts with its creature, so the one-handle view reads it
    // correctly.
    case kEncounterCombatMove:
    case kEncounterArrow:
    case kEncounterUnleashed:
    case kEncounterLeashExit:
    case kEncounterCombatStatus:
        out[0] = EncounterMessage_As<EncounterHandlePayload>(&m)->creature;
        return 1;
    default:
        return 0;
    }
}

// Calls test(record) on every published record of both buffers; a true answer cancels it.
template <class Test> void CancelWhere(Test test) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "encounter records are cancelled on the main thread");
    for (int32_t buffer = 0; buffer < 2; ++buffer) {
        const int32_t count = Published(buffer);
        for (int32_t slot = 0; slot < count; ++slot) {
            EncounterMessage& message = g_queue.buffers[buffer][slot];
            if (LoadValid(message) == 0) continue; // cancelled, or its post still copies
            if (test(message)) StoreValid(message, 0);
        }
    }
}

} // namespace

void EncounterMessage::Copy(EncounterMessage* destination, const EncounterMessage& source) {
    destination->kind = source.kind;
    std::memcpy(destination->payload, source.payload, sizeof destination->payload);
    destination->valid = 1;
}

void EncounterName_Copy(char (&destination)[kEncounterNameBytes], const char* source) {
    if (source == nullptr) {
        std::memset(destination, 0, sizeof destination);
        return;
    }
    // strncpy pads with zeros, so the bytes behind the name are cleared as well.
    StrCopyBounded(destination, source, sizeof destination);
}

void EncounterMessages_SetExecutor(EncounterExecutor executor, void* user) {
    g_executor = executor;
    g_executorUser = user;
}

EncounterExecutor EncounterMessages_Executor(void** user) {
    if (user != nullptr) *user = g_executorUser;
    return g_executor;
}

void EncounterMessage_Execute(const EncounterMessage& message) {
    // Kinds are range-checked here and not in Post, so a record of kind 22 takes a slot but is
    // dropped when its turn comes.
    if (message.valid == 0 || message.kind < 0 || message.kind >= kEncounterKindCount) return;
    // Until the encounter manager installs its executor the records run into nothing.
    if (g_executor != nullptr) g_executor(message, g_executorUser);
}

void EncounterMessages_SetPostingDisabled(bool disabled) {
    // Relaxed is enough because no other data is published through the flag. Post does not read
    // it; posters ask before they build a record.
    g_postingDisabled.store(disabled, std::memory_order_relaxed);
}

bool EncounterMessages_PostingDisabled() {
    return g_postingDisabled.load(std::memory_order_relaxed);
}

namespace EncounterMessageQueue {

bool Post(const EncounterMessage& message) {
    // Counted in flight before the index is read: a flip that follows waits for this copy.
    g_queue.inFlight.fetch_add(1, std::memory_order_seq_cst);
    // Sequential consistency on this load, the increment above and Flip's store and wait rules out
    // the bad interleaving: either this post sees the new index or Flip sees it in flight.
    const int32_t buffer = g_queue.current.load(std::memory_order_seq_cst);
    const int32_t slot = g_queue.counters[buffer].fetch_add(1, std::memory_order_acq_rel);
    bool posted = false;
    if (slot < kEncounterQueueCapacity) {
        EncounterMessage& target = g_queue.buffers[buffer][slot];
        target.kind = message.kind;
        std::memcpy(target.payload, message.payload, sizeof target.payload);
        StoreValid(target, 1);
        posted = true;
    } else {
        g_queue.refusedSinceFlip.fetch_add(1, std::memory_order_relaxed);
        g_queue.refusedTotal.fetch_add(1, std::memory_order_relaxed);
    }
    // Comes after the copy and with release order, so once Flip reads 0 the finished records are
    // visible to it.
    g_queue.inFlight.fetch_sub(1, std::memory_order_release);
    return posted;
}

int32_t Flip() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "the encounter queue flips on the main thread");
    // Toggles the index: 0 gives -1 & 1 = 1, and 1 gives 0.
    const int32_t next = (g_queue.current.load(std::memory_order_relaxed) - 1) & 1;
    g_queue.current.store(next, std::memory_order_seq_cst);
    // A post that read the old index finishes its copy before that buffer is executed.
    while (g_queue.inFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    std::atomic_thread_fence(std::memory_order_acquire);
    const int32_t refused = g_queue.refusedSinceFlip.exchange(0, std::memory_order_relaxed);
    if (refused > 0)
        tb::DebugPrintf("EncounterMessageQueue: %d messages refused this frame (a buffer holds %d)\n",
                        refused, kEncounterQueueCapacity);
    return next;
}

void ExecutePrevious() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "encounter records run on the main thread");
    // The buffer that is not receiving: with current 1 this is (1 + 1) & 1 = 0. Records an
    // executor posts go to the current buffer, so this loop never meets them.
    const int32_t buffer = (g_queue.current.load(std::memory_order_seq_cst) + 1) & 1;
    const int32_t count = Published(buffer);
    for (int32_t slot = 0; slot < count; ++slot) {
        EncounterMessage& message = g_queue.buffers[buffer][slot];
        // Checked slot by slot, so a record cancelled by an earlier one's execution in this pass
        // is skipped.
        if (LoadValid(message) != 0) EncounterMessage_Execute(message);
        // Not valid again until a post publishes the slot anew.
        StoreValid(message, 0);
    }
    // Emptied last; slots are then claimed from 0 again when the buffer next receives.
    g_queue.counters[buffer].exchange(0, std::memory_order_acq_rel);
}

void ForgetObject(uint64_t creatureObjectId) {
    const uint64_t object = Valid(creatureObjectId) ? ObjectOf(creatureObjectId) : 0;
    CancelWhere([object](const EncounterMessage& m) {
        uint64_t handles[2];
        const int32_t count = HandlesOf(m, handles);
        for (int32_t i = 0; i < count; ++i)
            if (HandleGoes(handles[i], object)) return true;
        return false;
    });
}

void ForgetLevel(const void* level, int32_t levelId) {
    CancelWhere([level, levelId](const EncounterMessage& m) {
        // These two kinds carry no creature handle, so they are matched by level pointer. Other
        // kinds without handles fall through with a count of 0 and stay queued.
        if (m.kind == kEncounterStarted)
            return EncounterMessage_As<EncounterStartedPayload>(&m)->level == level;
        if (m.kind == kEncounterLevelUnloading)
            return EncounterMessage_As<EncounterLevelPayload>(&m)->level == level;
        uint64_t handles[2];
        const int32_t count = HandlesOf(m, handles);
        for (int32_t i = 0; i < count; ++i)
            if (HandleInPool(handles[i], levelId)) return true;
        return false;
    });
}

void DrainForSave() {
    // Starting at index 0, this runs buffer 1, flips to 1, runs buffer 0 and flips back to 0.
    // Records posted by the first pass run in the second; those posted by the second wait for the
    // next ExecutePrevious.
    ExecutePrevious();
    Flip();
    ExecutePrevious();
    Flip();
}

int32_t CurrentIndex() {
    return g_queue.current.load(std::memory_order_relaxed);
}

int32_t Count(int32_t buffer) {
    return Published(buffer & 1);
}

const EncounterMessage& Slot(int32_t buffer, int32_t slot) {
    // The buffer number wraps, but the slot is used as given and must lie in 0..99.
    return g_queue.buffers[buffer & 1][slot];
}

int64_t RefusedTotal() {
    return g_queue.refusedTotal.load(std::memory_order_relaxed);
}

void Reset() {
    for (int32_t buffer = 0; buffer < 2; ++buffer) {
        // Clearing the valid bytes matters as much as the counters: a stale 1 would make a newly
        // claimed slot look published before its copy ends.
        for (EncounterMessage& message : g_queue.buffers[buffer]) std::memset(&message, 0, sizeof message);
        g_queue.counters[buffer].store(0, std::memory_order_relaxed);
    }
    g_queue.current.store(0, std::memory_order_relaxed);
    g_queue.refusedSinceFlip.store(0, std::memory_order_relaxed);
    g_queue.refusedTotal.store(0, std::memory_order_relaxed);
}

} // namespace EncounterMessageQueue
