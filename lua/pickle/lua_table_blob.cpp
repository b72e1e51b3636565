/*
 * Checks packed tables of keyed values, reads them, and lets messages override single values at
 * run time. The getters bound nothing themselves when reading table bytes, so a record must have
 * passed LuaTableBlob_Check first. Each getter walks the owner's clients for an override and only
 * then searches the sorted entries. LuaTable_ApplyUpdate ties the parts together: it copies a
 * message into a new record, retires the key's older override and adds a client for the new one to
 * the table's owner.
 */
#include "lua/pickle/lua_table_blob.h"
#include "core/system/byte_order.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"

#include <cstring>

namespace {

constexpr uint32_t kEntryBytes = sizeof(LuaTableEntry);

const uint8_t* Bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

uint32_t EntryCount(const void* record) {
    return LoadLe32(Bytes(record) + kLuaTableCountOffset);
}

// Copies the entry out, so checking puts no alignment demand on the record; the index is widened
// before the multiply so the byte offset cannot wrap at 32 bits.
LuaTableEntry ReadEntry(const void* record, uint32_t index) {
    LuaTableEntry e;
    std::memcpy(&e, Bytes(record) + kLuaTableEntriesOffset + size_t(index) * kEntryBytes, kEntryBytes);
    return e;
}

const LuaTableOverrideRecord* OverrideRecord(const goClient* client) {
    return reinterpret_cast<const LuaTableOverrideRecord*>(client->parameters);
}

} // namespace

bool LuaTableBlob_Check(const void* record, size_t size) {
    if (record == nullptr || size < kLuaTableEntriesOffset) {
        tb::DebugPrintf("LuaTable: a table record of %zu bytes is shorter than its header\n", size);
        return false;
    }
    const uint32_t count = EntryCount(record);
    const size_t area = size - kLuaTableEntriesOffset; // values count from byte 32
    // Dividing the area avoids a product that could overflow: a 64-byte record has an area of 32,
    // room for two entries, so a count of 3 is refused.
    if (count > area / kEntryBytes) {
        tb::DebugPrintf("LuaTable: a table record names %u entries but holds %zu\n", count,
                        area / kEntryBytes);
        return false;
    }
    const uint8_t* base = Bytes(record) + kLuaTableEntriesOffset;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const LuaTableEntry e = ReadEntry(record, i);
        // The binary search depends on this order. Equal keys pass, and a lookup then lands on the
        // first of them.
        if (i > 0 && e.key < previous) {
            tb::DebugPrintf("LuaTable: table entries are not sorted at entry %u\n", i);
            return false;
        }
        previous = e.key;
        // A string needs at least its NUL here; its full extent is checked below. An unknown type
        // gets 4, but the next test refuses it anyway.
        const size_t need = e.type == kLuaTableBool ? 1 : (e.type == kLuaTableString ? 1 : 4);
        // The order matters: the sign is tested before the cast, and offset > area before the
        // subtraction, which would otherwise wrap. With an area of 32, an int at offset 28 fits,
        // while one at 29 leaves 3 bytes and is refused.
        if (e.type > kLuaTableBool || e.offset < 0 || size_t(e.offset) > area ||
            area - size_t(e.offset) < need) {
            tb::DebugPrintf("LuaTable: table entry %u (type %u, offset %d) does not fit the record\n", i,
                            e.type, e.offset);
            return false;
        }
        if (e.type == kLuaTableString &&
            std::memchr(base + e.offset, 0, area - size_t(e.offset)) == nullptr) {
            tb::DebugPrintf("LuaTable: the text of table entry %u has no end inside the record\n", i);
            return false;
        }
    }
    return true;
}

LuaTableOverrideRecord* LuaTableOverride_MakeRecord(const void* message, size_t length) {
    // Must come first: the length field ends at byte 24, and the subtraction below would wrap on a
    // shorter message.
    if (message == nullptr || length < kLuaTableMessageHeader) {
        tb::DebugPrintf("LuaTable: an update message of %zu bytes is shorter than its header\n", length);
        return nullptr;
    }
    const uint32_t valueLength = LoadLe32(Bytes(message) + 20);
    if (valueLength > length - kLuaTableMessageHeader) {
        tb::DebugPrintf("LuaTable: an update message says %u value bytes but holds %zu\n", valueLength,
                        length - kLuaTableMessageHeader);
        return nullptr;
    }
    // Record, value and NUL share one block, so a single Mem_Free releases them all. A 5-byte
    // value takes 40 + 5 + 1 = 46 bytes.
    auto* block = static_cast<uint8_t*>(Mem_Alloc(size_t(valueLength) + kLuaTableOverrideValueOffset + 1, 8));
    if (block == nullptr) return nullptr;
    auto* record = reinterpret_cast<LuaTableOverrideRecord*>(block);
    std::memset(record, 0, sizeof *record);
    record->header = kLuaTableOverrideHeader;
    // Points into the record's own block, so a bytewise copy of the record would still refer to
    // this one.
    record->value = block + kLuaTableOverrideValueOffset;
    std::memcpy(&record->key, Bytes(message) + 8, 8);
    record->length = valueLength;
    if (valueLength != 0) std::memcpy(block + kLuaTableOverrideValueOffset, Bytes(message) + 24, valueLength);
    // Lets LuaTable_GetString hand the value out as text even if the message carried no NUL;
    // length does not count this byte.
    block[kLuaTableOverrideValueOffset + valueLength] = 0;
    return record;
}

