// The GUID table of a package scope: open addressing over a power-of-two slot array, linear
// probing with wrap-around. A slot holds {hash, the four GUID words, value}; hash 0 marks an
// empty slot, all ones a deleted one. The GUID hash is FNV-style over the 16 bytes without
// the multiply after the last byte. One thread at a time.
//
//   WadGuidTable* table = WadGuidTable_New(guidCount);   // 2 x next power of two, at least 1
//   table->Insert(guid, parm);
//   void* parm = table->Find(guid);
#pragma once

#include "core/text/guid.h"

#include <cstdint>

struct WadGuidSlot {
    uint64_t hash; // 0 empty, ~0 deleted
    uint32_t w0, w1, w2, w3;
    void* value;
};
static_assert(sizeof(WadGuidSlot) == 32);

constexpr uint64_t kWadGuidSlotDeleted = ~0ull;
/// The most GUIDs a scope may announce: a table for more would not fit the heaps' 32-bit sizes.
constexpr uint32_t kWadGuidTableMaxCount = 1u << 22;

struct WadGuidTable {
    uint32_t capacity; // a power of two
    uint32_t count;
    WadGuidSlot* slots;

    /// The value of the GUID, or null (an empty slot or a full turn ends the search).
    void* Find(const Guid& guid) const;
    /// Stores the value, replacing that of an equal GUID. False when the table is full.
    bool Insert(const Guid& guid, void* value);
    /// Marks the GUID's slot deleted; false when it is not present.
    bool Remove(const Guid& guid);
    /// The slot of the GUID, or null.
    WadGuidSlot* FindSlot(const Guid& guid) const;
};

/// The hash of a GUID: h = 0; for each byte h ^= b, h *= 0x100000001B3, no multiply after
/// the sixteenth. A hash that would read as empty or deleted is moved off those marks.
uint64_t WadGuidTable_Hash(const Guid& guid);
/// The capacity for a scope announcing `guidCount` GUIDs: 2 x the next power of two (>= 1).
uint32_t WadGuidTable_CapacityFor(uint32_t guidCount);
/// A table for `guidCount` GUIDs in the current heap; null (logged) for a count above
/// kWadGuidTableMaxCount or when memory cannot be had.
WadGuidTable* WadGuidTable_New(uint32_t guidCount);
void WadGuidTable_Delete(WadGuidTable* table);
/// The GUIDs the package format never enters: all zero, or first two words reading
/// 0xBAAAAAAAAAAAAAAA or 0xBADBADBADBADBAD0.
bool WadGuid_IsPlaceholder(const Guid& guid);
