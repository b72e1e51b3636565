/*
 * Holds a fixed array and a count in one static queue. The live entries fill indices 0 to count -
 * 1, and each operation keeps that range without gaps.
 */
#include "gameplay/weapons/pending_collision_effects.h"

namespace {

// Built once at start-up with the records' defaults; never allocates.
struct Queue {
    PendingCollisionEffect entries[kPendingCollisionEffectCapacity];
    int32_t count = 0;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

} // namespace

bool PendingCollisionEffects_Push(const PendingCollisionEffect& entry) {
    Queue& q = TheQueue();
    if (q.count >= kPendingCollisionEffectCapacity) return false;
    q.entries[q.count] = entry;
    q.entries[q.count].processed = 0;
    ++q.count;
    return true;
}

void PendingCollisionEffects_RemoveAt(int32_t index) {
    Queue& q = TheQueue();
    if (index < 0 || index >= q.count) return;
    --q.count;
    // Removing index 1 of 4 copies entry 3 into slot 1, so a caller looping forward must look at
    // the same index again.
    if (index != q.count) q.entries[index] = q.entries[q.count];
}

bool PendingCollisionEffects_IsFull() {
    return TheQueue().count >= kPendingCollisionEffectCapacity;
}

int32_t PendingCollisionEffects_Count() {
    return TheQueue().count;
}

void PendingCollisionEffects_Clear() {
    // Only the count drops; old entries stay in the array until a push overwrites them.
    TheQueue().count = 0;
}

PendingCollisionEffect* PendingCollisionEffects_At(int32_t index) {
    Queue& q = TheQueue();
    return index >= 0 && index < q.count ? &q.entries[index] : nullptr;
}
