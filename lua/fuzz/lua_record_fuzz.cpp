// libFuzzer target of the Lua server's package client records: each input is a record of its
// length, copied (a table record's entries sorted) and, for a sub-object record, made into a
// client whose script name is read. Nothing may be read past the record.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_context.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::StartSmallMemory();
    if (size > (1u << 20)) return 0;
    // An exact-size block, so that the sanitiser sees a read past the record.
    auto* record = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(record, data, size);
    svrClientParm* copy = LuaCopyClientRecord(record, static_cast<uint32_t>(size));
    std::free(record);
    if (copy == nullptr) return 0;
    if (copy->Kind() == kLuaClientSubObject) {
        alignas(LuaSubObjectClient) uint8_t memory[sizeof(LuaSubObjectClient)];
        auto* client = new (memory) LuaSubObjectClient(copy, nullptr);
        volatile size_t length = std::strlen(client->RecordScriptName());
        (void)length;
        client->~LuaSubObjectClient();
    }
    Mem_Free(copy);
    return 0;
}
