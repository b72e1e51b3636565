/*
 * Works out how much geometry blocks the way from emitters to the listener, and how far their
 * sound is occluded along the zone graph. ScheduleObstructionRays puts an emitter's rays into a
 * shared batch, RunNextRayBatch traces a batch, and CollectObstructionRays reads the hits. If the
 * direct ray was blocked, a second round goes from the listener to the points that were hit, and
 * the share still blocked becomes the obstruction target. UpdatePathOcclusion sets the occlusion
 * target, and SendObstructionOcclusion moves both values toward their targets and passes them on.
 * CastState carries an emitter between these steps, and the batch states keep rays from being
 * added to a batch that awaits reading.
 */
#include "sound/obstruction.h"

#include "core/threads/critical_section.h"
#include "sound/emitter.h"
#include "sound/emitter_math.h"
#include "sound/graph.h"
#include "sound/regions.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"

#include <algorithm>
#include <cmath>

namespace sound::wwise {

namespace {

RayBatch g_batches[kRayBatches];
uint32_t g_current = 1;
uint32_t g_cursor = 0;

float FrameStep() {
    const EmitterNeighbours& n = EmitterNeighboursNow();
    return n.frameTimeStep != nullptr ? n.frameTimeStep() : 0.0f;
}

// The lock covers the look at the playing list; an empty one has a sentinel that points at itself.
bool HasInstances(WwiseEmitter* emitter) {
    ScopedCriticalSection hold(SoundLock());
    return emitter->sentinel.next != &emitter->sentinel;
}

// At least 1 whatever the data says, so the division by this count in CollectObstructionRays never
// meets zero.
uint32_t CastCount(const WwiseEmitter* emitter) {
    const int32_t casts = emitter->data != nullptr ? emitter->data->ObstructionCasts : 1;
    return static_cast<uint32_t>(std::clamp<int32_t>(casts, 1, CastState::kMaxCasts));
}

float MinimumDistance() {
    const Server* server = GetServer();
    return server != nullptr ? server->minimumObstructionDistance : 5.0f;
}

Float3 EmitterWorldPosition(WwiseEmitter* emitter) {
    Mat44 world;
    emitter->transform.GetWorldMatrix(&world);
    return MatrixRow(world, 3);
}

// The query runs from near the emitter back toward the listener.
uint8_t AddRay(RayBatch& batch, WwiseEmitter* emitter, uint32_t cast, Float3 a, Float3 b) {
    // The value 255 stands for "no ray". RayResult answers it with a miss, as it lies beyond the
    // batch's count.
    if (batch.count >= RayBatch::kRays) return 255;
    const Float3 d = Normalized(Sub(b, a));
    const float offset = emitter->data != nullptr ? emitter->data->RaycastStartPositionOffset : 0.0f;
    const uint32_t slot = batch.count++;
    // With a at x = 0, b at x = 10 and an offset of 0.5, the ray starts at 9.5 and ends at 1, one
    // unit short of a.
    batch.starts[slot] = Sub(b, Scale(d, offset));
    batch.ends[slot] = Add(a, d);
    batch.owners[slot] = emitter->handle;
    batch.casts[slot] = static_cast<int32_t>(cast);
    batch.hits[slot] = 0;
    batch.values[slot] = 0.0f;
    return static_cast<uint8_t>(slot);
}

// The current batch takes rays while it is free and has room; else the next free one does.
bool ChooseBatch(uint32_t casts) {
    RayBatch& current = g_batches[g_current];
    if (current.state == RayBatch::kFree && RayBatchHasRoom(current, casts)) return true;
    // A batch without room is closed even if a smaller request would still fit. RunNextRayBatch
    // traces it, and recycling opens it again.
    if (current.state == RayBatch::kFree) current.state = RayBatch::kFull;
    const uint32_t next = (g_current + 1) % kRayBatches;
    // The next batch still waits to be traced or read; taking it over would wipe the rays of other
    // emitters.
    if (g_batches[next].state != RayBatch::kFree) return false;
    g_current = next;
    g_batches[next].count = 0;
    return true;
}

// Moves by at most `rate` and never past the target: from 0.2 toward 1 at 0.25 gives 0.45, and
// from 0.9 toward 0.8 gives 0.8, not 0.65.
float Approach(float value, float target, float rate) {
    if (value > target) return std::min(std::max(value - rate, target), 1.0f);
    if (value < target) return std::min(std::max(value + rate, 0.0f), target);
    return value;
}

} // namespace

void ResetRayBatches() {
    for (RayBatch& batch : g_batches) {
        batch.count = 0;
        // Starting as executed, the batches refuse rays until RecycleRayBatches has run in a frame
        // whose counter differs from 0.
        batch.state = RayBatch::kExecuted;
        batch.frame = 0;
    }
    g_current = 1;
    g_cursor = 0;
}

RayBatch& RayBatchAt(uint32_t index) {
    return g_batches[index % kRayBatches];
}
uint32_t CurrentRayBatch() {
    return g_current;
}
uint32_t RayBatchCursor() {
    return g_cursor;
}

bool RayBatchHasRoom(const RayBatch& batch, uint32_t casts) {
    // The sum has to stay below 20: a batch of 15 takes 4 more, a batch of 16 does not.
    return casts + batch.count < 20;
}

bool RayResult(const RayBatch& batch, uint32_t slot, float* value) {
    // The second test also turns away slots from before the batch was emptied.
    if (slot >= RayBatch::kRays || slot >= batch.count) return false;
    *value = batch.values[slot];
    return batch.hits[slot] != 0;
}

void ScheduleObstructionRays(WwiseEmitter* emitter) {
    CastState& c = emitter->castState;
    if (emitter->obstructionParent != nullptr) {
        // A child casts no rays of its own. The mark makes the parent cast even when it plays
        // nothing, and it has to be set again each time because SendObstructionOcclusion clears
        // it.
        emitter->obstructionParent->castState.needsObstruction = true;
        return;
    }
    const Float3 listener = ListenerPosition();
    // CollectObstructionRays picks the position by the same rule; the two have to agree, or the
    // minimum distance would be judged from different points.
    const Float3 at = emitter->curve != nullptr && emitter->zoneState.portal < 0
                          ? emitter->position
                          : EmitterWorldPosition(emitter);
    if (Distance(listener, at) < MinimumDistance()) return;
    if (!c.needsObstruction && !HasInstances(emitter)) return;
    if (c.state != CastState::kIdle && c.state != CastState::kFollowUpReady) return; // results awaited
    const uint32_t n = CastCount(emitter);
    if (!ChooseBatch(n)) {
        emitter->virtualPosition = false;
        return;
    }
    RayBatch& batch = g_batches[g_current];
    // Kept with the emitter because the current batch can move on before the results are read.
    c.batch = static_cast<uint8_t>(g_current);
    if (c.state == CastState::kFollowUpReady) {
        for (uint32_t k = 0; k < n; ++k)
            if (c.casts[k].hasTarget != 0)
                c.casts[k].slot = AddRay(batch, emitter, k, listener, c.casts[k].target);
        c.state = CastState::kFollowUpIssued;
        return;
    }
    c.casts[0].slot = AddRay(batch, emitter, 0, listener, at);
    c.casts[0].hit = 0;
    const Float3 toListener = Sub(listener, at);
    // Closer than about 0.32 units there is no dependable direction to build a ring around, so all
    // rays then leave from the listener itself.
    const bool apart = Dot(toListener, toListener) > 0.1f;
    Float3 u{}, v{};
    if (apart) {
        const Float3 d = Normalized(toListener);
        u = Cross(d, {0.0f, 1.0f, 0.0f});
        // The cross product vanishes when the listener is straight above or below, so another axis
        // takes over.
        if (Dot(u, u) < 1e-6f) u = Cross(d, {1.0f, 0.0f, 0.0f});
        u = Normalized(u);
        v = Cross(d, u);
    }
    const float radius = (emitter->data != nullptr ? emitter->data->Radius : 0.0f) * 0.5f;
    for (uint32_t k = 1; k < n; ++k) {
        Float3 from = listener;
        if (apart) {
            // Cast 0 is the direct ray and the rest spread evenly over a circle: with n = 5, casts
            // 1 to 4 sit at 0, 90, 180 and 270 degrees. The loop runs only for n of 2 or more, so
            // the divisor is at least 1.
            const float a = static_cast<float>(k - 1) * 2.0f * 3.14159265358979f / static_cast<float>(n - 1);
            from = Add(listener, Scale(Add(Scale(u, std::cos(a)), Scale(v, std::sin(a))), radius));
        }
        c.casts[k].slot = AddRay(batch, emitter, k, from, at);
    }
    c.state = CastState::kFullCast;
}

void ExecuteRayBatch(RayBatch* batch) {
    const SpatialNeighbours& n = SpatialNeighboursNow();
    const float lift = Globals().occlusionReflectionSurfaceOffset;
    for (uint32_t i = 0; i < batch->count; ++i) {
        batch->hits[i] = 0;
        batch->values[i] = 0.0f;
        {
            // The lock ends with this block, so the trace itself doesn't hold up other users of
            // the sound lock. The emitter may go away meanwhile, which is why its handle is
            // resolved again afterwards.
            ScopedCriticalSection hold(SoundLock());
            if (WwiseEmitter::FromHandle(batch->owners[i]) == nullptr) continue; // destroyed since
        }
        Float3 point{}, normal{};
        bool hit = false;
        if (n.castRay != nullptr) {
            hit = n.castRay(batch->starts[i], batch->ends[i], &point, &normal);
        } else {
            SoundSeam(eSoundSeam::kPhysics_RayTest);
        }
        batch->hits[i] = hit ? 1 : 0;
        batch->hitPoints[i] = point;
        const int32_t cast = batch->casts[i];
        // The cast job runs beside the game thread: the owner is written only while it resolves.
        ScopedCriticalSection hold(SoundLock());
        WwiseEmitter* owner = WwiseEmitter::FromHandle(batch->owners[i]);
        if (owner != nullptr && hit && cast >= 0 && cast < static_cast<int32_t>(CastState::kMaxCasts)) {
            owner->castState.casts[cast].hasTarget = 1;
            // Lifted off the surface along its normal, so that the follow-up ray doesn't aim at a
            // point lying in the surface it just hit.
            owner->castState.casts[cast].target = Add(point, Scale(normal, lift));
        }
    }
    // The stamp goes in before the state: RecycleRayBatches compares it for executed batches, and
    // an old one would free the batch before its results were read.
    batch->frame = SoundFrameCounter();
    batch->state = RayBatch::kExecuted;
}

// Traces at most one batch per call. The cursor then moves past it, so the batches take turns.
void RunNextRayBatch() {
    for (uint32_t step = 0; step < kRayBatches; ++step) {
        const uint32_t index = (g_cursor + step) % kRayBatches;
        RayBatch& batch = g_batches[index];
        if (batch.count == 0 || batch.state == RayBatch::kExecuted) continue;
        ExecuteRayBatch(&batch);
        g_cursor = (index + 1) % kRayBatches;
        break;
    }
    RecycleRayBatches();
}

void RecycleRayBatches() {
    const uint64_t frame = SoundFrameCounter();
    for (RayBatch& batch : g_batches) {
        // Results from the current frame stay, which gives emitters the time to collect them
        // before the rays are dropped.
        if (batch.state != RayBatch::kExecuted || batch.frame == frame) continue;
        batch.state = RayBatch::kFree;
        batch.count = 0;
    }
}

void CollectObstructionRays(WwiseEmitter* emitter) {
    CastState& c = emitter->castState;
    if (emitter->obstructionParent != nullptr) {
        emitter->obstructionTarget = emitter->obstructionParent->obstructionTarget;
        emitter->obstruction = emitter->obstructionParent->obstruction;
        return;
    }
    const Float3 at = emitter->curve != nullptr && emitter->zoneState.portal < 0
                          ? emitter->position
                          : EmitterWorldPosition(emitter);
    // This close, obstruction drops to 0 at once instead of fading, and pending results are
    // abandoned.
    if (Distance(ListenerPosition(), at) < MinimumDistance()) {
        emitter->firstResult = false;
        emitter->obstructionTarget = emitter->obstruction = 0.0f;
        c.state = CastState::kIdle;
        return;
    }
    if (!c.needsObstruction && !HasInstances(emitter)) {
        c.state = CastState::kIdle;
        return;
    }
    const RayBatch& batch = g_batches[c.batch % kRayBatches];
    if (batch.state != RayBatch::kExecuted) return;
    const uint32_t n = CastCount(emitter);
    if (c.state == CastState::kFullCast) {
        float value = 0.0f;
        // The direct ray decides alone: if it is clear, the emitter counts as unobstructed
        // whatever the ring hit. On the first result the value also jumps to 0, so a new sound
        // doesn't fade in from a blocked state.
        if (!RayResult(batch, c.casts[0].slot, &value)) {
            emitter->obstructionTarget = 0.0f;
            if (emitter->firstResult) emitter->obstruction = 0.0f;
            c.state = CastState::kIdle;
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                c.casts[k].hit = RayResult(batch, c.casts[k].slot, &c.casts[k].value) ? 1 : 0;
                c.casts[k].hasTarget = c.casts[k].hit;
            }
            c.state = CastState::kFollowUpReady;
        }
        emitter->firstResult = false;
    } else if (c.state == CastState::kFollowUpIssued) {
        float sum = 0.0f;
        for (uint32_t k = 0; k < n; ++k) {
            if (c.casts[k].hasTarget != 0) {
                c.casts[k].hit = RayResult(batch, c.casts[k].slot, &c.casts[k].value) ? 1 : 0;
                c.casts[k].hasTarget = 0;
            }
            // ExecuteRayBatch leaves each value at 0, so a hit adds a full 1: two blocked casts
            // out of four give a target of 0.5.
            if (c.casts[k].hit != 0) sum += 1.0f - c.casts[k].value;
        }
        emitter->obstructionTarget = sum / static_cast<float>(n);
        c.state = CastState::kIdle;
    }
}

