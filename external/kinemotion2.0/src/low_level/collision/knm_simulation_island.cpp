/*
 * Fronts the island builder with size checks, reads its finished islands back and runs the
 * per-step sleep update. That update first advances the slow-step counters body by body, then
 * walks the island lists and decides for a whole island at once. The lists are those left by the
 * last AddPairs call, so the pairs must be added before it runs.
 */
#include "external/kinemotion2.0/src/low_level/collision/knm_simulation_island.h"

#define KNM_ISLAND_PATH KNM_PATH_SRC "low_level/collision/knm_simulation_island"

namespace {

bool Movable(const KnmRigidState& state) {
    return state.m_motionType >= kKnmMotionTypeActive && state.m_motionType <= kKnmMotionTypeActive2;
}

uint64_t Rounded16(uint64_t bytes) {
    return bytes == 0 ? 16 : (bytes + 15) / 16 * 16;
}

bool IslandAligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

} // namespace

uint32_t KnmSimulationIslands_QueryBytes(uint32_t n) {
    // Four arrays, each rounded up to 16 bytes, plus a fixed 352, which is 16 more than
    // knmInitSimulationIsland asks for. For n = 100 that is 3200 + 400 + 800 + 352 = 4752. The sum
    // is 64-bit and clamped, so a huge n can't wrap round to a small size.
    const uint64_t bytes =
        2 * Rounded16(uint64_t{n} * 16) + Rounded16(uint64_t{n} * 4) + Rounded16(uint64_t{n} * 8) + 352;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

KnmStatus KnmSimulationIslands_Init(KnmSimulationIsland* islands, uint32_t n, void* buffer, uint32_t bytes) {
    if (n > kKnmIslandMaxNodes) return KNM_ERR_OUT_OF_RANGE;
    if (bytes < KnmSimulationIslands_QueryBytes(n)) return KNM_ERR_OUT_OF_BUFFER;
    return knmInitSimulationIsland(islands, n, buffer, bytes);
}

uint32_t KnmSimulationIsland::GetIslandId(uint32_t i) const {
    KNM_ASSERT_AT(i < m_numNodes, KNM_ISLAND_PATH, 72, "rigidBodyId<islands->m_numNodes");
    return m_nodes[i].m_islandIndex;
}

void KnmSimulationIsland::ForEachUnit(uint32_t island, bool (*callback)(uint32_t, uint32_t, void*),
                                      void* user) const {
    if (island >= m_numIslands) return;
    const KnmIslandUnit* unit = m_islandHeads[island];
    KNM_ASSERT_AT(unit != nullptr, KNM_ISLAND_PATH, 83, "unit");
    // m_next is read after the callback returns, so the callback must not reset the islands or add
    // pairs.
    for (; unit != nullptr; unit = unit->m_next)
        if (!callback(island, unit->m_rigidBodyId, user)) return;
}

KnmStatus KnmUpdateSleep(const KnmSleepParam* param) {
    if (param == nullptr || param->m_islands == nullptr || param->m_states == nullptr ||
        param->m_bodies == nullptr)
        return KNM_ERR_INVALID_VALUE;
    if (!IslandAligned16(param->m_states) || !IslandAligned16(param->m_bodies)) return KNM_ERR_INVALID_ALIGN;
    KnmRigidState* states = param->m_states;
    // Squared once, so the loop can compare squared lengths without square roots. A sleep velocity
    // of 0 gives a limit of 0, which even a resting body reaches, so its counter stays at 0.
    const float limit = param->m_sleepVelocity * param->m_sleepVelocity;
    for (uint32_t i = 0; i < param->m_numStates; ++i) {
        KnmRigidState& s = states[i];
        if (!Movable(s) || s.IsSleeping()) continue;
        // One fast step, linear or angular, restarts the count. The counter stops at 65535 instead
        // of wrapping to 0, so a threshold of 65535 or more is never exceeded.
        if (KnmFloat3_LengthSq(s.m_linearVelocity) >= limit ||
            KnmFloat3_LengthSq(s.m_angularVelocity) >= limit)
            s.m_sleepCount = 0;
        else if (s.m_sleepCount != 0xFFFF)
            ++s.m_sleepCount;
    }

    const KnmSimulationIsland& islands = *param->m_islands;
    for (uint32_t island = 0; island < islands.m_numIslands; ++island) {
        const KnmIslandUnit* first = islands.m_islandHeads[island];
        uint32_t awake = 0, sleeping = 0, tired = 0;
        for (const KnmIslandUnit* u = first; u != nullptr; u = u->m_next) {
            KNM_ASSERT_AT(u->m_rigidBodyId < param->m_numStates, KNM_ISLAND_PATH, 131, "id<numStates");
            const KnmRigidState& s = states[u->m_rigidBodyId];
            if (!Movable(s)) continue;
            if (s.IsSleeping()) {
                ++sleeping;
            } else {
                ++awake;
                if (s.m_sleepCount > param->m_sleepCountThreshold) ++tired;
            }
        }
        // tired can't exceed awake, so equality means no sleepers and every awake member tired.
        // With 3 awake, all tired, and 1 asleep, 4 differs from 3 and the branch below wakes them
        // all. An island wholly asleep has tired 0 and stays as it is.
        if (tired > 0 && awake + sleeping == tired) {
            for (const KnmIslandUnit* u = first; u != nullptr; u = u->m_next) {
                KnmRigidState& s = states[u->m_rigidBodyId];
                if (!Movable(s) || (s.m_flags & kKnmStateFlagMaySleep) == 0) continue;
                s.m_sleepCount = 0;
                s.m_flags |= kKnmStateFlagSleeping;
            }
        } else if (sleeping > 0 && awake > 0) {
            for (const KnmIslandUnit* u = first; u != nullptr; u = u->m_next) {
                KnmRigidState& s = states[u->m_rigidBodyId];
                if (Movable(s)) s.Wake();
            }
        }
    }
    return KNM_OK;
}
