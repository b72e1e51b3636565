// A small ring of 32-bit values with 16-bit indices: the button history of the pad input
// state. Owned by one thread at a time.
#pragma once

#include "core/system/assert.h"

#include <cstdint>

struct HistoryRing {
    static constexpr uint16_t kEmpty = 0xFFFF;

    uint32_t* data;
    uint16_t capacity; // a power of two
    uint16_t head;     // the oldest value; kEmpty when the ring is empty
    uint16_t tail;     // where the next value goes
    bool ownsData;     // data came from new[] and is freed with the ring

    /// Over a caller's array of 16 values, which the ring does not own.
    explicit HistoryRing(uint32_t* values)
        : data(values), capacity(16), head(kEmpty), tail(0), ownsData(false) {}
    ~HistoryRing() {
        if (ownsData) delete[] data;
    }
    HistoryRing(const HistoryRing&) = delete;
    HistoryRing& operator=(const HistoryRing&) = delete;

    void Clear() {
        head = kEmpty;
        tail = 0;
    }
    bool IsEmpty() const { return head == kEmpty; }
    bool IsFull() const { return head == tail; }
    uint16_t Count() const {
        if (IsEmpty()) return 0;
        if (head == tail) return capacity;
        return static_cast<uint16_t>((tail - head) & (capacity - 1));
    }
    /// Callers pop before pushing onto a full ring; a push onto a full ring is dropped.
    void Push(uint32_t value) {
        TB_ASSERT(!IsFull(), "push onto a full history ring");
        if (IsFull()) return;
        data[tail] = value;
        if (IsEmpty()) head = tail;
        tail = static_cast<uint16_t>((tail + 1) & (capacity - 1));
    }
    /// The oldest value; an empty ring gives 0.
    uint32_t Pop() {
        TB_ASSERT(!IsEmpty(), "pop from an empty history ring");
        if (IsEmpty()) return 0;
        uint32_t value = data[head];
        head = static_cast<uint16_t>((head + 1) & (capacity - 1));
        if (head == tail) Clear();
        return value;
    }
    uint32_t At(uint16_t i) const { return data[(head + i) & (capacity - 1)]; }
    uint32_t Front() const { return data[head & (capacity - 1)]; }
    uint32_t Back() const { return data[(head + Count() - 1) & (capacity - 1)]; }
};
