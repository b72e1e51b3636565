// An open-addressing table from 64-bit keys to 32-bit values over a power-of-two slot array.
// Key 0 marks an empty slot and key -1 a removed one (a tombstone: probes pass over it and a
// new key takes the first one of its chain). One thread at a time.
//
// Tables of up to 256 slots keep a byte per slot beside them (0 empty, 1 removed, else seven
// hash bits) and compare 16 at once, so a miss past removed slots reads one line of bytes
// instead of a slot per probe; and 2,048 buckets of mixed key bits, each holding the last key
// placed away from its home and that key's slot, so most finds the home does not answer, hit or
// miss, end on one compare with the bucket. The slots and every answer stay as the rules above
// make them.
//
//   HashSlotTable& places = HashSlotTable_Global();      // 256 slots
//   if (HashSlot* slot = places.Find(key)) slot->value &= ~mask;
#pragma once

#include "framework/containers/tag_group.h"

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

    /// Inline: finds run often and mostly end in their first group of tags.
    HashSlot* Find(uint64_t key) const { return tags_ != nullptr ? FindByTags(key) : FindWalk(key); }
    /// A present key keeps its value (false, its slot); a full table refuses (false, null).
    HashSlotInsert Insert(uint64_t key, int32_t value);
    /// Marks the key's slot removed; false when absent.
    bool Remove(uint64_t key);
    void Clear();

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

    /// What a slot's key says of it: the two marker keys are never live.
    static constexpr bool IsLiveKey(uint64_t key) { return key != kHashSlotEmpty && key != kHashSlotRemoved; }
    static constexpr bool IsEmptyKey(uint64_t key) { return key == kHashSlotEmpty; }
    static constexpr bool IsRemovedKey(uint64_t key) { return key == kHashSlotRemoved; }

private:
    static constexpr uint64_t kTagGroup = 16;
    static constexpr uint8_t kTagEmpty = 0;
    static constexpr uint8_t kTagRemoved = 1;

    static constexpr uint64_t kBucketShift = 53; // 2,048 buckets of the mixed key's top bits
    static_assert(kGlobalCapacity <= 256, "a bucket names its slot in a byte");

    void SetTag(uint64_t i, uint8_t tag);
    void AddToBucket(uint64_t key, uint64_t slot);
    void RebuildBuckets();
    HashSlot* FindWalk(uint64_t key) const;
    HashSlot* FirstFree(uint64_t key) const;

    // The walk's answer: the first slot from home holding the key, stopping at the first empty
    // one (removed ones are passed over), over at most every slot once. The marker keys match
    // no tag of a full slot, so they find nothing here either.
    HashSlot* FindByTags(uint64_t key) const {
        const uint64_t n = static_cast<uint64_t>(capacity_);
        const uint64_t i = key & (n - 1);
        // The home and the bucket are both read before either is tested, so no test waits on
        // a load behind another test, and the answer is a selection between them; only a find
        // that neither answers in a bucket holding several keys goes down the chain. The home
        // answers a live key it holds and an empty home answers null. Otherwise a slot holding
        // the live key is the answer wherever it is (keys are unique), so the bucket's last key
        // answers most other hits; a bucket that took one key away from its home since the last
        // rebuild holds no other, so a miss there ends too. Neither answers a marker key.
        const uint64_t home = slots_[i].key;
        const uint64_t mixed = MixTagHash(key);
        const uint64_t bucket = mixed >> kBucketShift;
        const bool inHome = home == key;
        const bool inBucket = keyInBucket_[bucket] == key;
        const bool shared = ((shared_[bucket >> 6] >> (bucket & 63)) & 1) != 0;
        if (!inHome && !inBucket && home != kHashSlotEmpty && shared) [[unlikely]]
            return FindInChain(key, i, TagOfMixed(mixed));
        const uint64_t at = inHome ? i : lastInBucket_[bucket];
        return (inHome || inBucket) && IsLiveKey(key) ? &slots_[at] : nullptr;
    }

    HashSlot* FindInChain(uint64_t key, uint64_t home, uint8_t tag) const {
        const int64_t at = TagProbe(tags_, static_cast<uint64_t>(capacity_), home, tag,
                                    [&](uint64_t slot) { return slots_[slot].key == key; });
        return at >= 0 ? &slots_[at] : nullptr;
    }

    HashSlot own_[kGlobalCapacity];
    // A tag per slot, then the first kTagGroup - 1 again, so a group from any slot reads
    // without a wrap. Null for tables above kGlobalCapacity.
    uint8_t ownTags_[kGlobalCapacity + kTagGroup - 1];
    // Per bucket, the last key added to it away from its home while that key is live (0 once
    // it is removed) and its slot (used only behind a compare of that key), and a bit set once
    // such a key was added while the bucket's last one was live: only such buckets send a find
    // down the chain. Removals leave bits set (answers stay right, finds just walk) until
    // enough of them rebuild the bits from the live keys.
    uint64_t keyInBucket_[size_t(1) << (64 - kBucketShift)];
    uint8_t lastInBucket_[size_t(1) << (64 - kBucketShift)];
    uint64_t shared_[(size_t(1) << (64 - kBucketShift)) / 64];
    int32_t removedSinceRebuild_ = 0;
    uint8_t* tags_;
    HashSlot* slots_;
    int32_t count_ = 0;
    int32_t capacity_;
};

/// The global table (256 slots), empty at start.
HashSlotTable& HashSlotTable_Global();
