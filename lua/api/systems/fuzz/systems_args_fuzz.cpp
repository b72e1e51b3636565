// Script arguments of the quest, compass, map and pickup functions and of the "Token" class: the
// input picks a function and builds up to six arguments (names, numbers, booleans, nil, long
// strings, nested tables of names; for a token function a table of "Owner", "Holder" and "Tag",
// for a token method a box of a small id first) and calls it under lua_pcall inside a request
// scope, whose token requests then run, with nothing loaded; a first byte 0xFF unpickles a token
// from the rest. Errors are the functions' argument errors; nothing may crash, overread or leave
// the stack unbalanced.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameplay/ai/ai_tokens.h"
#include "gameplay/compass/compass_system.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/api/systems/lua_token.h"
#include "lua/fuzz/fuzzed_lua_value.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kNames[] = {"Labor_Kill_Wolves", "Active", "Increment", "MAIN",      "side",
                              "Marker_Den",        "",       "5",         "IC_Script", "Realm_A"};

lua_State* g_L = nullptr;

// New's and Find's table: each field present or not, any fuzzed value.
void PushTokenTable(lua_State* L, const uint8_t*& p, const uint8_t* end) {
    const uint8_t present = p < end ? *p++ : 0;
    lua_newtable(L);
    const char* const fields[] = {"Owner", "Holder", "Tag"};
    for (int i = 0; i < 3; ++i) {
        if ((present >> i & 1) == 0) continue;
        luafuzz::PushValue(L, p, end, kNames, 1e12);
        lua_setfield(L, -2, fields[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_L == nullptr) {
        ScopedHeap heap(testsupport::FuzzHeapZone("systems args fuzz"));
        if (!FrameRegion_Init(4u << 20)) std::abort(); // the request queues
        LuaCodeSideClasses_Register();
        LuaSystemsClassInit();
        CompassSystem::Instance().Construct();
        TokenTable::Create();
        g_L = luaL_newstate();
        LuaCreateMemoTables(g_L);
    }
    if (size < 1) return 0;
    if (data[0] == 0xFF) { // a pickled token: the rest, in an exact-size copy so an overread shows
        std::vector<uint8_t> blob(data + 1, data + size);
        lua_settop(g_L, 0);
        const bool read = LuaTokenClass()->m_unpickle(g_L, blob.data(), uint32_t(blob.size()));
        if (lua_gettop(g_L) != (read ? 1 : 0)) std::abort();
        lua_settop(g_L, 0);
        return 0;
    }
    const LuaClassFunctionEntry* tables[] = {LuaQuestManager_Rows(),
                                             LuaCompass_Rows(),
                                             LuaMap_Rows(),
                                             LuaPickup_Rows(),
                                             LuaTokenClass()->m_staticFunctions,
                                             LuaTokenClass()->m_methods};
    const int table = data[0] % 6;
    const LuaClassFunctionEntry* rows = tables[table];
    int32_t count = 0;
    while (rows[count].function != nullptr) ++count;
    const LuaClassFunctionEntry& row = rows[(data[0] / 6) % count];
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    lua_settop(g_L, 0);
    {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, g_L, nullptr);
        lua_pushcfunction(g_L, row.function);
        int args = p < end ? *p++ % 7 : 0;
        int i = 0;
        if (table == 4 && args > 0) { // a token function's table
            PushTokenTable(g_L, p, end);
            ++i;
        } else if (table == 5) { // a token method's box (id 0 pushes nil), its token stored or not
            const uint8_t pick = p < end ? *p++ : 0;
            TokenRecord stored;
            stored.id = pick % 4;
            stored.owner = pick & 8 ? uint64_t(pick) << 20 | 1 : 0; // an id naming no object
            std::snprintf(stored.tagName, sizeof stored.tagName, "%s", kNames[pick / 16 % std::size(kNames)]);
            if ((pick & 4) != 0 && stored.id != 0) TokenTable::Store(stored);
            LuaPushToken(g_L, stored.id);
            ++args;
            ++i;
        }
        for (; i < args; ++i) luafuzz::PushValue(g_L, p, end, kNames, 1e12);
        lua_pcall(g_L, args, LUA_MULTRET, 0);
        lua_settop(g_L, 0);
    }
    // What the call left (tables, error texts) goes now, so the input's allocations balance.
    lua_gc(g_L, LUA_GCCOLLECT, 0);
    CompassSystem::Instance().Construct();
    TokenTable::Clear();
    FrameRegion_Swap(); // one input, one frame: the scope's queue comes from frame memory
    return 0;
}
