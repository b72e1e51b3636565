// KnmProxyArray: the flat broadphase (kind 1), proxies in a pool without hierarchy; every query
// scans the slots in use. For broadphases with few proxies.
#pragma once

#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"

#include <cstddef>
#include <cstdint>

// Also the proxy record of the pair lists. The field order after the corners differs from
// KnmBvhNode's.
// Also called KnmBroadphaseNode (array form).
struct KnmBroadphaseProxy {
    KnmCellPoint m_min;
    KnmCellPoint m_max;
    uint32_t m_proxyId;
    uint32_t m_filterSelf;
    uint32_t m_filterTarget;
    uint16_t m_group; // 0xFFFF none
    uint16_t m_subGroup;
    uint32_t m_info;
    uint8_t m_reserved0[2];
    uint8_t m_motion; // motion type in bits 0-6, bit 7 sleeping
    uint8_t m_flags;  // bits 0-1 solver priority, kKnmBvhNodeMoved; never kKnmBvhNodeLeaf
    uint8_t m_reserved1[8];
};
static_assert(sizeof(KnmBroadphaseProxy) == 96 && offsetof(KnmBroadphaseProxy, m_proxyId) == 64 &&
              offsetof(KnmBroadphaseProxy, m_group) == 76 && offsetof(KnmBroadphaseProxy, m_info) == 80 &&
              offsetof(KnmBroadphaseProxy, m_motion) == 86 && offsetof(KnmBroadphaseProxy, m_flags) == 87);

/// Buffer bytes for an array of n proxies (16-byte aligned buffer).
uint32_t knmProxyArrayWorkBytes(uint32_t n);

struct KnmProxyArray {
    uint32_t m_maxProxies;
    uint32_t m_numProxies;
    KnmHeapManager m_heap;
    KnmHashMap m_proxyMap; // proxy id → slot
    KnmPoolArray<KnmBroadphaseProxy> m_proxies;
    uint32_t m_kind; // 1

    void Init(uint32_t n, void* buffer, uint32_t bytes);
    void Clear();
    void ResetHeap() { m_heap.Clear(); }
    /// The proxy map's answer for the new entry.
    bool Insert(uint32_t proxyId, uint32_t filterSelf, uint32_t filterTarget, uint8_t motion,
                uint8_t priority, uint16_t group, uint16_t subGroup, const KnmCellPoint& center,
                KnmFloat3 halfExtent);
    /// The number of proxies afterwards (unchanged when the id is absent).
    uint32_t Remove(uint32_t proxyId);
    void ClearMovedFlags();
    /// One debug line per proxy in use.
    void Dump() const;

    void CastSegment(const KnmBroadphaseSegment& segment, float radius,
                     const KnmBroadphaseCallback& callback) const;
    void QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                   const KnmBroadphaseCallback& callback) const;
    void QuerySphere(const KnmCellPoint& point, float radius, const KnmBroadphaseCallback& callback) const;
    void Traverse(const KnmBroadphaseCallback& callback) const;

    /// The proxy in a slot, or null for a free slot.
    const KnmBroadphaseProxy* Slot(uint32_t i) const {
        return i < m_proxies.usedRange() && !m_proxies.IsFree(i) ? &m_proxies.m_data[i] : nullptr;
    }
};
