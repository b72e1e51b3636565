// The look-at requests scripts queue: global targets (any creature may look at them), forced
// targets, private targets (one creature only) and per-creature priority overrides. They run on
// the main thread when their queue runs; a category name the settings did not define does
// nothing (logged once per name). An add request writes its handle (-1: none stored) into the
// cell it was given, which the caller keeps alive until the queue has run; remove requests skip
// the -1 handle.
//
//   queue->Push(GlobalTarget::AddGlobalLookAtTargetRequest{shrineId, StringHash64NoCase("Interest")});
#pragma once

#include "lua/request.h"

#include <cstdint>

namespace GlobalTarget {

struct AddGlobalLookAtTargetRequest : RequestWithType<AddGlobalLookAtTargetRequest> {
    uint64_t targetId = 0;
    uint64_t categoryHash = 0;
    float offset[4] = {};
    float maxDistance = -1.0f;
    float boxWidth = 1.0f, boxHeight = 1.0f;
    int64_t* handle = nullptr;
    AddGlobalLookAtTargetRequest() = default;
    AddGlobalLookAtTargetRequest(uint64_t target, uint64_t category)
        : targetId(target), categoryHash(category) {}
    void Execute(RequestContext* context) override;
};
struct RemoveGlobalLookAtTargetRequest : RequestWithType<RemoveGlobalLookAtTargetRequest> {
    int64_t handle = -1;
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
    void Execute(RequestContext* context) override;
};
struct RemoveLookAtTargetRequest : RequestWithType<RemoveLookAtTargetRequest> {
    int64_t handle = -1;
    void Execute(RequestContext* context) override;
};

} // namespace PrivateTarget

namespace PriorityOverride {

struct AddLookAtPriorityOverrideRequest : RequestWithType<AddLookAtPriorityOverrideRequest> {
    uint64_t creatureId = 0;
    uint64_t categoryHash = 0;
    int32_t level = 0;
    int64_t* handle = nullptr;
    void Execute(RequestContext* context) override;
};
struct RemoveLookAtPriorityOverrideRequest : RequestWithType<RemoveLookAtPriorityOverrideRequest> {
    uint64_t creatureId = 0;
    int64_t handle = -1;
    void Execute(RequestContext* context) override;
};

} // namespace PriorityOverride
