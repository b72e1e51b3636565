/*
 * Runs the queued look-at requests and keeps the slot table through which script boxes learn their
 * handles. A box takes a slot with two holds; the add request stores its handle there and drops
 * one, the remove request drops the other, and the slot is free at zero. This lets either side
 * finish first. The table is plain global state without locks.
 */
#include "gameplay/ai/lookat/lookat_requests.h"

#include "core/system/debug_output.h"
#include "gameplay/ai/lookat/lookat_system.h"

namespace ai {

namespace {

struct LookAtHandleSlot {
    // The handle of the target or override, -1 until the add stores one and also when the add
    // fails.
    int64_t value;
    // Holds left; 0 means the slot is free.
    uint8_t holds;
};
LookAtHandleSlot g_lookAtHandleSlots[kLookAtHandleSlots];
int32_t g_lookAtSlotSearch = 0;
int32_t g_lookAtSlotsInUse = 0;
bool g_lookAtSlotsFullLogged = false;

// A free slot counts as invalid, so reads give -1 and stores and releases on it do nothing.
bool LookAtSlotValid(int32_t slot) {
    return slot >= 0 && slot < kLookAtHandleSlots && g_lookAtHandleSlots[slot].holds != 0;
}

} // namespace

// The search starts after the slot taken last, so a slot just freed is not normally reused at
// once. If the search starts at 5 and 5 is held but 6 is free, it returns 6 and the next search
// starts at 7, wrapping at the table's end.
int32_t LookAtSlot_Take() {
    for (int32_t n = 0; n < kLookAtHandleSlots; ++n) {
        const int32_t i = (g_lookAtSlotSearch + n) % kLookAtHandleSlots;
        if (g_lookAtHandleSlots[i].holds != 0) continue;
        // Two holds: the add request's and the box's.
        g_lookAtHandleSlots[i] = LookAtHandleSlot{-1, 2};
        g_lookAtSlotSearch = (i + 1) % kLookAtHandleSlots;
        ++g_lookAtSlotsInUse;
        return i;
    }
    // Reported once until LookAtSlot_ResetAll, since a script may retry every frame.
    if (!g_lookAtSlotsFullLogged) tb::DebugPrintf("LookAt: all %d handle slots are in use\n", kLookAtHandleSlots);
    g_lookAtSlotsFullLogged = true;
    return -1;
}

int64_t LookAtSlot_Value(int32_t slot) {
    return LookAtSlotValid(slot) ? g_lookAtHandleSlots[slot].value : -1;
}

void LookAtSlot_Store(int32_t slot, int64_t value) {
    if (LookAtSlotValid(slot)) g_lookAtHandleSlots[slot].value = value;
}

void LookAtSlot_Release(int32_t slot) {
    if (!LookAtSlotValid(slot)) return;
    // The validity test above rules out 0, so the unsigned count cannot wrap.
    if (--g_lookAtHandleSlots[slot].holds == 0) --g_lookAtSlotsInUse;
}

int32_t LookAtSlot_InUse() {
    return g_lookAtSlotsInUse;
}

// Frees the slots whatever their holds, so a slot number taken earlier must not be used
// afterwards: it may soon name another box's handle.
void LookAtSlot_ResetAll() {
    for (LookAtHandleSlot& s : g_lookAtHandleSlots) s = LookAtHandleSlot{-1, 0};
    g_lookAtSlotSearch = g_lookAtSlotsInUse = 0;
    g_lookAtSlotsFullLogged = false;
}

} // namespace ai

namespace {
// Hands the result to a direct cell, a slot or both. The store comes before the release, because
// the release may free the slot and a store to a free slot is ignored.
void WriteLookAtHandle(int64_t* cell, int32_t slot, int64_t value) {
    if (cell != nullptr) *cell = value;
    ai::LookAtSlot_Store(slot, value);
    ai::LookAtSlot_Release(slot); // the add's hold
}
// A slot takes precedence over the direct handle.
int64_t LookAtHandleOf(int64_t handle, int32_t slot) {
    return slot >= 0 ? ai::LookAtSlot_Value(slot) : handle;
}
} // namespace

namespace GlobalTarget {

void AddGlobalLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    const int32_t category = ai::LookAt_FindCategory(s, categoryHash);
    // One target object once per category.
    if (category < 0 || ai::LookAt_CategoryHasTarget(s, category, targetId)) {
        // A failed add reports -1 as well, which gives up its hold on the slot.
        WriteLookAtHandle(handle, slot, -1);
        return;
    }
    WriteLookAtHandle(handle, slot,
                ai::LookAt_AddTarget(s, 0, targetId, offset, category, maxDistance, boxWidth, boxHeight));
}
void RemoveGlobalLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    // The handle is read before the release, since a slot without holds reads as -1.
    const int64_t h = LookAtHandleOf(handle, slot);
    ai::LookAtSlot_Release(slot);
    if (h != -1) ai::LookAt_RemoveTarget(ai::LookAt_GetSystem(), h);
}
void ForceLookAtToObjectRequest::Execute(RequestContext* context) {
    (void)context;
    // The change shows at the creature's next turn, and only if the target is among its candidates
    // then.
    if (ai::LookAtEntry* e = ai::LookAt_FindEntry(ai::LookAt_GetSystem(), creatureId))
        e->forcedTarget = targetId;
}
void ClearForcedLookAtToObjectRequest::Execute(RequestContext* context) {
    (void)context;
    // The saved target is cleared too, so no copy of the forced target is left in the entry.
    if (ai::LookAtEntry* e = ai::LookAt_FindEntry(ai::LookAt_GetSystem(), creatureId))
        e->forcedTarget = e->savedForcedTarget = 0;
}

} // namespace GlobalTarget

namespace PrivateTarget {

void AddLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    const int32_t category = ai::LookAt_FindCategory(s, categoryHash);
    if (category < 0) {
        WriteLookAtHandle(handle, slot, -1);
        return;
    }
    // A private target is never inside the player's screen box (box -1).
    WriteLookAtHandle(handle, slot,
                ai::LookAt_AddTarget(s, ownerId, targetId, offset, category, maxDistance, -1.0f, -1.0f));
}
void RemoveLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    ai::LookAtSlot_Release(slot);
    if (handle != -1) ai::LookAt_RemoveTarget(ai::LookAt_GetSystem(), handle);
}

} // namespace PrivateTarget

namespace PriorityOverride {

void AddLookAtPriorityOverrideRequest::Execute(RequestContext* context) {
    (void)context;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    const int32_t category = ai::LookAt_FindCategory(s, categoryHash);
    // An unknown category takes the same path with -1, so the hold is released either way.
    WriteLookAtHandle(handle, slot, category < 0 ? -1 : ai::LookAt_AddPriorityOverride(s, creatureId, category, level));
}
void RemoveLookAtPriorityOverrideRequest::Execute(RequestContext* context) {
    (void)context;
    const int64_t h = LookAtHandleOf(handle, slot);
    ai::LookAtSlot_Release(slot);
    // The handle is stored as 64 bits like the targets' handles and narrowed here for the override
    // list.
    if (h != -1) ai::LookAt_RemovePriorityOverride(ai::LookAt_GetSystem(), creatureId, int32_t(h));
}

} // namespace PriorityOverride
