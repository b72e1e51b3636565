// Storage forms of schema members that C++ has no plain type for: half floats, and the
// 12-byte {pointer, count} of dynamic arrays and maps, which lets the next member sit right
// behind the count. Package records hold these exactly as laid out here.
#pragma once

#include "core/reflection/half_float.h"

#include <cstdint>
#include <cstring>

namespace dc {

/// A half-precision float (conversions in core/reflection/half_float.h).
struct Half {
    uint16_t bits;

    float Get() const { return HalfToFloat(bits); }
    void Set(float value) { bits = HalfFromFloat(value); }
};
static_assert(sizeof(Half) == 2 && alignof(Half) == 2);

/// The storage of a dynamic array: element pointer and count, 12 bytes. Members holding one
/// sit at 8-byte aligned offsets; the record itself is only 4-aligned so the count ends it.
template <class T> struct Array {
    uint32_t words[3];

    T* Data() const {
        T* data;
        std::memcpy(&data, words, sizeof(data));
        return data;
    }
    uint32_t Count() const { return words[2]; }
    void Set(T* data, uint32_t count) {
        std::memcpy(words, &data, sizeof(data));
        words[2] = count;
    }
};

/// The storage of a map: slot pointer and slot count, 12 bytes. A slot holds the value at 0
/// and the key behind it; a key of all 0xFF bytes marks an empty slot.
template <class K, class V> struct Map {
    uint32_t words[3];

    void* Slots() const {
        void* slots;
        std::memcpy(&slots, words, sizeof(slots));
        return slots;
    }
    uint32_t SlotCount() const { return words[2]; }
    void Set(void* slots, uint32_t count) {
        std::memcpy(words, &slots, sizeof(slots));
        words[2] = count;
    }
};

static_assert(sizeof(Array<int>) == 12 && alignof(Array<int>) == 4);
static_assert(sizeof(Map<int, int>) == 12 && alignof(Map<int, int>) == 4);

} // namespace dc
