// Obstruction and occlusion of emitters. Obstruction comes from rays between the listener and
// the emitter, cast in 20 shared batches of 32 so that at most one batch (32 queries) runs per
// sound frame; occlusion comes from the portal paths. Both move toward their targets at the
// emitter's `ObstructionRate` per second.
//
//   ScheduleObstructionRays(emitter);  CollectObstructionRays(emitter);   // the update job
//   RunNextRayBatch();                                                    // the cast job
//   SendObstructionOcclusion(emitter);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

namespace sound::wwise {

class WwiseEmitter;

struct RayBatch {
    static constexpr uint32_t kRays = 32;
    static constexpr uint8_t kFree = 0, kFull = 1, kExecuted = 2;
    Float3 starts[kRays];
    Float3 ends[kRays];
    uint64_t owners[kRays];
    int32_t casts[kRays];
    Float3 hitPoints[kRays];
    uint8_t hits[kRays];
    float values[kRays];
    uint32_t count = 0;
    uint8_t state = kExecuted;
    uint64_t frame = 0;
};
constexpr uint32_t kRayBatches = 20;

/// Every batch empty and executed, the current batch 1, the cursor 0.
void ResetRayBatches();
RayBatch& RayBatchAt(uint32_t index);
uint32_t CurrentRayBatch();
uint32_t RayBatchCursor();
/// Casts + count below 20.
bool RayBatchHasRoom(const RayBatch& batch, uint32_t casts);
/// The hit flag and value of a slot; false (no hit) for slots above 31.
bool RayResult(const RayBatch& batch, uint32_t slot, float* value);

void ScheduleObstructionRays(WwiseEmitter* emitter);
void CollectObstructionRays(WwiseEmitter* emitter);
void ExecuteRayBatch(RayBatch* batch);
/// One batch per sound frame, cyclic from the cursor, then the old ones are recycled.
void RunNextRayBatch();
void RecycleRayBatches();
void UpdatePathOcclusion(WwiseEmitter* emitter);
void SendObstructionOcclusion(WwiseEmitter* emitter);

} // namespace sound::wwise
