/*
 * Collects wall-spot probes and reset requests from several threads in two fixed arrays and
 * settles them in one pass that writes the answers into the creatures. A producer claims an index
 * by raising a shared count, fills the slot and raises its ready flag last; the pass reads only
 * slots whose flag is up. Probes are settled in queue order against the spots already granted and
 * the creatures in the list, the resets follow, and both arrays are then opened again. The pass
 * must not overlap with the producers.
 */
#include "gameobjects/creatures/combat/wall_sync.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/locomotion/probes.h"
#include "gameplay/movement/sync_move.h"

#include <atomic>

namespace {

// The creature is kept as a handle, not a pointer, since it can be gone when the pass runs; a
// lookup that gives null makes the pass skip the probe.
struct ProbeSlot {
    WallSyncProbe probe;
    uint64_t handle;
    std::atomic<uint8_t> ready;
};
struct ResetSlot {
    uint64_t handle;
    std::atomic<uint8_t> ready;
};
ProbeSlot g_probes[kWallSyncQueueCapacity];
ResetSlot g_resets[kWallSyncQueueCapacity];
// The two counts include refused requests, so they can pass the capacity: 12 requests leave 12
// here, and Queued cuts that to 10 before it bounds a loop.
std::atomic<int32_t> g_probeCount{0};
std::atomic<int32_t> g_resetCount{0};
// Shared by both queues: the first overflow of either kind silences further messages until the
// pass lowers the flag.
std::atomic<bool> g_reported{false};

void ReportFull(const char* what) {
    if (!g_reported.exchange(true, std::memory_order_relaxed))
        tb::DebugPrintf("wall sync: more than %d %s in a frame; the rest are dropped\n",
                        kWallSyncQueueCapacity, what);
}
int32_t Queued(const std::atomic<int32_t>& count) {
    const int32_t n = count.load(std::memory_order_acquire);
    return n < kWallSyncQueueCapacity ? n : kWallSyncQueueCapacity;
}
Vec4 PositionOf(const goSoldier* creature) {
    Mat44 world;
    creature->gameObject->transform.GetWorldMatrix(&world);
    // Row 3 holds the translation. The caller must already have checked gameObject.
    return world.r[3];
}
float DistanceSquared(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_WithW(Vec4_Sub(a, b), 0.0f);
    return Vec4_GetX(Vec4_Dot3(d, d));
}
// A partner of the creature's synchronised move stands where the move puts it: it never blocks.
bool IsSyncPartner(const ms::SyncMove* record, const goSoldier* other) {
    if (record == nullptr || other->gameObject == nullptr) return false;
    const uint64_t id = GameObjectId_Of(other->gameObject);
    // The leader is compared separately, so it is exempt even if it is not among the participants.
    return record->HasParticipant(id) || record->GetLeader() == id;
}

} // namespace

bool WallSyncProbe_Queue(const WallSyncProbe& probe, uint64_t creatureHandle) {
    // The atomic add gives each caller an index of its own. Relaxed order is enough, as the ready
    // flag is what publishes the contents.
    const int32_t at = g_probeCount.fetch_add(1, std::memory_order_relaxed);
    if (at >= kWallSyncQueueCapacity) {
        ReportFull("wall probes");
        return false;
    }
    ProbeSlot& slot = g_probes[at];
    slot.probe = probe;
    slot.probe.free = 0;
    slot.handle = creatureHandle;
    // This must stay the last write: the release pairs with the acquire in the pass, which then
    // sees the whole probe.
    slot.ready.store(1, std::memory_order_release);
    return true;
}

bool WallSyncProbe_QueueReset(uint64_t creatureHandle) {
    const int32_t at = g_resetCount.fetch_add(1, std::memory_order_relaxed);
    if (at >= kWallSyncQueueCapacity) {
        ReportFull("wall-sync resets");
        return false;
    }
    g_resets[at].handle = creatureHandle;
    g_resets[at].ready.store(1, std::memory_order_release);
    return true;
}

int32_t WallSyncProbe_QueuedProbes() {
    return Queued(g_probeCount);
}
int32_t WallSyncProbe_QueuedResets() {
    return Queued(g_resetCount);
}

