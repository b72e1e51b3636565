// An open-addressing table from 64-bit keys to 32-bit values over a power-of-two slot array.
// Key 0 marks an empty slot and key -1 a removed one (a tombstone: probes pass over it and a
// new key takes the first one of its chain). One thread at a time.
//
//   HashSlotTable& places = HashSlotTable_Global();      // 256 slots
//   if (HashSlot* slot = places.Find(key)) slot->value &= ~mask;
#pragma once

#include <cstdint>

struct HashSlot {
    int32_t value;
    uint64_t key;
};

constexpr uint64_t kHashSlotEmpty = 0;
constexpr uint64_t kHashSlotRemoved = ~uint64_t(0);

struct HashSlotInsert {
    bool inserted;
    HashSlot* slot; // the new or existing slot; null when the table is full
};

class HashSlotTable {
public:
    static constexpr int32_t kGlobalCapacity = 256;

    /// Over `capacity` (a power of two) slots owned by the caller; every slot is emptied.
    HashSlotTable(HashSlot* slots, int32_t capacity);
    /// The global table's own storage: 256 empty slots.
    HashSlotTable();

    HashSlot* Find(uint64_t key) const;
    /// A present key keeps its value (false, its slot); a full table refuses (false, null).
    HashSlotInsert Insert(uint64_t key, int32_t value);
    /// Marks the key's slot removed; false when absent.
    bool Remove(uint64_t key);
    void Clear();

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

private:
    HashSlot own_[kGlobalCapacity];
    HashSlot* slots_;
    int32_t count_ = 0;
    int32_t capacity_;
};

/// The global table (256 slots), empty at start.
HashSlotTable& HashSlotTable_Global();
