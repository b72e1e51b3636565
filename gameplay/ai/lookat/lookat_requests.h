// The look-at requests scripts queue: global targets (any creature may look at them), forced
// targets, private targets (one creature only) and per-creature priority overrides. They run on
// the main thread when their queue runs; a category name the settings did not define does
// nothing (logged once per name). An add request writes its handle (-1: none stored) into the
// cell it was given, which the caller keeps alive until the queue has run, or into a handle slot
// (script handles: the engine owns the slot, so a collected box or a deferred queue never leaves
// a request writing into freed memory); remove requests skip the -1 handle.
//
//   queue->Push(GlobalTarget::AddGlobalLookAtTargetRequest{shrineId, StringHash64NoCase("Interest")});
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

namespace ai {

/// Handle slots: each holds the handle (or override id) its add request stored, -1 until then.
/// A slot is taken with two holds, the add request's and the box's (released by its remove);
/// it is free again when both are gone.
constexpr int32_t kLookAtHandleSlots = 4096;
/// A free slot with its two holds, or -1 when every slot is in use (logged once).
int32_t LookAtSlot_Take();
int64_t LookAtSlot_Value(int32_t slot);
void LookAtSlot_Store(int32_t slot, int64_t value);
void LookAtSlot_Release(int32_t slot);
int32_t LookAtSlot_InUse();
/// Every slot free (tests and the restart).
void LookAtSlot_ResetAll();

} // namespace ai

namespace GlobalTarget {

struct AddGlobalLookAtTargetRequest : RequestWithType<AddGlobalLookAtTargetRequest> {
    uint64_t targetId = 0;
    uint64_t categoryHash = 0;
    float offset[4] = {};
    float maxDistance = -1.0f;
    float boxWidth = 1.0f, boxHeight = 1.0f;
    int64_t* handle = nullptr;
    int32_t slot = -1; // released once run
    AddGlobalLookAtTargetRequest() = default;
    AddGlobalLookAtTargetRequest(uint64_t target, uint64_t category)
        : targetId(target), categoryHash(category) {}
    void Execute(RequestContext* context) override;
};
struct RemoveGlobalLookAtTargetRequest : RequestWithType<RemoveGlobalLookAtTargetRequest> {
    int64_t handle = -1;
    int32_t slot = -1; // when set, the handle is the slot's when the request runs
    void Execute(RequestContext* context) override;
};
struct ForceLookAtToObjectRequest : RequestWithType<ForceLookAtToObjectRequest> {
    uint64_t creatureId = 0;
    uint64_t targetId = 0;
    void Execute(RequestContext* context) override;
};
struct ClearForcedLookAtToObjectRequest : RequestWithType<ClearForcedLookAtToObjectRequest> {
    uint64_t creatureId = 0;
    void Execute(RequestContext* context) override;
};

} // namespace GlobalTarget

namespace PrivateTarget {

struct AddLookAtTargetRequest : RequestWithType<AddLookAtTargetRequest> {
    uint64_t ownerId = 0;
    uint64_t targetId = 0;
    uint64_t categoryHash = 0;
    float offset[4] = {};
    float maxDistance = -1.0f;
    int64_t* handle = nullptr;
    int32_t slot = -1;
    void Execute(RequestContext* context) override;
};
struct RemoveLookAtTargetRequest : RequestWithType<RemoveLookAtTargetRequest> {
    int64_t handle = -1; // taken when the remove was asked for, even from a slot
    int32_t slot = -1;   // only released
    void Execute(RequestContext* context) override;
};

} // namespace PrivateTarget

namespace PriorityOverride {

struct AddLookAtPriorityOverrideRequest : RequestWithType<AddLookAtPriorityOverrideRequest> {
    uint64_t creatureId = 0;
    uint64_t categoryHash = 0;
    int32_t level = 0;
    int64_t* handle = nullptr;
    int32_t slot = -1;
    void Execute(RequestContext* context) override;
};
struct RemoveLookAtPriorityOverrideRequest : RequestWithType<RemoveLookAtPriorityOverrideRequest> {
    uint64_t creatureId = 0;
    int64_t handle = -1;
    int32_t slot = -1; // when set, the id is the slot's when the request runs
    void Execute(RequestContext* context) override;
};

} // namespace PriorityOverride
