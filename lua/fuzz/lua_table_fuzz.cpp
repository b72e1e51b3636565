// libFuzzer target of package tables and table update messages: each input is checked as a
// table record of its length and, when accepted, every entry is found by its key and its value
// read by type; the same bytes then go in as an update message. Nothing may be read past the
// input.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "lua/pickle/lua_table_blob.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::StartSmallMemory();
    if (size > (1u << 20)) return 0;
    // An exact-size block, so that the sanitiser sees a read past the record.
    auto* record = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(record, data, size);
    if (LuaTableBlob_Check(record, size)) {
        uint32_t count;
        std::memcpy(&count, record + kLuaTableCountOffset, 4);
        volatile uint64_t sink = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t key;
            std::memcpy(&key, record + kLuaTableEntriesOffset + size_t(i) * sizeof(LuaTableEntry), 8);
            const LuaTableEntry* e = LuaTable_FindEntry(record, key);
            if (e == nullptr) std::abort(); // a checked table finds every key it holds
            const uint8_t* value = record + kLuaTableEntriesOffset + e->offset;
            if (e->type == kLuaTableString)
                sink = sink + std::strlen(reinterpret_cast<const char*>(value));
            else if (e->type == kLuaTableBool)
                sink = sink + value[0];
            else
                sink = sink + static_cast<uint32_t>(LuaTableValue_Int(value, 4));
        }
        (void)LuaTable_FindEntry(record, ~uint64_t{0});
    }
    if (LuaTableOverrideRecord* made = LuaTableOverride_MakeRecord(record, size)) {
        volatile size_t length = std::strlen(reinterpret_cast<const char*>(made->value));
        (void)length;
        (void)LuaTableValue_Float(made->value, made->length);
        Mem_Free(made);
    }
    std::free(record);
    return 0;
}
