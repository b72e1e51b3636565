/*
 * Keeps the state a creature shares with the look-at system, its carrier and the event system, and
 * runs small lists of callbacks. Look-at pushes and pops must pair up, because a count on the
 * creature decides which push writes the look-at entry and which pop restores it. Events go two
 * ways at once: into a fixed log that fills until CreatureEventLog_Clear, and out through
 * Event_PostForGameObject. The carry queries both read one marker on the creature's object.
 */
#include "gameobjects/creatures/soldier/creature_look_at.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"

namespace {

CreatureEventLogEntry g_eventLog[kCreatureEventLogCapacity];
int32_t g_eventLogCount = 0;
bool g_eventLogFullReported = false;

constexpr uint64_t kCarryingMarker = StringHash64NoCase("Carrying");
/// The time groups of a passenger and of a creature on its own.
constexpr uint32_t kTimeGroupPassenger = 2;
constexpr uint32_t kTimeGroupOwn = 1;

// The entry holds the object as a bare pointer and nothing here keeps that object alive, so the
// log has to be read while its objects still exist.
void AppendEvent(goGameObject* object, uint64_t handle, uint16_t eventId, int32_t a, int32_t b, int32_t c,
                 bool withCreature) {
    if (g_eventLogCount >= kCreatureEventLogCapacity) {
        // A full log drops the entry; one line until the log is emptied.
        if (!g_eventLogFullReported)
            tb::DebugPrintf("PostCreatureEvent: the event log holds %d entries; event %u dropped\n",
                            kCreatureEventLogCapacity, unsigned(eventId));
        g_eventLogFullReported = true;
        return;
    }
    g_eventLog[g_eventLogCount++] =
        CreatureEventLogEntry{object, handle, {a, b, c}, eventId, uint16_t(withCreature ? 1 : 0)};
}

// Packs pool, spawn-array bit and slot into the id that look-at entries are looked up by. No
// object, or a negative pool or slot, gives 0.
uint64_t ObjectIdOf(const goCreature* creature) {
    const goGameObject* object = creature->gameObject;
    return object != nullptr && object->poolId >= 0 && object->slotIndex >= 0
               ? GameObjectId_Pack(uint16_t(object->poolId), (object->state & kGoStateSpawnArray) != 0,
                                   uint32_t(object->slotIndex))
               : 0;
}

} // namespace

int32_t CreatureEventLog_Count() {
    return g_eventLogCount;
}
// This is the live array, not a copy: only the first CreatureEventLog_Count() entries count, and
// the ones behind them may be left over from before the last clear.
const CreatureEventLogEntry* CreatureEventLog_Entries() {
    return g_eventLog;
}
void CreatureEventLog_Clear() {
    g_eventLogCount = 0;
    // Reset together with the count, or the next full log would drop its events without the one
    // line that reports it.
    g_eventLogFullReported = false;
}

uint64_t CreatureCarryMarkerId() {
    return kCarryingMarker;
}

void goCreature::PostCreatureEvent(goCreature* creature, goCreature* other, uint16_t eventId, int32_t a,
                                   int32_t b, int32_t c) {
    if (creature == nullptr) return;
    TypedHandle first = 0;
    TypedHandle_FirstOfObject(&first, creature->gameObject);
    // With another creature the log gets two entries, one per object, both carrying the first
    // creature's handle and a 1. The event itself is posted once, for the first creature, even
    // when a full log dropped the entries.
    AppendEvent(creature->gameObject, first, eventId, a, b, c, other != nullptr);
    if (other != nullptr) AppendEvent(other->gameObject, first, eventId, a, b, c, true);
    Event_PostForGameObject(eventId, uint32_t(a), uint32_t(b), uint32_t(c), creature->gameObject);
}

void goSoldier::SetLinkedCreature(uint16_t eventId, goCreature* other) {
    TypedHandle otherHandle = 0;
    if (other != nullptr) other->GetControllerHandle(&otherHandle);
    const auto* otherSoldier = dynamic_cast<const goSoldier*>(other);
    // Null for the other creature keeps this to a single log entry; the partner travels in the
    // arguments instead. A partner that is not a goSoldier gives script id 0 but still its handle.
    PostCreatureEvent(this, nullptr, eventId, int32_t(scriptId),
                      otherSoldier != nullptr ? int32_t(otherSoldier->scriptId) : 0,
                      int32_t(uint32_t(otherHandle)));
}

void goCreature::PushLookAtOverride(const LookAtOverrideParams& node) {
    if (lookAtOverrideCount == 0) {
        // Only the first push applies its values; nested pushes count.
        if (LookAtEntry* entry = LookAt_GetEntry(ObjectIdOf(this), true)) {
            entry->flags |= kLookAtOverridden;
            // A value marked unset leaves the entry's own in place: with unset[2] = 1, values[2]
            // stays as it was.
            for (int32_t i = 0; i < kLookAtValues; ++i)
                if (node.unset[i] == 0) entry->values[i] = node.values[i];
        }
    }
    // Counted even when no entry was found, so that the matching pop still balances.
    ++lookAtOverrideCount;
}

