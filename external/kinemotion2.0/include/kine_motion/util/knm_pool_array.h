// A fixed-capacity pool carved from a scratch heap: every element has a stable index, reused
// last-freed first after removal. Loops over live elements run to m_usedRange and test the bit
// table. One thread at a time (owners lock around shared pools).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"

#include <cstdint>
#include <cstring>

#define KNM_POOL_PATH KNM_PATH_INCLUDE "util/knm_pool_array_implementation"

/// The stack of free indices of a pool.
struct KnmPoolIdStack {
    KnmHeapManager* m_allocator;
    uint32_t m_numData;
    uint32_t m_maxData;
    uint32_t* m_data;

    bool empty() const { return m_numData == 0; }
    void push(uint32_t id) {
        KNM_ASSERT_AT(m_numData < m_maxData, KNM_POOL_PATH, 194, "m_numData<m_maxData");
        m_data[m_numData++] = id;
    }
    uint32_t pop() { return m_data[--m_numData]; }
};

inline uint32_t Knm_RoundUp16(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + 15) & ~static_cast<uint64_t>(15));
}

template <class T> struct KnmPoolArray {
    KnmHeapManager* m_allocator;
    uint32_t m_numData;
    uint32_t m_maxData;
    uint32_t m_usedRange; // one past the highest index handed out since the last Clear
    T* m_data;
    uint32_t* m_poolTable; // bit i set while index i is live
    KnmPoolIdStack m_poolId;

    /// Bytes an Initialize of n elements takes from a heap. The element block is rounded up to
    /// 16 like the others, since Initialize takes it at alignment 16 (a 36-byte element would
    /// otherwise overrun a buffer sized by this count).
    static uint32_t QueryBytes(uint32_t n) {
        if (n == 0) return 48;
        return Knm_RoundUp16(uint64_t(n) * sizeof(T)) + Knm_RoundUp16(uint64_t(n) * 4) +
               Knm_RoundUp16(uint64_t((n + 31) / 32) * 4);
    }

    void Initialize(KnmHeapManager* heap, uint32_t n) {
        m_allocator = heap;
        m_maxData = n;
        m_poolId.m_allocator = heap;
        m_poolId.m_maxData = n;
        m_poolId.m_data = static_cast<uint32_t*>(heap->Allocate(n * 4, 16));
        m_data = static_cast<T*>(heap->Allocate(static_cast<uint32_t>(uint64_t(n) * sizeof(T)), 16));
        m_poolTable = static_cast<uint32_t*>(heap->Allocate(((n + 31) / 32) * 4, 16));
        Clear();
    }

    /// After a Clear the next pushes return 0, 1, 2, ...
    void Clear() {
        m_numData = 0;
        m_usedRange = 0;
        m_poolId.m_numData = 0;
        for (uint32_t i = m_maxData; i > 0; --i) m_poolId.push(i - 1);
        std::memset(m_poolTable, 0, ((m_maxData + 31) / 32) * 4);
    }

    uint32_t Push(const T& element) {
        KNM_ASSERT_AT(!m_poolId.empty(), KNM_POOL_PATH, 307, "!m_poolId.empty()");
        const uint32_t i = m_poolId.pop();
        m_data[i] = element;
        m_poolTable[i >> 5] |= 1u << (i & 31);
        if (i == m_usedRange) m_usedRange = i + 1;
        ++m_numData;
        return i;
    }

    /// False (nothing changed) for an index at or beyond the used range or one that is free.
    bool Remove(uint32_t i) {
        if (i >= m_usedRange || IsFree(i)) return false;
        m_poolId.push(i);
        m_poolTable[i >> 5] &= ~(1u << (i & 31));
        --m_numData;
        return true;
    }

    T& Get(uint32_t i) {
        KNM_ASSERT_AT(i < m_maxData, KNM_POOL_PATH, 258, "i < m_maxData");
        KNM_ASSERT_AT((m_poolTable[i >> 5] & (1u << (i & 31))) > 0, KNM_POOL_PATH, 260,
                      "(m_poolTable[i>>5]&(1<<(i&31)))>0");
        return m_data[i];
    }
    const T& Get(uint32_t i) const {
        KNM_ASSERT_AT(i < m_maxData, KNM_POOL_PATH, 268, "i < m_maxData");
        KNM_ASSERT_AT((m_poolTable[i >> 5] & (1u << (i & 31))) > 0, KNM_POOL_PATH, 270,
                      "(m_poolTable[i>>5]&(1<<(i&31)))>0");
        return m_data[i];
    }
    /// No range test: i must be below m_maxData.
    bool IsFree(uint32_t i) const { return (m_poolTable[i >> 5] & (1u << (i & 31))) == 0; }

    /// Every slot in index order, live or not: the first whose leading 32-bit field equals
    /// `key`, or -1.
    int32_t FindByFirstField(uint32_t key) const {
        for (uint32_t i = 0; i < m_maxData; ++i) {
            uint32_t field;
            std::memcpy(&field, &m_data[i], sizeof(field));
            if (field == key) return static_cast<int32_t>(i);
        }
        return -1;
    }

    uint32_t size() const { return m_numData; }
    uint32_t capacity() const { return m_maxData; }
    uint32_t usedRange() const { return m_usedRange; }
    uint32_t tableWord(uint32_t word) const { return m_poolTable[word]; }
};
