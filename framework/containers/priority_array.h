// A bounded array of {item, priority} kept in descending order of the priority value, an entry
// of equal value placed after the ones already there. Walks go from the end, so the smallest
// value is consulted first. Lives inside its owner (no heap). Not thread-safe.
//
//   PriorityArray<const Bank*, 16> banks{};
//   if (!banks.Insert(bank, 0, "bank stack")) { /* full: logged, nothing stored */ }
//   const Bank* first = banks.FromEnd(0).item; // the smallest priority value
#pragma once

#include "core/system/assert.h"
#include "core/system/debug_output.h"

#include <cstdint>

template <class T, uint32_t N> struct PriorityArray {
    static_assert(N > 0, "an array needs room");
    struct Entry {
        T item;
        int32_t priority;
    };
    static constexpr uint32_t kCapacity = N;

    Entry entries[N];
    uint32_t count;

    uint32_t Count() const { return count; }
    bool IsEmpty() const { return count == 0; }
    bool IsFull() const { return count >= N; }
    T ItemAt(uint32_t i) const { return entries[i].item; }
    int32_t PriorityAt(uint32_t i) const { return entries[i].priority; }
    /// Entry count - 1 - i: i = 0 is the smallest priority value.
    const Entry& FromEnd(uint32_t i) const { return entries[count - 1 - i]; }

    /// The index Insert would use: the first whose priority is smaller than the given one.
    uint32_t LowerBound(int32_t priority) const {
        uint32_t lo = 0, hi = count < N ? count : N;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (entries[mid].priority < priority) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    }
    /// Places the entry at LowerBound; no duplicate check. A full array refuses, logging the
    /// limit under the owner's name (`what`), and stores nothing.
    [[nodiscard]] bool Insert(T item, int32_t priority, const char* what = "priority array") {
        if (count >= N) {
            tb::DebugPrintf("%s: full (%u entries), priority %d refused\n", what, N, priority);
            return false;
        }
        const uint32_t at = LowerBound(priority);
        for (uint32_t i = count; i > at; --i) entries[i] = entries[i - 1];
        entries[at] = Entry{item, priority};
        ++count;
        return true;
    }
    /// Later entries move up one place; the freed last entry is zeroed.
    void RemoveAt(uint32_t index) {
        TB_ASSERT(index < count && count <= N, "RemoveAt(%u) of %u entries", index, count);
        if (index >= count || count > N) return;
        for (uint32_t i = index + 1; i < count; ++i) entries[i - 1] = entries[i];
        --count;
        entries[count] = Entry{};
    }
    /// The index of the first entry holding the item, or count.
    uint32_t IndexOf(T item) const {
        for (uint32_t i = 0; i < count && i < N; ++i)
            if (entries[i].item == item) return i;
        return count;
    }
    void Clear() {
        for (uint32_t i = 0; i < count && i < N; ++i) entries[i] = Entry{};
        count = 0;
    }
};
