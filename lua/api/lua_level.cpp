/*
 * Represents a package in Lua by a box that holds its numeric id, never a pointer. Reaching the
 * package looks the id up in the wad server again, so a box may outlive its package; callers then
 * see null and turn it into an error, a true "__isnil" or a failed text. LuaPushLevel keeps one
 * box per id in a registry table. Pickling mostly swaps the id for a name hash, and unpickling
 * searches the loaded packages to turn it back.
 */
#include "lua/api/lua_level.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_neighbours.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstdio>
#include <cstring>

namespace {

struct LevelBoxBody {
    uintptr_t tag;
    int32_t wadId;
    int32_t unused;
};

const LevelBoxBody* LevelBoxBodyAt(lua_State* L, int index) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.desc != &g_LuaClassLevel || lua_rawlen(L, index) < sizeof(LevelBoxBody)) return nullptr;
    return static_cast<const LevelBoxBody*>(box.body);
}

wadContext* LevelContextOfId(int32_t wadId) {
    wadServer* wads = wadServer_Get();
    // A missing server looks the same to callers as an unknown id.
    return wads != nullptr ? wads->FindContextById(wadId, true) : nullptr;
}

int LevelName(lua_State* L) {
    wadContext* package = LuaCheckLevel(L, 1);
    lua_pushstring(L, package->name);
    return 1;
}

int LevelEqual(lua_State* L) {
    // Both sides are resolved first, so a level whose package is gone raises an argument error
    // instead of comparing as unequal.
    wadContext* first = LuaToLevelContext(L, 1);
    if (first == nullptr) luaL_argerror(L, 1, "not a level");
    wadContext* second = LuaToLevelContext(L, 2);
    if (second == nullptr) luaL_argerror(L, 2, "not a level");
    lua_pushboolean(L, first == second);
    return 1;
}

// Gone, or not connected (a package counts as connected while its context is active).
int LevelIsNil(lua_State* L) {
    wadContext* package = LuaToLevelContext(L, 1);
    // True also for a value that is not a Level, and for a package that is still loaded but
    // inactive.
    lua_pushboolean(L, package == nullptr || !package->IsActive());
    return 1;
}

bool LevelText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    wadContext* package = LuaToLevelContext(L, index);
    if (package == nullptr) return false;
    const int n = std::snprintf(buffer, capacity, "Level '%s'", package->name);
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

bool LevelTransfer(lua_State* source, int index, lua_State* target) {
    int32_t wadId = 0;
    // Only the id is carried over and the package is not looked up, so a box whose package is gone
    // transfers too.
    if (!LuaToLevel(source, index, &wadId)) return false;
    LuaPushLevel(target, wadId);
    return true;
}

// A streaming package pickles under its name's hash, so a restore after a reload finds it again
// under its new id. Keys below 2 are ids, so only ids 0 and 1 are written as themselves: any
// other package goes by its own name hash, which the restore finds among the loaded packages.
bool LevelPickleKey(lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written) {
    int32_t wadId = 0;
    if (capacity < 8 || !LuaToLevel(L, index, &wadId)) return false;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    wadContext* package = LevelContextOfId(wadId);
    uint64_t key = package != nullptr && hooks.streamedLevelNameHash != nullptr
                       ? hooks.streamedLevelNameHash(package)
                       : 0;
    // Reached when the hook is not set, gives 0, or the package is gone. Id 1 is written as 1, id
    // 5 as its package's name hash, and id 5 with its package gone leaves 0, which the next test
    // refuses.
    if (key == 0)
        key = wadId >= 0 && wadId < 2 ? uint64_t(wadId) : package != nullptr ? package->nameHash : 0;
    // This also refuses a name hash of 0 or 1, which the restore would take for an id.
    if (key < 2 && (wadId < 0 || wadId >= 2)) return false; // a gone package has no key
    std::memcpy(buffer, &key, 8);
    *written = 8;
    return true;
}

