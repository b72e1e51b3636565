// A creature's nested look-at overrides (the first push applies a script node's values to the
// look-at system, the last pop restores the creature's defaults), its link events and the event
// log they append to, riding as a passenger, the move-link flag, its carry state, and the small
// callback pair lists. Main thread.
//
//   creature->PushLookAtOverride(params);   // nested pushes apply nothing
//   creature->PopLookAtOverride();          // the last pop restores ten values
//   soldier->SetLinkedCreature(eventId, other);
#pragma once

#include <cstdint>

class goGameObject;
class goCreature;

/// The fourteen values of a look-at override, each with its marker (non-zero: not given).
constexpr int32_t kLookAtValues = 14;
/// The values the last pop restores from the creature's defaults; the value after them is set
/// to 0.
constexpr int32_t kLookAtRestoredValues = 10;
struct LookAtOverrideParams {
    float values[kLookAtValues];
    uint32_t unset[kLookAtValues];
};

/// The look-at system's entry of an object id.
struct LookAtEntry {
    uint64_t objectId = 0;
    uint32_t flags = 0; // kLookAtOverridden
    float values[kLookAtValues] = {};
};
constexpr uint32_t kLookAtOverridden = 1;
/// The look-at system is the AI's: its entries come through LookAt_GetEntry
/// (creature_query_seams.h).

/// One entry of the event log: the object, the first handle of the creature object's handle
/// list (or 0), three arguments, the event id, and 1 when a creature was given.
struct CreatureEventLogEntry {
    goGameObject* object;
    uint64_t handle;
    int64_t args[3];
    uint16_t eventId;
    uint16_t withCreature;
};
/// The log's capacity: a full log drops the entry (one log line).
constexpr int32_t kCreatureEventLogCapacity = 256;
int32_t CreatureEventLog_Count();
const CreatureEventLogEntry* CreatureEventLog_Entries();
/// Empties the log (the level's event pass does, once it has read it).
void CreatureEventLog_Clear();

/// The name hash of the marker that says an object carries something.
uint64_t CreatureCarryMarkerId();
/// GetCarryState's answers: 14 carrying, else 14 with bit 30.
constexpr uint32_t kCarryStateCarrying = 14;
constexpr uint32_t kCarryStateNotCarrying = 14u | (1u << 30);
/// goSoldier::GetQueryFilterWord's answers: the other way round, bit 30 while carrying.
constexpr uint64_t kQueryFilterWord = 14;
constexpr uint64_t kQueryFilterWordCarrying = 0x4000000E;

/// A callback pair list: parallel arrays of callbacks and their data, capacity 5.
using CreatureCallback = void (*)(void* handler, void* data);
constexpr int32_t kCallbackListCapacity = 5;
struct CallbackPairList {
    CreatureCallback callbacks[kCallbackListCapacity] = {};
    void* data[kCallbackListCapacity] = {};
    int32_t count = 0;
};
/// Appends; false (nothing changed) when 5 pairs are stored.
bool CallbackList_Add(CallbackPairList* list, CreatureCallback callback, void* data);
bool CallbackList_AddDefault(CallbackPairList* list, void* data);
/// Removes the first matching pair by moving the last into its place; whether one was found.
bool CallbackList_Remove(CallbackPairList* list, CreatureCallback callback, void* data);
bool CallbackList_RemoveDefault(CallbackPairList* list, void* data);
/// The default callback: forwards to the handler only when the handler, the list's count and the
/// data are all non-zero.
void CallbackList_DefaultCallback(void* handler, void* data);
/// Calls every pair with the handler.
void CallbackList_Run(const CallbackPairList* list, void* handler);
