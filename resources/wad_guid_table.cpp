/*
 * Maps GUIDs to pointers in an open-addressed table with linear probing. A slot's hash doubles as
 * its state: 0 means never used, kWadGuidSlotDeleted means removed, and the hash function avoids
 * both values. Find, Insert and Remove share FindSlot, which follows a probe chain until it meets
 * the GUID or a never-used slot. Capacity is fixed at creation and must be a power of two, since a
 * mask picks the slot.
 */
#include "resources/wad_guid_table.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <cstring>

uint64_t WadGuidTable_Hash(const Guid& guid) {
    uint8_t bytes[16];
    std::memcpy(bytes, &guid, sizeof bytes);
    uint64_t h = 0;
    for (int i = 0; i < 16; ++i) {
        h ^= bytes[i];
        if (i != 15) h *= 0x100000001B3ull;
    }
    // 0 and all ones are slot marks; such a GUID still needs a hash of its own.
    if (h == 0 || h == kWadGuidSlotDeleted) h = 1;
    return h;
}

// Rounds up to a power of two and doubles it, so the expected GUIDs fill at most half the slots: 5
// gives 8, then 16, and 0 gives 2.
uint32_t WadGuidTable_CapacityFor(uint32_t guidCount) {
    uint32_t power = 1;
    while (power < guidCount) power <<= 1;
    return power * 2;
}

namespace {

bool SameGuid(const WadGuidSlot& slot, const Guid& guid) {
    return slot.w0 == guid.w0 && slot.w1 == guid.w1 && slot.w2 == guid.w2 && slot.w3 == guid.w3;
}

} // namespace

WadGuidSlot* WadGuidTable::FindSlot(const Guid& guid) const {
    if (capacity == 0 || slots == nullptr) return nullptr;
    const uint64_t hash = WadGuidTable_Hash(guid);
    uint32_t index = static_cast<uint32_t>(hash & (capacity - 1));
    // The bound ends the search when deletions and entries have left no never-used slot.
    for (uint32_t probe = 0; probe < capacity; ++probe) {
        WadGuidSlot& slot = slots[index];
        if (slot.hash == 0) return nullptr;
        if (slot.hash == hash && SameGuid(slot, guid)) return &slot;
        index = (index + 1) & (capacity - 1);
    }
    return nullptr;
}

void* WadGuidTable::Find(const Guid& guid) const {
    WadGuidSlot* slot = FindSlot(guid);
    return slot != nullptr ? slot->value : nullptr;
}

bool WadGuidTable::Insert(const Guid& guid, void* value) {
    // The whole chain is searched first: taking the first deleted slot at once could leave a
    // second copy of the GUID further along.
    if (WadGuidSlot* existing = FindSlot(guid)) {
        existing->value = value;
        return true;
    }
    if (capacity == 0 || slots == nullptr) return false;
    const uint64_t hash = WadGuidTable_Hash(guid);
    uint32_t index = static_cast<uint32_t>(hash & (capacity - 1));
    for (uint32_t probe = 0; probe < capacity; ++probe) {
        WadGuidSlot& slot = slots[index];
        if (slot.hash == 0 || slot.hash == kWadGuidSlotDeleted) {
            slot.hash = hash;
            slot.w0 = guid.w0;
            slot.w1 = guid.w1;
            slot.w2 = guid.w2;
            slot.w3 = guid.w3;
            slot.value = value;
            ++count;
            return true;
        }
        index = (index + 1) & (capacity - 1);
    }
    return false;
}

bool WadGuidTable::Remove(const Guid& guid) {
    WadGuidSlot* slot = FindSlot(guid);
    if (slot == nullptr) return false;
    // Zero here would end the probe chain and hide GUIDs stored past this slot, so a removed slot
    // keeps a mark that Insert can reuse.
    slot->hash = kWadGuidSlotDeleted;
    slot->value = nullptr;
    --count;
    return true;
}

WadGuidTable* WadGuidTable_New(uint32_t guidCount) {
    if (guidCount > kWadGuidTableMaxCount) {
        tb::DebugPrintf("WadGuidTable: a scope of %u GUIDs is more than the %u a table holds\n", guidCount,
                        kWadGuidTableMaxCount);
        return nullptr;
    }
    const uint32_t capacity = WadGuidTable_CapacityFor(guidCount);
    const uint64_t bytes = sizeof(WadGuidTable) + uint64_t(capacity) * sizeof(WadGuidSlot);
    auto* table = static_cast<WadGuidTable*>(Mem_GlobalAlloc(bytes, 16));
    if (table == nullptr) {
        tb::DebugPrintf("WadGuidTable: no memory for a table of %u slots\n", capacity);
        return nullptr;
    }
    table->capacity = capacity;
    table->count = 0;
    // The slots follow the header in the same allocation, so one free releases both.
    table->slots = reinterpret_cast<WadGuidSlot*>(table + 1);
    std::memset(table->slots, 0, uint64_t(capacity) * sizeof(WadGuidSlot));
    return table;
}

void WadGuidTable_Delete(WadGuidTable* table) {
    Mem_GlobalFree(table);
}

// For the two marker patterns only the first two words are compared; the last two may hold
// anything.
bool WadGuid_IsPlaceholder(const Guid& guid) {
    if (guid.w0 == 0 && guid.w1 == 0 && guid.w2 == 0 && guid.w3 == 0) return true;
    const uint64_t high = (uint64_t(guid.w0) << 32) | guid.w1;
    return high == 0xBAAAAAAAAAAAAAAAull || high == 0xBADBADBADBADBAD0ull;
}