void UpdatePathOcclusion(WwiseEmitter* emitter) {
    const Server* server = GetServer();
    if (server == nullptr || server->activeGraphCount == 0) {
        emitter->occlusionTarget = emitter->occlusion = 0.0f;
        return;
    }
    const EmitterZoneState& z = emitter->zoneState;
    const uint64_t frame = SoundFrameCounter();
    bool allUnreached = true;
    uint32_t counted = 0;
    float gain = 100.0f;
    for (int32_t i = 0; i < z.zoneCount; ++i) {
        WwiseGraph* graph = GraphTable().Get(z.zones[i].graph);
        // A handle from before a table clear, or a zone outside its graph: search again.
        if (graph == nullptr || z.zones[i].zone < 0 || z.zones[i].zone >= graph->ZoneCount()) {
            ResetZoneSearch(emitter);
            return;
        }
        const ZoneRecord& zone = graph->zones[static_cast<size_t>(z.zones[i].zone)];
        // Only zones the graph search reached this frame count. If none did, the emitter is
        // treated like one whose zones are all unreached, and its occlusion rises.
        if (zone.lastVisit != frame) continue;
        ++counted;
        allUnreached = allUnreached && zone.unreached != 0;
        gain = std::min(gain, zone.gain);
    }
    const float step = FrameStep();
    float target = emitter->occlusionTarget;
    if (allUnreached || counted == 0) {
        target += step;
    } else {
        target -= step;
        // Emitters that are not obstructable, or are breakable, keep a floor set by the lowest
        // gain: a gain of 40 holds the target at 0.6 or more. The target can jump up to that
        // floor, but the value sent still moves at its own rate.
        const bool obstructable = emitter->data != nullptr && emitter->data->Obstructable != 0;
        if (!obstructable || emitter->breakable)
            target = std::max(target, gain == 0.0f ? 0.0f : 1.0f - gain * 0.01f);
    }
    emitter->occlusionTarget = std::clamp(target, 0.0f, 1.0f);
}

void SendObstructionOcclusion(WwiseEmitter* emitter) {
    CastState& c = emitter->castState;
    // Without emitter data the rate is 0, so both values stand still.
    const float rate = FrameStep() * (emitter->data != nullptr ? emitter->data->ObstructionRate : 0.0f);
    const float obstruction =
        Approach(c.overrideActive ? c.overrideValue : emitter->obstruction, emitter->obstructionTarget, rate);
    const float occlusion = Approach(emitter->occlusion, emitter->occlusionTarget, rate);
    emitter->SetObstructionOcclusion(obstruction, occlusion);
    c.needsObstruction = false;
    emitter->obstruction = obstruction;
    emitter->occlusion = occlusion;
}

} // namespace sound::wwise
