// The encounter message queue: gameplay code, script nodes and Lua tell the encounter manager
// what happened by posting fixed-size records; the manager executes the previous frame's records
// at the start of its update.
//
//   EncounterMessage message = EncounterMessage_Make(kEncounterCombatMove);
//   EncounterMessage_As<EncounterCombatMovePayload>(&message)->moveType = 1;
//   EncounterMessageQueue::Post(message);        // any thread
//   ...
//   EncounterMessageQueue::ExecutePrevious();    // the manager's update, main thread
//   EncounterMessageQueue::Flip();               // end of the frame, main thread
//
// Two buffers of 100 slots; a post takes its slot with one fetch-add on the receiving buffer's
// counter, copies the record and publishes it by its valid byte (release). Posts past 100 in one
// frame are refused and counted (one log per flip). The flip waits for posts in flight, so the
// buffer it hands to execution is quiet; executing and forgetting read only published slots.
// What each kind means belongs to the encounter manager, which installs the executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int32_t kEncounterQueueCapacity = 100;
inline constexpr int32_t kEncounterPayloadBytes = 152;
inline constexpr int32_t kEncounterNameBytes = 64;
inline constexpr int64_t kEncounterKindCount = 22;

/// The encounter manager's kinds (its numbers).
enum eEncounterKind : int64_t {
    kEncounterStarted = 0,
    kEncounterPaused = 1,
    kEncounterEnd = 2,
    kEncounterLevelUnloading = 3,
    kEncounterPlayerDeath = 4,
    kEncounterWaveStart = 5,
    kEncounterWaveEnd = 6,
    kEncounterSpawned = 7,
    kEncounterDeath = 8,
    kEncounterDamage = 9,
    kEncounterCombatMove = 10,
    kEncounterArrow = 11,
    kEncounterUnleashed = 12,
    kEncounterLeashExit = 13,
    kEncounterCombatStatus = 14,
    kEncounterLodRanges = 15,
    kEncounterAddSpawn = 16,
    kEncounterWaveDespawned = 17,
    kEncounterEndedToDependents = 18,
    kEncounterForceEnd = 19,
    kEncounterPrestream = 20,
    kEncounterClearGlobal = 21,
};

/// One record: the kind, its payload (zero-filled before the kind's fields are written) and the
/// valid byte (1 posted, 0 cancelled or not yet published).
struct alignas(8) EncounterMessage {
    int64_t kind;
    uint8_t payload[kEncounterPayloadBytes];
    uint8_t valid;

    /// Type and payload copied, the destination's valid byte set to 1.
    static void Copy(EncounterMessage* destination, const EncounterMessage& source);
};
static_assert(sizeof(EncounterMessage) == 168);

/// A zeroed record of a kind.
inline EncounterMessage EncounterMessage_Make(int64_t kind) {
    EncounterMessage message;
    std::memset(&message, 0, sizeof message);
    message.kind = kind;
    return message;
}
template <class Payload> Payload* EncounterMessage_As(EncounterMessage* message) {
    static_assert(sizeof(Payload) <= kEncounterPayloadBytes && alignof(Payload) <= 8);
    return reinterpret_cast<Payload*>(message->payload);
}
template <class Payload> const Payload* EncounterMessage_As(const EncounterMessage* message) {
    static_assert(sizeof(Payload) <= kEncounterPayloadBytes && alignof(Payload) <= 8);
    return reinterpret_cast<const Payload*>(message->payload);
}

/// A payload name from a script: copied with truncation to 63 characters and a terminator; a
/// source without a terminator is read only up to 64 bytes.
void EncounterName_Copy(char (&destination)[kEncounterNameBytes], const char* source);

// The payloads the queue itself reads (to cancel records of objects that go away).
/// Kinds 8, 11, 12, 13, 14 and 16 begin with the creature's handle.
struct EncounterHandlePayload {
    uint64_t creature; // GameObjectId
};
/// Kind 10: the reporting creature, the move type and the running move that carries the node.
struct EncounterCombatMovePayload {
    uint64_t creature; // GameObjectId; 0 when the object's handle was not valid
    uint8_t moveType;  // eCombatMoveType
    const void* move;  // the reporting move
};
/// Kind 9: the damaged creature, the attacker, the amount.
struct EncounterDamagePayload {
    uint64_t victim;
    uint64_t attacker;
    float amount;
};
/// Kind 7: the member and its encounter.
struct EncounterSpawnedPayload {
    char name[kEncounterNameBytes];
    uint64_t creature;
    int32_t wave;
    int32_t element;
};
/// Kind 3: the level that unloads (its id is the pool id of its objects).
struct EncounterLevelPayload {
    const void* level;
};
/// Kind 0: the encounter, its leash zone, its level and how it starts.
struct EncounterStartedPayload {
    char name[kEncounterNameBytes];
    char leashZoneName[kEncounterNameBytes];
    const void* level;
    uint8_t waveCount;
    uint8_t state;
    uint8_t repopulation;
};
/// Kind 4: the killer.
struct EncounterPlayerDeathPayload {
    uint64_t killer;
};

/// What the manager does with a valid record of kinds 0..21.
using EncounterExecutor = void (*)(const EncounterMessage& message, void* user);
/// Installs the manager's executor (null: none; records then run into nothing).
void EncounterMessages_SetExecutor(EncounterExecutor executor, void* user);
/// The installed executor and its user (null: none), for a watcher that passes records on.
EncounterExecutor EncounterMessages_Executor(void** user);

/// Does nothing for a cancelled record or a kind outside 0..21; else hands it to the executor.
void EncounterMessage_Execute(const EncounterMessage& message);

/// The global switch: while set, posters build and post nothing. Any thread.
void EncounterMessages_SetPostingDisabled(bool disabled);
bool EncounterMessages_PostingDisabled();

namespace EncounterMessageQueue {

/// Any thread. False when the receiving buffer is full (the post is refused and counted).
bool Post(const EncounterMessage& message);
/// Main thread: the other buffer receives posts; returns the new current index. Waits for the
/// posts in flight and logs the posts refused since the last flip.
int32_t Flip();
/// Main thread: executes the published records of the buffer that is not current, in slot
/// order, then empties it.
void ExecutePrevious();
/// Main thread: cancels the queued records that refer to a creature going away (its pool id; -1
/// without a record: handles that are not valid still cancel).
void ForgetObject(uint64_t creatureObjectId);
/// Main thread: cancels the records of a level that goes (kinds 0 and 3 naming the level, and
/// handles that are not valid or carry the level's pool id).
void ForgetLevel(const void* level, int32_t levelId);
/// Main thread, before the encounter state is saved: execute, flip, execute, flip.
void DrainForSave();

int32_t CurrentIndex();
/// Posts taken in a buffer so far (capped at the capacity).
int32_t Count(int32_t buffer);
/// A buffer's slot (tests).
const EncounterMessage& Slot(int32_t buffer, int32_t slot);
/// Posts refused since start-up.
int64_t RefusedTotal();
/// Empties both buffers and clears the counters (world reset; no post may be in flight).
void Reset();

} // namespace EncounterMessageQueue
