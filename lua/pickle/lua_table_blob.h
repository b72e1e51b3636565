// Package tables of named values (client kind 1) and their run-time overrides (kind 4).
//
// A table record holds u32 count n at byte 28 and n 16-byte entries from byte 32, sorted by
// u64 key (the case-sensitive name hash): {key, u32 type (0 float, 1 int32, 2 string, 3 bool),
// i32 offset of the value from byte 32}. Records are package data: LuaTableBlob_Check refuses
// one whose entries, offsets, types or strings do not fit before anything reads it.
//
// An update message (u64 key at byte 8, u32 value length at 20, the value from 24) sent to a
// table client makes an override client on the same object; lookups prefer it.
//
//   const LuaTableEntry* e = LuaTable_FindEntry(record, StringHash64("speed"));
//   float speed = e != nullptr && e->type == kLuaTableFloat ? table->GetFloat(e->key) : 1.0f;
//
// Main thread.
#pragma once

#include "lua/clients/lua_script_clients.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class svrContextBase;

enum eLuaTableValueType : uint32_t {
    kLuaTableFloat = 0,
    kLuaTableInt = 1,
    kLuaTableString = 2,
    kLuaTableBool = 3,
};

constexpr uint32_t kLuaTableCountOffset = 28;
constexpr uint32_t kLuaTableEntriesOffset = 32;
constexpr uint32_t kLuaTableOverrideHeader = 0x40013;
constexpr uint32_t kLuaTableOverrideValueOffset = 40;
constexpr uint32_t kLuaTableMessageHeader = 24;

struct LuaTableEntry {
    uint64_t key;
    uint32_t type;
    int32_t offset;
};
static_assert(sizeof(LuaTableEntry) == 16);

/// The run-time record of one override: 40 bytes, then the value and a terminating NUL.
struct LuaTableOverrideRecord {
    uint32_t header;
    uint32_t zero0;
    uint32_t zero1;
    uint32_t unused0;
    const uint8_t* value;
    uint64_t key;
    uint32_t length;
    uint32_t unused1;
};
static_assert(sizeof(LuaTableOverrideRecord) == kLuaTableOverrideValueOffset);

/// Whether `size` bytes hold a table record every read of this module can trust: the count
/// fits, every type is known, every value (a string with its NUL) lies inside. Logs the fault.
bool LuaTableBlob_Check(const void* record, size_t size);
/// Binary search of a checked record's sorted entries (the record 8-byte aligned, as every
/// copied record is); null when the key has none. Inline, and without a branch on the keys:
/// lookups of names come in no order, so a branch on each step mispredicts half the time.
inline const LuaTableEntry* LuaTable_FindEntry(const void* record, uint64_t key) {
    if (record == nullptr) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(record);
    uint32_t count;
    std::memcpy(&count, bytes + kLuaTableCountOffset, sizeof count);
    if (count == 0) return nullptr;
    const auto* base = reinterpret_cast<const LuaTableEntry*>(bytes + kLuaTableEntriesOffset);
    const LuaTableEntry* last = base + count;
    for (uint32_t n = count; n > 1;) {
        const uint32_t half = n / 2;
        base = base[half].key < key ? base + half : base;
        n -= half;
    }
    base += base->key < key;
    return base != last && base->key == key ? base : nullptr;
}

/// A new override record from an update message of `length` bytes (the value and a NUL after
/// it), from the current heap; null when the message is shorter than it says. Mem_Free it.
LuaTableOverrideRecord* LuaTableOverride_MakeRecord(const void* message, size_t length);

/// The value of an override record or of a table entry's bytes, read by type: a value shorter
/// than 4 bytes reads as 0, an empty one as false.
int32_t LuaTableValue_Int(const uint8_t* value, uint32_t length);
float LuaTableValue_Float(const uint8_t* value, uint32_t length);
bool LuaTableValue_Bool(const uint8_t* value, uint32_t length);

/// The owner's override client (kind 4 or 5) for the key; null when none or no owner.
goClient* LuaTable_FindOverride(const goClient* table, uint64_t key);

/// Lookups of a key the table holds (found first with LuaTable_FindEntry), the override first.
const char* LuaTable_GetString(const LuaTableClient* table, uint64_t key);
bool LuaTable_GetBool(const LuaTableClient* table, uint64_t key);
int32_t LuaTable_GetInt(const LuaTableClient* table, uint64_t key);
float LuaTable_GetFloat(const LuaTableClient* table, uint64_t key);

/// Applies an update message to the table client of `context`: the key's older override is
/// deactivated and removed, a new one made (active when the table is). False: the message is
/// refused (logged) or the client could not be made.
bool LuaTable_ApplyUpdate(LuaTableClient* table, svrContextBase* context, const void* message, size_t length);
