// libFuzzer target of the Lua-table attribute texts and of material layouts: the input's first
// byte picks the reader (a spawn-sequence text, a comma list, a material record, a callback text of
// an object whose level streamer knows the level "a", connected) and the rest is
// the text, without a terminator, so ASan guards its end. Each must push its values from any text
// and never read past it; a spawn sequence always gives six values. A material record that makes
// a definition gets a material, and every entry of it is written with a number, a Vector, a
// table of numbers, a string and a boolean and read back through "Value" (Lua errors allowed).
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "lua/api/anim/lua_material_entry.h"
#include "lua/api/anim/lua_table_attributes.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_box.h"
#include "render/ren/materials/ren_material.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <new>
#include <string_view>
#include <vector>

namespace {

// (material, entry, value): writes the value, then reads the entry back.
int WriteThenRead(lua_State* L) {
    auto* material = static_cast<renMaterial*>(lua_touserdata(L, 1));
    const auto entry = static_cast<int32_t>(lua_tointeger(L, 3));
    LuaMaterialEntry_Write(L, material, entry);
    return LuaMaterialEntry_Read(L, material, entry);
}

void FuzzMaterial(lua_State* L, const uint8_t* bytes, size_t size) {
    renMaterialClientParm* definition = renMaterialClientParm_Create(bytes, uint32_t(size), Guid{});
    if (definition == nullptr) return;
    uint32_t alignment = 64;
    const uint32_t need = renMaterial::AllocationSize(definition, false, 64, &alignment);
    void* block = std::aligned_alloc(64, (need + 63) & ~63u);
    auto* material = new (block) renMaterial(definition, nullptr, false, false);
    const float xyz[3] = {1.5f, -2.0f, 3.25f};
    for (uint32_t entry = 0; entry < definition->parameterCount && entry < 64; ++entry) {
        for (int value = 0; value < 5; ++value) {
            const int top = lua_gettop(L);
            lua_pushcfunction(L, &WriteThenRead);
            lua_pushlightuserdata(L, material);
            switch (value) {
            case 0:
                lua_pushnumber(L, 0.75);
                break;
            case 1:
                LuaPushVector(L, xyz);
                break;
            case 2:
                lua_createtable(L, 3, 0);
                for (int i = 1; i <= 3; ++i) {
                    lua_pushnumber(L, i);
                    lua_rawseti(L, -2, i);
                }
                break;
            case 3:
                lua_pushstring(L, "Moss");
                break;
            default:
                lua_pushboolean(L, 1);
                break;
            }
            lua_pushinteger(L, entry);
            (void)lua_pcall(L, 3, LUA_MULTRET, 0);
            lua_settop(L, top);
        }
    }
    (void)MaterialEntry_TextureSlot(definition, 0);
    material->~renMaterial();
    std::free(block);
    renMaterialRecord_Destroy(definition);
}

// The callback text under lua_pcall: its level errors are Lua errors.
int PushCallbacks(lua_State* L) {
    static goInstanceRecord record{};
    static goGameObject* object = [] {
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        return new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    }();
    static const LuaCallbackLevelServices levels = {[](uint64_t hash, bool* found) -> wadContext* {
        *found = hash == StringHash64NoCase("a") || hash == StringHash64NoCase("b");
        return nullptr; // found but not connected, or not found: both raise
    }};
    LuaCallbackLevelServices_Set(&levels);
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    LuaPushCallbackTable(L, std::string_view(text, length), object);
    if (!lua_istable(L, -1)) std::abort();
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static lua_State* L = [] {
        Thread_RegisterMain();
        Mem_Startup();
        LuaVectorClassInit();
        LuaMaterialEntryClassInit();
        lua_State* state = luaL_newstate();
        LuaCreateMemoTables(state);
        return state;
    }();
    const std::vector<char> text(data + 1, data + size); // exactly the text, no NUL behind it
    const std::string_view view(text.data(), text.size());
    const int top = lua_gettop(L);
    if (data[0] % 4 == 3) {
        lua_pushcfunction(L, &PushCallbacks);
        lua_pushlstring(L, view.data(), view.size());
        (void)lua_pcall(L, 1, 1, 0);
    } else if (data[0] % 4 == 2) {
        const std::vector<uint8_t> record(data + 1, data + size); // a block of exactly its length
        FuzzMaterial(L, record.data(), record.size());
    } else if (data[0] % 4 == 0) {
        if (LuaPushSpawnSequenceInfo(L, view) != 6 || lua_gettop(L) != top + 6) std::abort();
    } else {
        LuaSplitCommaList(L, view);
        if (!lua_istable(L, -1)) std::abort();
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