void goCreature::PopLookAtOverride() {
    if (lookAtOverrideCount == 0) return; // a pop without its push changes nothing
    // Push, push, pop, pop takes the count through 1, 2, 1, 0, and only the step to 0 goes on to
    // restore.
    if (--lookAtOverrideCount != 0) return;
    const uint64_t id = ObjectIdOf(this);
    LookAtEntry* entry = LookAt_GetEntry(id, false);
    if (entry == nullptr || (entry->flags & kLookAtOverridden) == 0) return;
    entry->flags &= ~kLookAtOverridden;
    // The flag is already cleared here, so without an id or defaults the entry is no longer marked
    // as overridden but keeps its present values.
    if (id == 0) return;
    float defaults[kLookAtRestoredValues];
    if (!goCreature_LookAtDefaults(this, defaults)) return;
    for (int32_t i = 0; i < kLookAtRestoredValues; ++i) entry->values[i] = defaults[i];
    // This is index 10, right after the ten restored values; 11 to 13 are not touched.
    entry->values[kLookAtRestoredValues] = 0.0f;
}

void goCreature::EnterAsPassenger(goCreature* carrier) {
    if (gameObject != nullptr) gameObject->timeGroup = kTimeGroupPassenger;
    stateWord |= kCreatureStatePassenger;
    // Stays 0 without a carrier, the same value LeaveAsPassenger writes, so the passenger bit and
    // not the handle tells whether the creature rides.
    TypedHandle carrierHandle = 0;
    if (carrier != nullptr) carrier->GetControllerHandle(&carrierHandle);
    carrierCreature = carrierHandle;
}

void goCreature::LeaveAsPassenger() {
    // Under a level lock the object keeps its present time group; the passenger bit and the
    // carrier handle are cleared either way.
    if (gameObject != nullptr && !goLevel_LocksTimeGroup(gameObject)) gameObject->timeGroup = kTimeGroupOwn;
    stateWord &= ~kCreatureStatePassenger;
    carrierCreature = 0;
}

bool goCreature::IsMoveLinkFlagSet() const {
    bool on = false;
    return msMoveSystem_LinkedRecordFlag(const_cast<goCreature*>(this), &on) && on;
}

void goCreature::SetMoveLinkFlag() {
    msMoveSystem_SetLinkedRecordFlag(this, true);
}

void goCreature::ClearMoveLinkFlag() {
    msMoveSystem_SetLinkedRecordFlag(this, false);
}

uint32_t goCreature::GetCarryState() const {
    return Marker_ObjectHasMarker(gameObject, kCarryingMarker) ? kCarryStateCarrying : kCarryStateNotCarrying;
}

uint64_t goSoldier::GetQueryFilterWord() const {
    return Marker_ObjectHasMarker(gameObject, kCarryingMarker) ? kQueryFilterWordCarrying : kQueryFilterWord;
}

bool CallbackList_Add(CallbackPairList* list, CreatureCallback callback, void* data) {
    if (list == nullptr || list->count >= kCallbackListCapacity) return false;
    list->callbacks[list->count] = callback;
    list->data[list->count] = data;
    ++list->count;
    return true;
}

bool CallbackList_AddDefault(CallbackPairList* list, void* data) {
    return CallbackList_Add(list, &CallbackList_DefaultCallback, data);
}

bool CallbackList_Remove(CallbackPairList* list, CreatureCallback callback, void* data) {
    if (list == nullptr) return false;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->callbacks[i] != callback || list->data[i] != data) continue;
        // The last pair fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        // If the match is the last pair, it is copied onto itself and then cleared. A pair added
        // twice needs two removals.
        const int32_t last = --list->count;
        list->callbacks[i] = list->callbacks[last];
        list->data[i] = list->data[last];
        list->callbacks[last] = nullptr;
        list->data[last] = nullptr;
        return true;
    }
    return false;
}

bool CallbackList_RemoveDefault(CallbackPairList* list, void* data) {
    return CallbackList_Remove(list, &CallbackList_DefaultCallback, data);
}

void CallbackList_DefaultCallback(void* handler, void* data) {
    // The handler is a callback list whose pairs get the data.
    auto* target = static_cast<CallbackPairList*>(handler);
    if (target == nullptr || target->count == 0 || data == nullptr) return;
    // The pair's data becomes the handler of the inner list, which lets one list call through
    // another. The cast above is unchecked, so the outer handler must really be a
    // CallbackPairList.
    CallbackList_Run(target, data);
}

void CallbackList_Run(const CallbackPairList* list, void* handler) {
    if (list == nullptr) return;
    // The count is read again on each turn, so a pair that a callback appends to this list is
    // called in the same run.
    for (int32_t i = 0; i < list->count; ++i)
        if (list->callbacks[i] != nullptr) list->callbacks[i](handler, list->data[i]);
}