bool LevelUnpickle(lua_State* L, const void* data, uint32_t length) {
    // A wrong length is the only failure. A key that matches no package restores as nil and still
    // counts as success.
    if (length != 8) return false;
    uint64_t key;
    std::memcpy(&key, data, 8);
    int32_t wadId = -1;
    if (key < 2) {
        wadId = int32_t(key);
    } else {
        const LuaNeighbourHooks& hooks = LuaNeighbours();
        if (hooks.streamedLevelId != nullptr) wadId = hooks.streamedLevelId(key);
        // The streaming hook is asked first; the scan over loaded packages runs only when it is
        // not set or knows no id.
        if (wadId < 0) {
            // The callback captures nothing, so the key and the result travel through its user
            // pointer. It returns true to go on and false to stop, which makes the first match
            // win.
            struct Find {
                uint64_t key;
                int32_t id;
            } find{key, -1};
            if (wadServer* wads = wadServer_Get())
                wads->ForEachContext(
                    [](wadContext* wad, void* user) {
                        auto* f = static_cast<Find*>(user);
                        if (wad->nameHash != f->key) return true;
                        f->id = wad->wadId;
                        return false;
                    },
                    &find);
            wadId = find.id;
        }
    }
    if (wadId < 0)
        lua_pushnil(L);
    else
        LuaPushLevel(L, wadId);
    return true;
}

constinit LuaClassFunctionEntry g_levelGetters[] = {
    {StringHash64("Name"), "Name", &LevelName},
    {0, nullptr, nullptr},
};

constexpr LuaClassMetamethodEntry kLevelMetamethods[] = {
    {"__eq", &LevelEqual},
    {"__isnil", &LevelIsNil},
    {nullptr, nullptr},
};

constinit bool g_levelClassReady = false;

} // namespace

void LuaLevelClassInit() {
    if (g_levelClassReady) return;
    g_levelClassReady = true;
    LuaClass_AttachRows(&g_LuaClassLevel, kLuaRowsGetters, g_levelGetters);
    LuaLevelMethodsInit();
    g_LuaClassLevel.m_metamethods = kLevelMetamethods;
    g_LuaClassLevel.m_toString = &LevelText;
    g_LuaClassLevel.m_toStringDebugger = &LevelText;
    g_LuaClassLevel.m_transfer = &LevelTransfer;
    g_LuaClassLevel.m_pickle = &LevelPickleKey;
    g_LuaClassLevel.m_unpickle = &LevelUnpickle;
    g_LuaClassLevel.m_kind = kLuaClassDcStruct;
}

void LuaPushLevel(lua_State* L, int32_t wadId) {
    // Four slots is the peak below: the registry table, the new box, the id and a second reference
    // to the box.
    luaL_checkstack(L, 4, "LuaPushLevel");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "__udata_level");
    lua_pushnumber(L, wadId);
    lua_rawget(L, -2);
    // A known id yields the very same box again, so boxes of one level are also raw-equal.
    // Removing the table leaves just the box on the stack.
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    auto* body = static_cast<LevelBoxBody*>(lua_newuserdata(L, sizeof(LevelBoxBody)));
    // The tag is computed from the body's address as well as the class, so it can only be made
    // after the allocation.
    body->tag = LuaBox_Tag(body, &g_LuaClassLevel);
    body->wadId = wadId;
    body->unused = 0;
    LuaPushClassMetatable(L, &g_LuaClassLevel);
    lua_setmetatable(L, -2);
    lua_pushnumber(L, wadId);
    lua_pushvalue(L, -2);
    // With the id and the box copy on top, the table is at -4. The store pops both, and the table
    // is then removed from under the box that stays as the result.
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

void LuaPushLevelOfContext(lua_State* L, wadContext* package) {
    if (package == nullptr)
        lua_pushnil(L);
    else
        LuaPushLevel(L, package->wadId);
}

bool LuaToLevel(lua_State* L, int index, int32_t* wadId) {
    // Reads the id only; success does not mean that the package is still loaded.
    const LevelBoxBody* body = LevelBoxBodyAt(L, index);
    if (body == nullptr) return false;
    *wadId = body->wadId;
    return true;
}

wadContext* LuaToLevelContext(lua_State* L, int index) {
    int32_t wadId = 0;
    return LuaToLevel(L, index, &wadId) ? LevelContextOfId(wadId) : nullptr;
}

wadContext* LuaCheckLevel(lua_State* L, int index) {
    wadContext* package = LuaToLevelContext(L, index);
    // Raised both for a value that is not a Level and for a Level whose package is gone.
    if (package == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassLevel);
    return package;
}
