// KnmBroadphaseContainer: one of a world's two broadphases, a tree or a flat array by its kind
// word, and the per-step refresh of its proxies from rigid states and collidables.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_collidable_implementation.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_proxy_array.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kKnmBroadphaseTree = 0,
    kKnmBroadphaseArray = 1,
};
constexpr uint32_t kKnmBroadphaseMaxProxies = 65536;

struct KnmBroadphaseContainer {
    union {
        KnmDynamicBvh m_tree;
        KnmProxyArray m_array;
    };
    uint8_t m_pad[412 - (sizeof(KnmDynamicBvh) > sizeof(KnmProxyArray) ? sizeof(KnmDynamicBvh)
                                                                       : sizeof(KnmProxyArray))];
    uint32_t m_kind; // kKnmBroadphaseTree or kKnmBroadphaseArray; anything else is refused

    void Clear();
    /// Empties the embedded scratch heap.
    void ResetScratch();
    uint32_t GetProxyCount() const;
    /// Clears every moved mark.
    void BeginUpdate();
    KnmStatus RemoveProxy(uint32_t id);
    /// Centre (cell and local) and half extent of a proxy's stored box.
    KnmStatus GetProxyAabb(uint32_t id, KnmCellPoint* center, KnmFloat3* halfExtent) const;
    bool HasProxy(uint32_t id) const;
    /// Every proxy until the callback answers 0.
    void ForEachProxy(const KnmBroadphaseCallback& callback) const;
    void QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                   const KnmBroadphaseCallback& callback) const;
    void CastSegment(const KnmBroadphaseSegment& segment, float radius,
                     const KnmBroadphaseCallback& callback) const;
    void QuerySphere(const KnmCellPoint& point, float radius, const KnmBroadphaseCallback& callback) const;
    /// Array containers: the live proxies in slot order; returns how many.
    uint32_t CopyProxies(KnmBroadphaseProxy* out) const;
};
static_assert(sizeof(KnmBroadphaseContainer) == 416 && offsetof(KnmBroadphaseContainer, m_kind) == 412);

/// Bytes a tree container of n proxies needs from an unaligned buffer.
uint32_t KnmDynamicTree_QueryBytes(uint32_t n);
/// KNM_ERR_OUT_OF_RANGE above 65536 proxies, KNM_ERR_OUT_OF_BUFFER below the bytes needed.
KnmStatus KnmDynamicTree_Init(KnmBroadphaseContainer* container, uint32_t n, void* buffer, uint32_t bytes);
/// The array form: the same checks against knmProxyArrayWorkBytes(n) + 16.
KnmStatus KnmProxyArray_Init(KnmBroadphaseContainer* container, uint32_t n, void* buffer, uint32_t bytes);

// Option flags of the refresh.
enum : uint32_t {
    kKnmLeaveWorldMakesFixed = 0x1,
    kKnmLeaveWorldRemovesProxy = 0x2,
};
constexpr uint32_t kKnmUpdateSkipBegin = 0x1; // flags: the moved marks stay
constexpr uint8_t kKnmUpdateEveryGroup = 255;

struct KnmUpdateProxiesParam {
    KnmCellPoint m_worldMin;
    KnmCellPoint m_worldMax;
    KnmRigidState* m_states;      // 16-byte aligned
    KnmCollidable* m_collidables; // 16-byte aligned, one per state
    int32_t m_numStates;
    uint32_t m_options;    // at most 3
    uint32_t m_updateMask; // bit n: motion type n; bit 7: sleeping bodies
    float m_timeStep;      // > 0
    KnmBroadphaseContainer* m_container;
    bool (*m_filter)(uint32_t id, const KnmRigidState* state, const KnmCollidable* collidable, uint64_t user);
    void (*m_outOfWorld)(uint32_t id, uint64_t user);
    uint64_t m_user;
    uint32_t m_flags;
    uint8_t m_group; // trees: the states whose m_treeIndex it is, or kKnmUpdateEveryGroup
};

KnmStatus KnmBroadphase_CheckUpdateProxiesParam(const KnmPipelineContext* context,
                                                const KnmUpdateProxiesParam* param);
/// Inserts, keeps, re-inserts or removes every state's proxy; sets kKnmStateFlagProxyChanged on
/// the states whose proxy changed.
KnmStatus KnmBroadphase_UpdateProxies(KnmPipelineContext* context, const KnmUpdateProxiesParam* param);
/// One state, without world bounds, callbacks, mask or group.
KnmStatus KnmBroadphase_UpdateProxy(KnmBroadphaseContainer* container, KnmRigidState* state,
                                    const KnmCollidable* collidable, float timeStep);
