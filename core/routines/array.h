// A plain array with a count and a capacity, and the two-pass block layout that places
// several such arrays in one block: measure, allocate once, then fill.
//
//   tb::Array indices{}, records{};
//   auto lay = [&](tb::BlockLayout& layout) {
//       layout.Reserve(indices, 3, 4, 4);
//       layout.Reserve(records, 1, 16, 8);
//   };
//   tb::BlockLayout measure = tb::BlockLayout::Measuring();
//   lay(measure);                                  // measure.cursor = 32, alignment 8
//   void* block = allocate(measure.cursor, measure.alignment);
//   tb::BlockLayout fill = tb::BlockLayout::Filling(block);
//   lay(fill);                                     // both arrays point into the block
//
// Owned by the code that builds the block; no locking.
#pragma once

#include <cstdint>
#include <cstring>

namespace tb {

/// Elements of any size behind `items`; the routines below that name no size work on
/// 8-byte elements.
struct Array {
    void* items; ///< null when no storage has been taken
    uint32_t count;
    uint32_t capacity;

    template <class T> T* As() const { return static_cast<T*>(items); }

    /// Stores the 8-byte `*value` into every element of [first, end); nothing when end is not
    /// above first. Each element gets the value as it was before the call, also when the
    /// value lies inside the range.
    static void Fill(uint64_t* first, uint64_t* end, const uint64_t* value);
    /// Frees the storage and clears the array; an array without storage is left as it is.
    static void ReleaseStorage(Array& array);
};

struct BlockLayout {
    static constexpr uint64_t kMeasuring = 0x8000000000000000ull;

    uint64_t cursor;    ///< measuring: bytes laid out so far; filling: address of the next free byte
    uint64_t mode;      ///< kMeasuring, or anything else for the filling pass
    uint64_t alignment; ///< the largest alignment asked for so far

    static BlockLayout Measuring() { return BlockLayout{0, kMeasuring, 1}; }
    static BlockLayout Filling(void* block) { return BlockLayout{reinterpret_cast<uintptr_t>(block), 0, 1}; }
    bool IsMeasuring() const { return mode == kMeasuring; }

    /// Lays out `count` elements of `elementSize` bytes at `alignment` (a power of two).
    /// Measuring: advances the cursor and records the capacity. Filling: points the array's
    /// items at its place in the block (the capacity stays as measured).
    void Reserve(Array& array, uint32_t count, uint64_t elementSize, uint64_t alignment);

    /// Reserve; then, in the filling pass only, sets the count and copies `value` into every
    /// element.
    template <class T> void ReserveFill(Array& array, uint32_t count, const T& value) {
        Reserve(array, count, sizeof(T), alignof(T) >= 8 ? 8 : 4);
        if (IsMeasuring()) return;
        array.count = count;
        if (count == 0) return;
        if constexpr (sizeof(T) == 8) {
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            Array::Fill(array.As<uint64_t>(), array.As<uint64_t>() + count, &bits);
        } else {
            T copy = value;
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(array.As<unsigned char>() + i * sizeof(T), &copy, sizeof(T));
        }
    }
};
static_assert(sizeof(Array) == 16);
static_assert(sizeof(BlockLayout) == 24);

} // namespace tb
