#include "gameplay/ai/lookat/lookat_requests.h"

#include "gameplay/ai/lookat/lookat_system.h"

namespace {
void WriteHandle(int64_t* cell, int64_t value) {
    if (cell != nullptr) *cell = value;
}
} // namespace

namespace GlobalTarget {

void AddGlobalLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    const int32_t category = ai::LookAt_FindCategory(s, categoryHash);
    // One target object once per category.
    if (category < 0 || ai::LookAt_CategoryHasTarget(s, category, targetId)) {
        WriteHandle(handle, -1);
        return;
    }
    WriteHandle(handle,
                ai::LookAt_AddTarget(s, 0, targetId, offset, category, maxDistance, boxWidth, boxHeight));
}
void RemoveGlobalLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    if (handle != -1) ai::LookAt_RemoveTarget(ai::LookAt_GetSystem(), handle);
}
void ForceLookAtToObjectRequest::Execute(RequestContext* context) {
    (void)context;
    if (ai::LookAtEntry* e = ai::LookAt_FindEntry(ai::LookAt_GetSystem(), creatureId))
        e->forcedTarget = targetId;
}
void ClearForcedLookAtToObjectRequest::Execute(RequestContext* context) {
    (void)context;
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
        WriteHandle(handle, -1);
        return;
    }
    // A private target is never inside the player's screen box (box -1).
    WriteHandle(handle,
                ai::LookAt_AddTarget(s, ownerId, targetId, offset, category, maxDistance, -1.0f, -1.0f));
}
void RemoveLookAtTargetRequest::Execute(RequestContext* context) {
    (void)context;
    if (handle != -1) ai::LookAt_RemoveTarget(ai::LookAt_GetSystem(), handle);
}

} // namespace PrivateTarget

namespace PriorityOverride {

void AddLookAtPriorityOverrideRequest::Execute(RequestContext* context) {
    (void)context;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    const int32_t category = ai::LookAt_FindCategory(s, categoryHash);
    WriteHandle(handle, category < 0 ? -1 : ai::LookAt_AddPriorityOverride(s, creatureId, category, level));
}
void RemoveLookAtPriorityOverrideRequest::Execute(RequestContext* context) {
    (void)context;
    if (handle != -1) ai::LookAt_RemovePriorityOverride(ai::LookAt_GetSystem(), creatureId, int32_t(handle));
}

} // namespace PriorityOverride