void WallSyncAnswer_Reset(goSoldier* creature) {
    creature->wallSyncPosition = Vec4_Zero();
    creature->wallSyncNormal = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    creature->wallSyncValue = 0;
    creature->wallSyncDistance = creature->wallSyncRadius = 0.0f;
    creature->wallSyncSide = creature->wallSyncFree = 0;
}

void WallProbeResults_Apply() {
    const int32_t count = ms::WallProbeResults_Count();
    // With 6 probes already queued only the first 4 results fit; later ones are refused, and that
    // answer is deliberately ignored.
    for (int32_t i = 0; i < count; ++i) {
        const ms::WallProbeResult& hit = *ms::WallProbeResults_Entry(i);
        const WallSyncProbe probe{hit.point,
                                  hit.normal,
                                  hit.object != nullptr ? GameObjectId_Of(hit.object) : 0,
                                  hit.distance,
                                  hit.radius,
                                  uint8_t(hit.side),
                                  0};
        (void)WallSyncProbe_Queue(probe, hit.creature);
    }
    // The loop reads through references into this list, so it is emptied only after the copying.
    ms::WallProbeResults_Clear();
    WallSyncProbe_ResolveAll();
}

void WallSyncProbe_ResolveAll() {
    const int32_t probes = Queued(g_probeCount);
    // Everything starts false, so a slot skipped below blocks no later probe.
    bool freed[kWallSyncQueueCapacity] = {};
    for (int32_t k = 0; k < probes; ++k) {
        ProbeSlot& slot = g_probes[k];
        if (slot.ready.load(std::memory_order_acquire) == 0) continue;
        goSoldier* creature = TypedHandle_GetSoldier(slot.handle);
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        WallSyncProbe& p = slot.probe;
        bool free = true;
        // Only granted spots count. If B overlaps A, and C overlaps B alone, then A is free, B is
        // blocked and C is free.
        for (int32_t j = 0; j < k && free; ++j) {
            if (!freed[j]) continue;
            // Squares are compared, which saves a root. Two radii of 0.5 reach 1: spots 0.8 apart
            // give 0.64 and clash, spots exactly 1 apart do not.
            const float reach = p.radius + g_probes[j].probe.radius;
            if (DistanceSquared(p.position, g_probes[j].probe.position) < reach * reach) free = false;
        }
        const ms::SyncMove* sync = ms::SyncMove_RecordFor(creature);
        for (goSoldier* other = SoldierList_First(); other != nullptr && free;
             other = SoldierList_Next(other)) {
            // The creature's own body is left out, or a spot close to where it stands would be
            // refused to it.
            if (other == creature || other->gameObject == nullptr || IsSyncPartner(sync, other)) continue;
            const float reach = other->GetCapsuleRadius() + p.radius;
            if (DistanceSquared(p.position, PositionOf(other)) < reach * reach) free = false;
        }
        p.free = free ? 1 : 0;
        freed[k] = free;
        // A blocked spot is written out too, and wallSyncFree tells it from a granted one. If a
        // creature queued twice, the later slot's answer stands.
        creature->wallSyncPosition = p.position;
        creature->wallSyncNormal = p.normal;
        creature->wallSyncValue = p.value;
        creature->wallSyncDistance = p.distance;
        creature->wallSyncRadius = p.radius;
        creature->wallSyncSide = p.side;
        creature->wallSyncFree = p.free;
    }
    const int32_t resets = Queued(g_resetCount);
    for (int32_t k = 0; k < resets; ++k) {
        if (g_resets[k].ready.load(std::memory_order_acquire) == 0) continue;
        // Resets run after the probes, so a creature with both in one frame ends up reset.
        if (goSoldier* creature = TypedHandle_GetSoldier(g_resets[k].handle)) WallSyncAnswer_Reset(creature);
    }
    // The flags go down before the counts do, so a newly claimed index does not start with an old
    // flag up.
    for (ProbeSlot& slot : g_probes) slot.ready.store(0, std::memory_order_relaxed);
    for (ResetSlot& slot : g_resets) slot.ready.store(0, std::memory_order_relaxed);
    g_probeCount.store(0, std::memory_order_release);
    g_resetCount.store(0, std::memory_order_release);
    g_reported.store(false, std::memory_order_relaxed);
}
