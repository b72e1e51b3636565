#include "script/interact_nodes/suspended_bodies.h"

#include "core/system/debug_output.h"
#include "script/interact_nodes/interact_node_fields.h"

#include <algorithm>

namespace {

struct Record {
    uint64_t creatureId;
    uint64_t objectId;
    uint64_t bodies[kSuspendedBodiesPerRecord];
    int32_t count;
};

Record g_records[kSuspendedBodyRecords];
int32_t g_recordCount = 0;

Record* Find(uint64_t creatureId) {
    for (int32_t i = 0; i < g_recordCount; ++i)
        if (g_records[i].creatureId == creatureId) return &g_records[i];
    return nullptr;
}

// The record leaves the table before its bodies go back, so that a call back from the
// reactivation finds it closed.
void Close(Record* record, bool handBack) {
    const Record closed = *record;
    *record = g_records[--g_recordCount];
    if (!handBack || closed.count == 0) return;
    const InteractNodeFields& f = InteractNodes();
    // An object that went took its bodies with it.
    if (goGameObject* object = f.resolveObject(closed.objectId))
        f.reactivateBodies(object, closed.bodies, closed.count);
}

// Records of creatures that are gone: nobody will end their interactions.
void PurgeGone() {
    const InteractNodeFields& f = InteractNodes();
    for (int32_t i = 0; i < g_recordCount;) {
        if (f.resolveObject(g_records[i].creatureId) == nullptr)
            Close(&g_records[i], true); // the moved-in record is examined next
        else
            ++i;
    }
}

} // namespace

void SuspendedBodies_Take(goSoldier* creature, goGameObject* object, int32_t rootJoint) {
    const InteractNodeFields& f = InteractNodes();
    const uint64_t creatureId = creature != nullptr ? f.objectId(creature) : 0;
    const uint64_t objectId = object != nullptr ? f.idOfObject(object) : 0;
    if (creatureId == 0 || objectId == 0) {
        // Without ids nothing could hand the bodies back: they stay in the simulation.
        tb::DebugPrintf("SCR_InteractLerpToJoint: the creature or its object has no id; its bodies stay\n");
        return;
    }
    Record* record = Find(creatureId);
    if (record != nullptr && record->objectId != objectId) {
        Close(record, true);
        record = nullptr;
    }
    if (record == nullptr && g_recordCount == kSuspendedBodyRecords) PurgeGone();
    if (record == nullptr && g_recordCount == kSuspendedBodyRecords) {
        tb::DebugPrintf("SCR_InteractLerpToJoint: %d interactions hold suspended bodies; this object's stay\n",
                        kSuspendedBodyRecords);
        return;
    }
    // Never take out more than the record can hand back.
    uint64_t taken[kSuspendedBodiesPerRecord];
    const int32_t room = kSuspendedBodiesPerRecord - (record != nullptr ? record->count : 0);
    const int32_t n = std::clamp(f.detachBodies(object, rootJoint, taken, room), 0, room);
    if (n == 0) return;
    if (record == nullptr) {
        record = &g_records[g_recordCount++];
        *record = Record{creatureId, objectId, {}, 0};
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t* held = record->bodies;
        if (std::find(held, held + record->count, taken[i]) == held + record->count)
            record->bodies[record->count++] = taken[i];
    }
}

void SuspendedBodies_InteractionEnded(uint64_t creatureId, bool aborted) {
    if (Record* record = creatureId != 0 ? Find(creatureId) : nullptr) Close(record, aborted);
}

void SuspendedBodies_NodeStopped(uint64_t creatureId, goGameObject* object) {
    Record* record = creatureId != 0 ? Find(creatureId) : nullptr;
    if (record == nullptr) return;
    const uint64_t current = object != nullptr ? InteractNodes().idOfObject(object) : 0;
    if (current != record->objectId) Close(record, true);
}

int32_t SuspendedBodies_Count(uint64_t creatureId) {
    const Record* record = creatureId != 0 ? Find(creatureId) : nullptr;
    return record != nullptr ? record->count : 0;
}

void SuspendedBodies_Clear() {
    g_recordCount = 0;
}
