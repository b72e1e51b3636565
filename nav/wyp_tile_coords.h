// The tile-coordinate set of one streaming operation: open addressing over 64-bit keys (tile y
// in the high 32 bits, tile x in the low), 16 bytes a slot {key, key}, empty 0x7fffffff7fffffff,
// deleted 0x7ffffffe7ffffffe, a power-of-two capacity of at least 2, linear probing from
// key & (capacity - 1) with wrap-around. Iteration visits the slots in index order (nothing may
// rely on that order). The slots are the caller's (frame memory). Any thread, one owner.
//
//   wypTileCoordSet set(slots, wypTileCoordSet::CapacityFor(maxTiles));
//   set.Insert(2, -1);
//   set.ForEach([](int32_t x, int32_t y) { ... });
#pragma once

#include <cstdint>

class wypTileCoordSet {
public:
    static constexpr uint64_t kEmpty = 0x7fffffff7fffffffull;
    static constexpr uint64_t kDeleted = 0x7ffffffe7ffffffeull;

    struct Slot {
        uint64_t key;
        uint64_t value;
    };

    /// The capacity for a cache of `tiles` tiles: the next power of two, at least 2.
    static uint32_t CapacityFor(int32_t tiles) {
        uint32_t capacity = 2;
        while (capacity < uint32_t(tiles > 0 ? tiles : 0) && capacity < (1u << 30)) capacity <<= 1;
        return capacity;
    }
    static uint64_t Key(int32_t x, int32_t y) { return uint64_t(uint32_t(y)) << 32 | uint32_t(x); }

    /// Over `slots` (capacity entries, a power of two), all empty.
    wypTileCoordSet(Slot* slots, uint32_t capacity) : slots_(slots), capacity_(capacity) {
        for (uint32_t i = 0; i < capacity; ++i) slots_[i] = {kEmpty, kEmpty};
    }

    /// False when the key is one of the two markers or the set is full; true when it is there
    /// (now or already).
    bool Insert(int32_t x, int32_t y) {
        const uint64_t key = Key(x, y);
        if (key == kEmpty || key == kDeleted) return false;
        int64_t firstFree = -1;
        uint32_t i = uint32_t(key) & (capacity_ - 1);
        for (uint32_t probes = 0; probes < capacity_; ++probes, i = (i + 1) & (capacity_ - 1)) {
            const uint64_t k = slots_[i].key;
            if (k == key) return true;
            if (k == kDeleted && firstFree < 0) firstFree = i;
            if (k == kEmpty) {
                if (firstFree < 0) firstFree = i;
                break;
            }
        }
        if (firstFree < 0) return false;
        slots_[firstFree] = {key, key};
        ++count_;
        return true;
    }
    bool Contains(int32_t x, int32_t y) const { return Find(Key(x, y)) >= 0; }
    bool Remove(int32_t x, int32_t y) {
        const int64_t at = Find(Key(x, y));
        if (at < 0) return false;
        slots_[at] = {kDeleted, kDeleted};
        --count_;
        return true;
    }
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    const Slot& SlotAt(uint32_t i) const { return slots_[i]; }

    template <class Fn> void ForEach(Fn&& fn) const {
        for (uint32_t i = 0; i < capacity_; ++i) {
            const uint64_t k = slots_[i].key;
            if (k == kEmpty || k == kDeleted) continue;
            fn(int32_t(uint32_t(k)), int32_t(uint32_t(k >> 32)));
        }
    }

private:
    int64_t Find(uint64_t key) const {
        if (key == kEmpty || key == kDeleted) return -1;
        uint32_t i = uint32_t(key) & (capacity_ - 1);
        for (uint32_t probes = 0; probes < capacity_; ++probes, i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].key == key) return i;
            if (slots_[i].key == kEmpty) return -1;
        }
        return -1;
    }

    Slot* slots_;
    uint32_t capacity_;
    uint32_t count_ = 0;
};
