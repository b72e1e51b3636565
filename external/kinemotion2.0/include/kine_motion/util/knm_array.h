// A growable work array over the library's allocation hooks, for lists whose length is known
// only while they are built. Elements are plain values; storage is 16-byte aligned and moves
// when the array grows, so pointers into it last until the next growing push or Assign.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"

#include <cstdint>

/// What a growing push answers when the storage cannot grow.
constexpr uint32_t kKnmArrayNoIndex = 0xFFFFFFFFu;

template <class T> struct KnmArray {
    uint32_t m_numData = 0;
    uint32_t m_maxData = 0;
    T* m_data = nullptr;

    /// Storage for n elements; false (capacity 0) when the hook has none.
    bool Create(uint32_t n) {
        m_numData = 0;
        m_data = static_cast<T*>(Knm_AlignedAllocate(16, size_t(n) * sizeof(T)));
        m_maxData = m_data != nullptr ? n : 0;
        return m_data != nullptr;
    }
    /// May be called on an array without storage.
    void Destroy() {
        Knm_AlignedFree(m_data);
        m_data = nullptr;
        m_numData = 0;
        m_maxData = 0;
    }

    /// Appends, doubling the capacity when full (an empty array takes 1), and answers the new
    /// element's index (the old count). kKnmArrayNoIndex, with the array unchanged, when the
    /// storage cannot grow.
    uint32_t Push(const T& element) {
        if (m_numData == m_maxData) {
            const uint32_t grown = m_maxData == 0 ? 1 : m_maxData * 2;
            if (grown <= m_maxData || !Resize(grown)) return kKnmArrayNoIndex;
        }
        m_data[m_numData] = element;
        return m_numData++;
    }
    /// Appends without growing; a full array stops the program.
    void PushBounded(const T& element) {
        KNM_ASSERT_AT(m_numData < m_maxData, KNM_PATH_INCLUDE "util/knm_array_implementation", 205,
                      "m_numData<m_maxData");
        m_data[m_numData++] = element;
    }
    /// Exactly n copies of value; KNM_ERR_OUT_OF_BUFFER (array emptied) when storage for n
    /// cannot be had.
    KnmStatus Assign(uint32_t n, const T& value) {
        m_numData = 0;
        if (m_maxData < n && !Resize(n)) return KNM_ERR_OUT_OF_BUFFER;
        for (uint32_t i = 0; i < n; ++i) m_data[m_numData++] = value;
        return KNM_OK;
    }
    /// The last element goes to slot i; the order is not kept.
    bool RemoveAt(uint32_t i) {
        m_data[i] = m_data[m_numData - 1];
        --m_numData;
        return true;
    }

    uint32_t size() const { return m_numData; }
    T* data() const { return m_data; }
    T* At(uint32_t i) const { return m_data + i; }
    T* Last() const { return m_data + (m_numData - 1); }

private:
    bool Resize(uint32_t n) {
        void* moved = Knm_AlignedReallocate(m_data, size_t(m_numData) * sizeof(T), 16, size_t(n) * sizeof(T));
        if (moved == nullptr) return false;
        m_data = static_cast<T*>(moved);
        m_maxData = n;
        return true;
    }
};

/// Two arrays of 16-byte elements that are sized together (the mesh tree's work arrays).
template <class T> struct KnmArrayPair {
    static_assert(sizeof(T) == 16);
    KnmArray<T> m_first;
    KnmArray<T> m_second;

    bool Create() {
        const bool first = m_first.Create(100);
        const bool second = m_second.Create(100);
        return first && second;
    }
    void Destroy() {
        m_second.Destroy();
        m_first.Destroy();
    }
    /// n copies of a scratch value in both; true when both have storage afterwards.
    bool Resize(uint32_t n) {
        const T scratch{};
        const bool a = m_first.Assign(n, scratch) == KNM_OK;
        const bool b = m_second.Assign(n, scratch) == KNM_OK;
        return a && b && m_first.m_data != nullptr && m_second.m_data != nullptr;
    }
};
