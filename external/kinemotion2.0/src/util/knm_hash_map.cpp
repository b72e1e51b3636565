/*
 * Maps 32-bit keys to 32-bit values in three pool arrays of fixed capacity: entries, bucket heads
 * and values. Colliding keys are chained through doubly linked entries. Live entries fill slots 0
 * to m_count − 1 without gaps: Insert appends, and Erase moves the last entry into the hole.
 */
#include "external/kinemotion2.0/include/kine_motion/util/knm_hash_map.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"

#include <cstring>

uint32_t KnmHashMap::QueryBytes(uint32_t n) {
    if (n == 0) return 48;
    // For n = 5: 160 + 48 (40 rounded up) + 32 (20 rounded up) = 240 bytes.
    return Knm_RoundUp16(uint64_t(n) * 32) + Knm_RoundUp16(uint64_t(n) * 8) + Knm_RoundUp16(uint64_t(n) * 4);
}

void KnmHashMap::Initialize(KnmHeapManager* heap, uint32_t n) {
    m_allocator = heap;
    m_capacity = n;
    m_entries = static_cast<KnmHashMapEntry*>(heap->Allocate(n * 32, 16));
    m_buckets = static_cast<KnmHashMapEntry**>(heap->Allocate(n * 8, 16));
    m_values = static_cast<uint32_t*>(heap->Allocate(n * 4, 16));
    Clear();
}

void KnmHashMap::Clear() {
    m_count = 0;
    std::memset(static_cast<void*>(m_entries), 0, size_t(m_capacity) * sizeof(KnmHashMapEntry));
    std::memset(static_cast<void*>(m_buckets), 0, size_t(m_capacity) * sizeof(KnmHashMapEntry*));
    std::memset(m_values, 0, size_t(m_capacity) * sizeof(uint32_t));
}

KnmHashMapEntry* KnmHashMap::FindEntry(uint32_t key) const {
    // Without buckets there is no chain to read, so the lookup ends before a bucket is computed.
    if (m_capacity == 0) return nullptr;
    for (KnmHashMapEntry* e = m_buckets[BucketOf(key, m_capacity)]; e != nullptr; e = e->m_next)
        if (e->m_key == key) return e;
    return nullptr;
}

// The result points into the value array. Erasing another key may move this value to a different
// slot, so don't keep the pointer across an Erase.
uint32_t* KnmHashMap::Find(uint32_t key) const {
    KnmHashMapEntry* e = FindEntry(key);
    return e != nullptr ? e->m_value : nullptr;
}

bool KnmHashMap::Insert(uint32_t key, uint32_t value) {
    // A key already present keeps its old value.
    if (FindEntry(key) != nullptr) return false;
    // Users insert at most one key per proxy; a further key would write past the arrays.
    KNM_ASSERT_AT(static_cast<uint32_t>(m_count) < m_capacity,
                  KNM_PATH_INCLUDE "util/knm_hash_map_implementation", 120, "m_count<m_capacity");
    const uint32_t b = BucketOf(key, m_capacity);
    const int32_t index = m_count++;
    KnmHashMapEntry* e = &m_entries[index];
    m_values[index] = value;
    e->m_key = key;
    e->m_value = &m_values[index];
    // A null m_prev marks the head of a chain; Erase relies on it to know when the bucket itself
    // must change.
    e->m_prev = nullptr;
    e->m_next = m_buckets[b];
    if (e->m_next != nullptr) e->m_next->m_prev = e;
    m_buckets[b] = e;
    return true;
}

bool KnmHashMap::Erase(uint32_t key) {
    KnmHashMapEntry* p = FindEntry(key);
    if (p == nullptr) return false;
    // p is unlinked before q's links are read, because the two may be neighbours. In a chain p →
    // q, unlinking makes q the head, and the move below then points the bucket at p.
    if (p->m_prev != nullptr)
        p->m_prev->m_next = p->m_next;
    else
        m_buckets[BucketOf(p->m_key, m_capacity)] = p->m_next;
    if (p->m_next != nullptr) p->m_next->m_prev = p->m_prev;

    KnmHashMapEntry* q = &m_entries[m_count - 1];
    if (q != p) {
        if (q->m_prev != nullptr)
            q->m_prev->m_next = p;
        else
            m_buckets[BucketOf(q->m_key, m_capacity)] = p;
        if (q->m_next != nullptr) q->m_next->m_prev = p;
        *p->m_value = *q->m_value;
        // The value was copied, not the m_value pointer, so entry i keeps value slot i.
        p->m_key = q->m_key;
        p->m_prev = q->m_prev;
        p->m_next = q->m_next;
    }
    --m_count;
    return true;
}
