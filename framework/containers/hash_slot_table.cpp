#include "framework/containers/hash_slot_table.h"

#include "core/system/debug_output.h"

#include <bit>

HashSlotTable::HashSlotTable(HashSlot* slots, int32_t capacity) : own_{}, slots_(slots), capacity_(capacity) {
    if (capacity_ <= 0 || !std::has_single_bit(static_cast<uint32_t>(capacity_))) {
        tb::DebugPrintf("HashSlotTable: capacity %d is not a power of two; the table holds nothing\n",
                        capacity);
        slots_ = own_;
        capacity_ = 0;
    }
    Clear();
}

HashSlotTable::HashSlotTable() : own_{}, slots_(own_), capacity_(kGlobalCapacity) {}

HashSlot* HashSlotTable::Find(uint64_t key) const {
    // The two marker keys name no entry.
    if (capacity_ == 0 || key == kHashSlotEmpty || key == kHashSlotRemoved) return nullptr;
    const uint64_t mask = static_cast<uint64_t>(capacity_ - 1);
    const uint64_t start = key & mask;
    uint64_t i = start;
    do {
        HashSlot& slot = slots_[i];
        if (slot.key == key) return &slot;
        if (slot.key == kHashSlotEmpty) return nullptr;
        i = (i + 1) & mask;
    } while (i != start);
    return nullptr;
}

HashSlotInsert HashSlotTable::Insert(uint64_t key, int32_t value) {
    if (capacity_ == 0 || key == kHashSlotEmpty || key == kHashSlotRemoved) return {false, nullptr};
    const uint64_t mask = static_cast<uint64_t>(capacity_ - 1);
    const uint64_t start = key & mask;
    HashSlot* free = nullptr;
    uint64_t i = start;
    do {
        HashSlot& slot = slots_[i];
        if (slot.key == key) return {false, &slot};
        if (free == nullptr && (slot.key == kHashSlotEmpty || slot.key == kHashSlotRemoved)) free = &slot;
        if (slot.key == kHashSlotEmpty) break;
        i = (i + 1) & mask;
    } while (i != start);
    if (free == nullptr) {
        tb::DebugPrintf("HashSlotTable: all %d slots hold keys; key %llx is not added\n", capacity_,
                        static_cast<unsigned long long>(key));
        return {false, nullptr};
    }
    free->key = key;
    free->value = value;
    ++count_;
    return {true, free};
}

bool HashSlotTable::Remove(uint64_t key) {
    if (key == kHashSlotEmpty || key == kHashSlotRemoved) return false;
    HashSlot* slot = Find(key);
    if (slot == nullptr) return false;
    slot->key = kHashSlotRemoved;
    return true;
}

void HashSlotTable::Clear() {
    for (int32_t i = 0; i < capacity_; ++i) slots_[i] = HashSlot{0, kHashSlotEmpty};
    count_ = 0;
}

HashSlotTable& HashSlotTable_Global() {
    static HashSlotTable table;
    return table;
}