// Copied bytewise because a value may sit at any offset, aligned or not.
int32_t LuaTableValue_Int(const uint8_t* value, uint32_t length) {
    if (value == nullptr || length < 4) return 0;
    int32_t v;
    std::memcpy(&v, value, 4);
    return v;
}

float LuaTableValue_Float(const uint8_t* value, uint32_t length) {
    if (value == nullptr || length < 4) return 0.0f;
    float v;
    std::memcpy(&v, value, 4);
    return v;
}

bool LuaTableValue_Bool(const uint8_t* value, uint32_t length) {
    return value != nullptr && length >= 1 && value[0] != 0;
}

// Returns the first match in the owner's list order. Overrides belong to the owner, not to one
// table, so two tables on the same object see the same override for a key.
goClient* LuaTable_FindOverride(const goClient* table, uint64_t key) {
    if (table == nullptr || table->owner == nullptr) return nullptr;
    for (goClient* c = table->owner->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() != kLuaClientTableOverride && c->Kind() != kLuaClientTableOverride + 1) continue;
        const LuaTableOverrideRecord* record = OverrideRecord(c);
        if (record != nullptr && record->key == key) return c;
    }
    return nullptr;
}

namespace {

// The entry's bytes inside the checked record: at most to the record's end is unknown here, so
// fixed-width values are read as 4 bytes (the check made sure they fit).
const uint8_t* EntryValue(const LuaTableClient* table, uint64_t key) {
    const LuaTableEntry* e = LuaTable_FindEntry(table->parameters, key);
    if (e == nullptr) return nullptr;
    return Bytes(table->parameters) + kLuaTableEntriesOffset + e->offset;
}

} // namespace

// The pointer leads into the override's block or the table record and lasts no longer than that
// memory. A key found in neither gives an empty string, never null.
const char* LuaTable_GetString(const LuaTableClient* table, uint64_t key) {
    if (const goClient* o = LuaTable_FindOverride(table, key))
        return reinterpret_cast<const char*>(OverrideRecord(o)->value);
    const uint8_t* v = EntryValue(table, key);
    return v != nullptr ? reinterpret_cast<const char*>(v) : "";
}

bool LuaTable_GetBool(const LuaTableClient* table, uint64_t key) {
    if (const goClient* o = LuaTable_FindOverride(table, key))
        return LuaTableValue_Bool(OverrideRecord(o)->value, OverrideRecord(o)->length);
    const uint8_t* v = EntryValue(table, key);
    return v != nullptr && v[0] != 0;
}

// The entry's type is not looked at, so the caller must ask with the getter that matches it;
// passing 4 relies on the check having reserved 4 bytes for a number. An override whose value is
// under 4 bytes reads as 0 and does not fall back to the table's entry.
int32_t LuaTable_GetInt(const LuaTableClient* table, uint64_t key) {
    if (const goClient* o = LuaTable_FindOverride(table, key))
        return LuaTableValue_Int(OverrideRecord(o)->value, OverrideRecord(o)->length);
    return LuaTableValue_Int(EntryValue(table, key), 4);
}

float LuaTable_GetFloat(const LuaTableClient* table, uint64_t key) {
    if (const goClient* o = LuaTable_FindOverride(table, key))
        return LuaTableValue_Float(OverrideRecord(o)->value, OverrideRecord(o)->length);
    return LuaTableValue_Float(EntryValue(table, key), 4);
}

bool LuaTable_ApplyUpdate(LuaTableClient* table, svrContextBase* context, const void* message,
                          size_t length) {
    if (table == nullptr || context == nullptr) return false;
    // Made before anything is touched, so a refused message leaves the older override in place.
    LuaTableOverrideRecord* record = LuaTableOverride_MakeRecord(message, length);
    if (record == nullptr) return false;
    // The older override goes and the new one comes now, not at the server's next flush: until
    // then a lookup would still find the older one first.
    svrImmediateScope immediate;
    if (goClient* older = LuaTable_FindOverride(table, record->key)) {
        if (older->IsActive()) context->DeactivateClient(older);
        context->RemoveClient(older);
    }
    auto* parm = reinterpret_cast<const svrClientParm*>(record);
    svrClientList* made = context->AddClientToContext(parm, table->owner);
    // No client took the record, so it is still this function's to free. The older override has
    // already been removed by now.
    if (made == nullptr) {
        Mem_Free(record);
        return false;
    }
    // From here the client is marked as the record's owner, and this function must not free it.
    static_cast<LuaTableOverrideClient*>(made)->ownsRecord = true;
    if (table->IsActive()) context->ActivateClient(made);
    return true;
}
