// The collision-effect events the material-effect pass queues for the main thread: at most 64,
// each processed by the first drain after its push and removed by the next (removal moves the
// last entry into the hole, so arrival order is not kept). Main thread.
//
//   if (!PendingCollisionEffects_IsFull()) PendingCollisionEffects_Push(entry); // else dropped
//   PendingCollisionEffects_Drain([](PendingCollisionEffect& e) { Play(e); });
#pragma once

#include "lua/api/audio/material_fx_actions.h"

#include <cstdint>

struct PendingCollisionEffect {
    PlacementDesc source;
    PlacementDesc target;
    const void* effect = nullptr; // the collision-effect record the material-effect job filled
    alignas(16) uint8_t value[16] = {};
    uint64_t word = 0;
    uint8_t processed = 0;
};

constexpr int32_t kPendingCollisionEffectCapacity = 64;

/// Copies the entry in (its processed byte cleared); false (dropped) when the queue is full.
bool PendingCollisionEffects_Push(const PendingCollisionEffect& entry);
/// The last entry moves into the slot; an index outside the queue changes nothing.
void PendingCollisionEffects_RemoveAt(int32_t index);
bool PendingCollisionEffects_IsFull();
int32_t PendingCollisionEffects_Count();
void PendingCollisionEffects_Clear();
/// The entry at the index, or null outside the queue.
PendingCollisionEffect* PendingCollisionEffects_At(int32_t index);
/// Removes the entries a previous drain processed, then processes the rest in index order and
/// marks them.
template <class Fn> void PendingCollisionEffects_Drain(Fn&& process) {
    for (int32_t i = 0; i < PendingCollisionEffects_Count();) {
        if (PendingCollisionEffects_At(i)->processed != 0) PendingCollisionEffects_RemoveAt(i);
        else ++i;
    }
    for (int32_t i = 0; i < PendingCollisionEffects_Count(); ++i) {
        PendingCollisionEffect* entry = PendingCollisionEffects_At(i);
        process(*entry);
        entry->processed = 1;
    }
}
