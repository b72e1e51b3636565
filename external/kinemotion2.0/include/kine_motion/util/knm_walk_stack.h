// A tree walk's stack: N entries on the machine stack, spilling into an allocated block past
// that rather than stopping, so a tree that insertions or removals have left deep still gets
// walked. One walk, one thread.
//
//   KnmWalkStack<uint32_t, 512> stack;
//   if (!stack.Push(root)) ...; // no spill room: the walk ends with what it found
//   while (!stack.Empty()) { const uint32_t i = stack.Pop(); ... }
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"

#include <cstdint>
#include <cstring>

template <class T, uint32_t N> class KnmWalkStack {
public:
    KnmWalkStack() = default;
    KnmWalkStack(const KnmWalkStack&) = delete;
    KnmWalkStack& operator=(const KnmWalkStack&) = delete;
    ~KnmWalkStack() {
        if (m_spill != nullptr) Knm_AlignedFree(m_spill);
    }
    /// False (nothing pushed) only when the stack is full and no spill room could be allocated.
    [[gnu::always_inline]] bool Push(const T& v) {
        if (m_size == m_capacity && !Grow()) return false;
        Data()[m_size++] = v;
        return true;
    }
    bool Empty() const { return m_size == 0; }
    [[gnu::always_inline]] T Pop() { return Data()[--m_size]; }
    T& Top() { return Data()[m_size - 1]; }
    uint32_t Size() const { return m_size; }
    /// Room for `n` more entries (n at most the capacity), growing when needed.
    bool Reserve(uint32_t n) { return m_size + n <= m_capacity || Grow(); }
    /// Writes the entry and keeps it only when `keep`: no branch on a test the walk cannot
    /// predict. Needs room for one more entry (Reserve).
    void PushIf(const T& v, bool keep) {
        Data()[m_size] = v;
        m_size += keep ? 1u : 0u;
    }
    /// Whether the walk ever went past the inline entries.
    bool Spilled() const { return m_spill != nullptr; }

private:
    T* Data() { return m_spill != nullptr ? m_spill : m_fixed; }
    bool Grow() {
        const uint32_t capacity = m_capacity * 2;
        auto* block = static_cast<T*>(Knm_AlignedAllocate(16, sizeof(T) * capacity));
        if (block == nullptr) return false;
        std::memcpy(block, Data(), sizeof(T) * m_size);
        if (m_spill != nullptr) Knm_AlignedFree(m_spill);
        m_spill = block;
        m_capacity = capacity;
        return true;
    }

    T m_fixed[N];
    T* m_spill = nullptr;
    uint32_t m_size = 0, m_capacity = N;
};
