#include "framework/containers/hash_slot_table.h"

#include "core/system/debug_output.h"

#include <cstring>

HashSlotTable::HashSlotTable(HashSlot* slots, int32_t capacity)
    : own_{}, ownTags_{}, keyInBucket_{}, lastInBucket_{}, shared_{}, tags_(ownTags_), slots_(slots),
      capacity_(capacity) {
    if (capacity_ <= 0 || !std::has_single_bit(static_cast<uint32_t>(capacity_))) {
        tb::DebugPrintf("HashSlotTable: capacity %d is not a power of two; the table holds nothing\n",
                        capacity);
        slots_ = own_;
        capacity_ = 0;
    }
    if (capacity_ == 0 || capacity_ > kGlobalCapacity) tags_ = nullptr;
    Clear();
}

HashSlotTable::HashSlotTable()
    : own_{}, ownTags_{}, keyInBucket_{}, lastInBucket_{}, shared_{}, tags_(ownTags_), slots_(own_),
      capacity_(kGlobalCapacity) {}

void HashSlotTable::SetTag(uint64_t i, uint8_t tag) {
    tags_[i] = tag;
    if (i < kTagGroup - 1) tags_[capacity_ + i] = tag;
}

// Keys in their home slot stay out: a find reads the home first. A live key already held by
// the bucket makes it shared; a removed one does not, since finds of it answer null either way.
void HashSlotTable::AddToBucket(uint64_t key, uint64_t slot) {
    if (slot == (key & static_cast<uint64_t>(capacity_ - 1))) return;
    const uint64_t bucket = MixTagHash(key) >> kBucketShift;
    const uint64_t held = keyInBucket_[bucket];
    if (held != key && IsLiveKey(held)) shared_[bucket >> 6] |= uint64_t(1) << (bucket & 63);
    keyInBucket_[bucket] = key;
    lastInBucket_[bucket] = static_cast<uint8_t>(slot);
}

void HashSlotTable::RebuildBuckets() {
    std::memset(keyInBucket_, 0, sizeof keyInBucket_);
    std::memset(shared_, 0, sizeof shared_);
    for (int32_t i = 0; i < capacity_; ++i)
        if (IsLiveKey(slots_[i].key)) AddToBucket(slots_[i].key, static_cast<uint64_t>(i));
    removedSinceRebuild_ = 0;
}

HashSlot* HashSlotTable::FindWalk(uint64_t key) const {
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

// The first empty or removed slot from the key's home, null when every slot holds a key.
HashSlot* HashSlotTable::FirstFree(uint64_t key) const {
    const uint64_t mask = static_cast<uint64_t>(capacity_ - 1);
    const uint64_t start = key & mask;
    uint64_t i = start;
    do {
        const uint64_t stored = slots_[i].key;
        if (stored == kHashSlotEmpty || stored == kHashSlotRemoved) return &slots_[i];
        i = (i + 1) & mask;
    } while (i != start);
    return nullptr;
}

HashSlotInsert HashSlotTable::Insert(uint64_t key, int32_t value) {
    if (capacity_ == 0 || key == kHashSlotEmpty || key == kHashSlotRemoved) return {false, nullptr};
    // A present key lies before the chain's first empty slot, and the first free slot of the
    // chain is at or before that empty one: Find, then the first free slot, is the one walk.
    if (HashSlot* present = Find(key)) return {false, present};
    HashSlot* free = FirstFree(key);
    if (free == nullptr) {
        tb::DebugPrintf("HashSlotTable: all %d slots hold keys; key %llx is not added\n", capacity_,
                        static_cast<unsigned long long>(key));
        return {false, nullptr};
    }
    free->key = key;
    free->value = value;
    if (tags_ != nullptr) {
        SetTag(static_cast<uint64_t>(free - slots_), TagOfHash(key));
        AddToBucket(key, static_cast<uint64_t>(free - slots_));
    }
    ++count_;
    return {true, free};
}

bool HashSlotTable::Remove(uint64_t key) {
    if (key == kHashSlotEmpty || key == kHashSlotRemoved) return false;
    HashSlot* slot = Find(key);
    if (slot == nullptr) return false;
    slot->key = kHashSlotRemoved;
    if (tags_ != nullptr) {
        SetTag(static_cast<uint64_t>(slot - slots_), kTagRemoved);
        // The bucket must not answer for the key once its slot no longer holds it.
        uint64_t& held = keyInBucket_[MixTagHash(key) >> kBucketShift];
        if (held == key) held = kHashSlotEmpty;
        if (++removedSinceRebuild_ >= capacity_ / 4) RebuildBuckets();
    }
    return true;
}

void HashSlotTable::Clear() {
    for (int32_t i = 0; i < capacity_; ++i) slots_[i] = HashSlot{0, kHashSlotEmpty};
    if (tags_ != nullptr) {
        std::memset(ownTags_, kTagEmpty, sizeof ownTags_);
        std::memset(keyInBucket_, 0, sizeof keyInBucket_);
        std::memset(shared_, 0, sizeof shared_);
        removedSinceRebuild_ = 0;
    }
    count_ = 0;
}

HashSlotTable& HashSlotTable_Global() {
    static HashSlotTable table;
    return table;
}
