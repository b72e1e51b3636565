// The id map of the broadphase: 32-bit keys to 32-bit values, chained buckets, carved from a
// scratch heap. Key k lives in bucket (k * 961751977) mod capacity. Erase keeps the entries
// dense by moving the last entry into the gap. One thread at a time.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"

#include <cstdint>

struct KnmHashMapEntry {
    uint32_t m_key;
    uint32_t* m_value; // its slot in the value array
    KnmHashMapEntry* m_prev;
    KnmHashMapEntry* m_next;
};
static_assert(sizeof(KnmHashMapEntry) == 32);

struct KnmHashMap {
    KnmHeapManager* m_allocator;
    int32_t m_count;
    uint32_t m_capacity;
    KnmHashMapEntry* m_entries;  // 0 .. m_count - 1 in use
    KnmHashMapEntry** m_buckets; // chain heads
    uint32_t* m_values;          // value i belongs to entry i

    static uint32_t QueryBytes(uint32_t n);
    void Initialize(KnmHeapManager* heap, uint32_t n);
    void Clear();

    static uint32_t BucketOf(uint32_t key, uint32_t capacity) { return (key * 961751977u) % capacity; }
    /// `BucketOf` for many keys of one capacity: the remainder by a multiply with a reciprocal
    /// worked out once (exact for every 32-bit key and capacity above 0), as a divide costs tens
    /// of cycles a key.
    struct BucketFinder {
        uint64_t reciprocal; // 2^64 / capacity, rounded up
        uint32_t capacity;
        explicit BucketFinder(uint32_t c) : reciprocal(~uint64_t{0} / c + 1), capacity(c) {}
        uint32_t operator()(uint32_t key) const {
            const uint64_t fraction = reciprocal * (key * 961751977u);
            return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * capacity) >> 64);
        }
    };

    /// False (value unchanged) when the key is present. More keys than the capacity stop the
    /// program.
    bool Insert(uint32_t key, uint32_t value);
    bool Erase(uint32_t key);
    uint32_t* Find(uint32_t key) const;
    bool Contains(uint32_t key) const { return Find(key) != nullptr; }
    int32_t size() const { return m_count; }
    /// Cache hints for a lookup to come, given the key's bucket (`BucketOf`), one dependent load
    /// per stage after the chain head: the chain's first entry with its value (value i belongs
    /// to entry i, so its address needs no load), then, when the key is further down the chain,
    /// the next entry and its value.
    void PrefetchEntryAt(uint32_t bucket) const {
        if (const KnmHashMapEntry* e = m_buckets[bucket]) {
            __builtin_prefetch(e);
            __builtin_prefetch(&m_values[e - m_entries]);
        }
    }
    void PrefetchValueAt(uint32_t bucket, uint32_t key) const {
        const KnmHashMapEntry* e = m_buckets[bucket];
        if (e == nullptr || e->m_key == key) return;
        if (const KnmHashMapEntry* next = e->m_next) {
            __builtin_prefetch(next);
            __builtin_prefetch(&m_values[next - m_entries]);
        }
    }
    /// `Find` with the key's bucket already worked out.
    uint32_t* FindAt(uint32_t bucket, uint32_t key) const {
        for (KnmHashMapEntry* e = m_buckets[bucket]; e != nullptr; e = e->m_next)
            if (e->m_key == key) return e->m_value;
        return nullptr;
    }

private:
    KnmHashMapEntry* FindEntry(uint32_t key) const;
};
