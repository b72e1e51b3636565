// A small fixed stack held inline (on the caller's stack or in a record).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#include <cstdint>

template <class T, uint32_t SIZE> struct KnmStaticArray {
    uint32_t m_numData = 0;
    T m_data[SIZE];

    /// Stops the program when the array is full.
    void Push(const T& element) {
        KNM_ASSERT_AT(m_numData < SIZE, KNM_PATH_INCLUDE "util/knm_static_array_implementation", 159,
                      "m_numData<SIZE");
        m_data[m_numData++] = element;
    }
    /// No test: the caller knows the array holds an element.
    T Pop() { return m_data[--m_numData]; }
    T& Back() { return m_data[m_numData - 1]; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }
    uint32_t size() const { return m_numData; }
    bool empty() const { return m_numData == 0; }
    void clear() { m_numData = 0; }
};
