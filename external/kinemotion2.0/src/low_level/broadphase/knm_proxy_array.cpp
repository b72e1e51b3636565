/*
 * Keeps broadphase proxies in a flat pool, with a hash map from proxy id to pool slot so that
 * insertion and removal by id need no scan. Init carves both containers out of one caller-supplied
 * buffer and has to run before the rest. Insert and Remove then change map, pool and count
 * together, while ClearMovedFlags and Dump walk the slots and skip the free ones.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_proxy_array.h"

#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <algorithm>

#define KNM_PROXY_ARRAY_PATH KNM_PATH_SRC "low_level/broadphase/knm_proxy_array"

// Six blocks, each of at least 16 bytes; the last holds one 32-bit word per 32 proxies or part of
// 32. For n = 1 the sum is 32 + 16 + 16 + 16 + 96 + 16 = 192, and for n = 0 it is still 96.
uint32_t knmProxyArrayWorkBytes(uint32_t n) {
    auto atLeast16 = [](uint64_t v) { return static_cast<uint32_t>(std::max<uint64_t>(v, 16)); };
    return atLeast16(32ull * n) + atLeast16(Knm_RoundUp16(8ull * n)) + atLeast16(Knm_RoundUp16(4ull * n)) +
           atLeast16(Knm_RoundUp16(4ull * n)) + atLeast16(96ull * n) +
           atLeast16(Knm_RoundUp16(4ull * ((n + 31ull) / 32)));
}

void KnmProxyArray::Init(uint32_t n, void* buffer, uint32_t bytes) {
    // The heap comes first because the map and the pool both take their storage from it.
    m_heap.Initialize(buffer, bytes);
    m_maxProxies = n;
    m_proxyMap.Initialize(&m_heap, n);
    m_proxies.Initialize(&m_heap, n);
    m_kind = 1;
    Clear();
}

void KnmProxyArray::Clear() {
    m_proxies.Clear();
    m_proxyMap.Clear();
    m_numProxies = 0;
}

bool KnmProxyArray::Insert(uint32_t proxyId, uint32_t filterSelf, uint32_t filterTarget, uint8_t motion,
                           uint8_t priority, uint16_t group, uint16_t subGroup, const KnmCellPoint& center,
                           KnmFloat3 halfExtent) {
    KNM_ASSERT_AT(!m_proxyMap.Contains(proxyId), KNM_PROXY_ARRAY_PATH, 47, "!proxyExists");
    KnmBroadphaseProxy p{};
    KnmPaddedBox(center, halfExtent, &p.m_min, &p.m_max);
    p.m_proxyId = proxyId;
    p.m_filterSelf = filterSelf;
    p.m_filterTarget = filterTarget;
    p.m_group = group;
    p.m_subGroup = subGroup;
    p.m_motion = motion;
    // The mask keeps a large priority from spilling into the other flag bits; a new proxy starts
    // as moved.
    p.m_flags = static_cast<uint8_t>((priority & kKnmBvhNodePriorityMask) | kKnmBvhNodeMoved);
    // The pool slot is taken first because its index is the value the map stores.
    const uint32_t slot = m_proxies.Push(p);
    const bool entered = m_proxyMap.Insert(proxyId, slot);
    ++m_numProxies;
    return entered;
}

uint32_t KnmProxyArray::Remove(uint32_t proxyId) {
    const uint32_t* slot = m_proxyMap.Find(proxyId);
    if (slot == nullptr) return m_numProxies;
    // Copied before the erase, since the pointer refers to the map's own entry.
    const uint32_t i = *slot;
    m_proxyMap.Erase(proxyId);
    m_proxies.Remove(i);
    return --m_numProxies;
}

void KnmProxyArray::ClearMovedFlags() {
    for (uint32_t i = 0; i < m_proxies.usedRange(); ++i)
        if (!m_proxies.IsFree(i)) m_proxies.m_data[i].m_flags &= static_cast<uint8_t>(~kKnmBvhNodeMoved);
}

void KnmProxyArray::Dump() const {
    for (uint32_t i = 0; i < m_proxies.usedRange(); ++i) {
        const KnmBroadphaseProxy* p = Slot(i);
        if (p == nullptr) continue;
        float volume = 1.0f;
        const float size = static_cast<float>(knmCellSize);
        // Cell and local differences are joined per axis, so a box across a cell border measures
        // right: a cell step of 1 with a local difference of 2 - size gives an extent of 2.
        volume *= static_cast<float>(p->m_max.m_cell.x - p->m_min.m_cell.x) * size +
                  (p->m_max.m_local.x - p->m_min.m_local.x);
        volume *= static_cast<float>(p->m_max.m_cell.y - p->m_min.m_cell.y) * size +
                  (p->m_max.m_local.y - p->m_min.m_local.y);
        volume *= static_cast<float>(p->m_max.m_cell.z - p->m_min.m_cell.z) * size +
                  (p->m_max.m_local.z - p->m_min.m_local.z);
        Knm_DebugPrintf("%u shift:%u volume %f info:%u proxyId %u \n", i,
                        (p->m_flags & kKnmBvhNodeMoved) ? 1u : 0u, static_cast<double>(volume), p->m_info,
                        p->m_proxyId);
    }
}
