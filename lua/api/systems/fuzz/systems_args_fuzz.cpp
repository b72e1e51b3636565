// Script arguments of the quest, compass, map and pickup functions: the input picks a function
// and builds up to six arguments (names, numbers, booleans, nil, long strings, nested tables of
// names) and calls it under lua_pcall inside a request scope, with nothing loaded. Errors are the
// functions' argument errors; nothing may crash, overread or leave the stack unbalanced.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameplay/compass/compass_system.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/fuzz/fuzzed_lua_value.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

const char* const kNames[] = {"Labor_Kill_Wolves", "Active", "Increment", "MAIN", "side", "Marker_Den", "",
                              "5", "IC_Script", "Realm_A"};

lua_State* g_L = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_L == nullptr) {
        ScopedHeap heap(testsupport::FuzzHeapZone("systems args fuzz"));
        if (!FrameRegion_Init(4u << 20)) std::abort(); // the request queues
        LuaCodeSideClasses_Register();
        LuaSystemsClassInit();
        CompassSystem::Instance().Construct();
        g_L = luaL_newstate();
        LuaCreateMemoTables(g_L);
    }
    if (size < 1) return 0;
    const LuaClassFunctionEntry* tables[] = {LuaQuestManager_Rows(), LuaCompass_Rows(), LuaMap_Rows(),
                                             LuaPickup_Rows()};
    const LuaClassFunctionEntry* rows = tables[data[0] % 4];
    int32_t count = 0;
    while (rows[count].function != nullptr) ++count;
    const LuaClassFunctionEntry& row = rows[(data[0] / 4) % count];
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    lua_settop(g_L, 0);
    {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, g_L, nullptr);
        lua_pushcfunction(g_L, row.function);
        const int args = p < end ? *p++ % 7 : 0;
        for (int i = 0; i < args; ++i) luafuzz::PushValue(g_L, p, end, kNames, 1e12);
        lua_pcall(g_L, args, LUA_MULTRET, 0);
        lua_settop(g_L, 0);
    }
    // What the call left (tables, error texts) goes now, so the input's allocations balance.
    lua_gc(g_L, LUA_GCCOLLECT, 0);
    CompassSystem::Instance().Construct();
    FrameRegion_Swap(); // one input, one frame: the scope's queue comes from frame memory
    return 0;
}
