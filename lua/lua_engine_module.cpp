/*
 * Supplies the functions scripts reach through the engine table. LuaEngineModule_Init fills in the
 * module's class descriptor and links it; LuaEngineModule_Register later writes kFields into a
 * VM's module table and swaps the global print and error. Many fields are stubs that return
 * nothing or a fixed value. The others work on the Lua stack, on the client found from the calling
 * state, or on the game through LuaNeighbours(), whose function pointers may be null and are
 * tested before use. The combat flag is shared by all VMs.
 */
#include "lua/lua_engine_module.h"

#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/lua_maya_lua_table.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_core_globals.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_root_namespaces.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstring>

namespace {

// One flag for the whole process, not one per VM: the latest SetInCombat wins, whichever script
// made the call.
bool g_inCombat = false;
bool g_declared = false;

int InterfaceVersion(lua_State* L) {
    lua_pushnumber(L, kLuaInterfaceVersion);
    return 1;
}

constinit LuaClassFunctionEntry g_engineRows[] = {
    {StringHash64("InterfaceVersion"), "InterfaceVersion", &InterfaceVersion},
    {0, nullptr, nullptr},
};

constinit LuaClassDesc* const g_engineChildren[] = {&g_LuaClassVector, &g_LuaClassVFSInt, &g_LuaClassVFSFloat,
                                                    &g_LuaClassVFSBool, nullptr};

// Returns no values, so a script that assigns the result gets nil. It stands in for many engine
// fields and for the global print.
int Nothing(lua_State*) {
    return 0;
}

int Bless(lua_State* L) {
    // Tables only: a userdata's metatable is its class's, which scripts must not swap.
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    // Pads a missing second argument with nil, or drops extra ones, so that lua_setmetatable pops
    // exactly the metatable and leaves the table on top as the result. A nil second argument
    // removes the metatable.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Calls a function with the remaining arguments and hands back all its results; a leading value
// that is not a function is dropped as the label. For ProfileCall("ai", f, 1, 2) the stack shrinks
// from 4 to 3 and f is called with 3 - 1 = 2 arguments. The call consumes f and its arguments, so
// the final stack height is the number of results.
int ProfileCall(lua_State* L) {
    // With no arguments there is no label to drop (index 1 is not on the stack).
    if (lua_gettop(L) > 0 && !lua_isfunction(L, 1)) lua_remove(L, 1);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int GetAvailableWads(lua_State* L) {
    lua_newtable(L);
    return 1;
}

int GetAvailableBookmarks(lua_State* L) {
    lua_createtable(L, 1, 0);
    lua_pushliteral(L, "");
    lua_rawseti(L, -2, 1);
    return 1;
}

int GetFrameCount(lua_State* L) {
    LuaPushLargeInteger(L, FrameRegion_FrameNumber());
    return 1;
}

// A missing hook and a hook that finds no package both end as a null level.
int PushPackageLevel(lua_State* L, wadContext* (*find)()) {
    LuaPushLevelOrNil(L, find != nullptr ? find() : nullptr);
    return 1;
}

int GetPermWad(lua_State* L) {
    return PushPackageLevel(L, LuaNeighbours().permanentPackage);
}

int GetUIWad(lua_State* L) {
    return PushPackageLevel(L, LuaNeighbours().uiPackage);
}

// Only a class metatable this VM made names a class: a script cannot forge one.
const LuaClassDesc* ValueClass(lua_State* L, int index) {
    // Nothing is pushed when there is no metatable, so this return needs no pop.
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_getfield(L, -1, "__codesideluaclass");
    const LuaClassDesc* desc = nullptr;
    if (lua_islightuserdata(L, -1) || lua_type(L, -1) == LUA_TUSERDATA) {
        const void* key = lua_touserdata(L, -1);
        lua_rawgetp(L, LUA_REGISTRYINDEX, key);
        // The stack now holds the metatable at -3, the key at -2 and the registry's value at -1.
        // The key is believed only if the registry maps it to this very metatable; a table that
        // merely copies the field fails the comparison.
        if (lua_rawequal(L, -1, -3)) desc = static_cast<const LuaClassDesc*>(key);
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return desc;
}

// Walks from the value's class towards its bases, and the nearest class with an opinion decides. A
// class marked m_notPicklable stops the walk before its own or a base's m_pickle is looked at; a
// class with neither passes the question on. A value without a class, such as a plain table,
// answers false.
int CanPickle(lua_State* L) {
    bool answer = false;
    for (const LuaClassDesc* c = ValueClass(L, 1); c != nullptr; c = c->m_base) {
        if (c->m_notPicklable != 0) break;
        if (c->m_pickle != nullptr) {
            answer = true;
            break;
        }
    }
    lua_pushboolean(L, answer);
    return 1;
}

int HasGameOption(lua_State* L) {
    // Only checks the argument: a wrong type still raises, though the answer is the same for any
    // name.
    luaL_checkstring(L, 1);
    lua_pushboolean(L, 0);
    return 1;
}

int GetGameOption(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushliteral(L, "");
    return 1;
}

// Case is ignored, so "Player" and "PLAYER" give equal hashes.
int Hash(lua_State* L) {
    LuaPushLargeInteger(L, StringHash64NoCase(luaL_checkstring(L, 1)));
    return 1;
}

// While a menu holds the pause, only a pending activation is reported and no pause reason is set.
// Otherwise the pause reason is set before photo mode is told that it is active.
int PhotoModeActivate(lua_State*) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    const bool paused = hooks.pausedForMenu != nullptr && hooks.pausedForMenu();
    if (paused) {
        if (hooks.photoMode != nullptr) hooks.photoMode(kLuaPhotoModePendingActivation);
        return 0;
    }
    if (hooks.setPauseReason != nullptr) hooks.setPauseReason(1, true);
    if (hooks.photoMode != nullptr) hooks.photoMode(kLuaPhotoModeActivatedPausing);
    return 0;
}

int PhotoModeDeactivate(lua_State*) {
    if (LuaNeighbours().photoMode != nullptr) LuaNeighbours().photoMode(kLuaPhotoModeLeave);
    return 0;
}

int VFSGetEnumName(lua_State* L) {
    lua_pushliteral(L, "");
    return 1;
}

int VFSGetEnumIndex(lua_State* L) {
    lua_pushnumber(L, -1);
    return 1;
}

// Also VFSGetBool: the number 0, which a condition takes as true.
int VFSGetZero(lua_State* L) {
    lua_pushnumber(L, 0);
    return 1;
}

// The joined texts of every argument, raised without a position: the message is the text.
int Error(lua_State* L) {
    char text[kLuaValuesTextSize];
    const uint32_t length = LuaValuesToText(L, lua_gettop(L), text);
    // The text is copied into a Lua string here, because lua_error jumps out of this function and
    // the local buffer goes with it.
    lua_pushlstring(L, text, length);
    return lua_error(L);
}

// Answers the owner's game object when the client has one, otherwise the client's level. A state
// without a client goes down the level path with null.
int CurrentlyExecutingObject(lua_State* L) {
    LuaClientBase* client = LuaClientBase::FromState(L);
    if (client != nullptr && client->owner != nullptr)
        LuaPushGameObjectOrNil(L, client->owner);
    else
        LuaPushLevelOrNil(L, client != nullptr ? client->GetWadContext() : nullptr);
    return 1;
}

int CurrentlyExecutingSubObject(lua_State* L) {
    LuaClientBase* client = LuaClientBase::FromState(L);
    LuaSubObjectClient* subObject = client != nullptr ? client->currentSubObject : nullptr;
    LuaPushGameObjectOrNil(L, subObject != nullptr ? subObject->owner : nullptr);
    return 1;
}

// A missing argument counts as 0. The step size is reset together with the budget, so none found
// under an earlier budget carries over.
int SetIncrementalGCTime(lua_State* L) {
    const auto budget = static_cast<int32_t>(luaL_optinteger(L, 1, 0));
    if (LuaClientBase* client = LuaClientBase::FromState(L)) {
        client->gcTimeBudget = budget;
        client->gcStepKB = 0;
    }
    return 0;
}

// Leaves the client in the same state as SetIncrementalGCTime(0).
int SetFullGC(lua_State* L) {
    if (LuaClientBase* client = LuaClientBase::FromState(L)) {
        client->gcTimeBudget = 0;
        client->gcStepKB = 0;
    }
    return 0;
}

// The hook is not added here but queued as a request. The name is checked first, so a bad argument
// raises before anything is queued.
int AddPreProgressHook(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    LuaGetRequestQueue(L)->Push(LuaProgressHook::AddPreLoadProgressHookRequest(name));
    return 0;
}

int AddPostProgressHook(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    LuaGetRequestQueue(L)->Push(LuaProgressHook::AddPostLoadProgressHookRequest(name));
    return 0;
}

int SetInCombat(lua_State* L) {
    // Lua truth applies: nil, false or a missing argument clears the flag, while the number 0 sets
    // it.
    g_inCombat = lua_toboolean(L, 1) != 0;
    return 0;
}

constexpr luaL_Reg kFields[] = {
    {"Bless", &Bless},
    {"SendHook", &LuaEngine_SendHook},
    {"SerializeHook", &LuaEngine_SerializeHook},
    {"Print", &Nothing},
    {"GoldPrint", &Nothing},
    {"ConcatenateDebug", &Nothing},
    {"PushProfileMarker", &Nothing},
    {"PopProfileMarker", &Nothing},
    {"ProfileCall", &ProfileCall},
    {"RegisterProfileMarkerForFunction", &Nothing},
    {"ManualInitProfileMarkers", &Nothing},
    {"GetAvailableWads", &GetAvailableWads},
    {"GetAvailableBookmarks", &GetAvailableBookmarks},
    {"GetFrameCount", &GetFrameCount},
    {"GetPermWad", &GetPermWad},
    {"GetUIWad", &GetUIWad},
    {"CanPickle", &CanPickle},
    {"HasGameOption", &HasGameOption},
    {"GetGameOption", &GetGameOption},
    {"Hash", &Hash},
    {"PhotoModeActivate", &PhotoModeActivate},
    {"PhotoModeDeactivate", &PhotoModeDeactivate},
    {"StartDebugger", &Nothing},
    {"VFSExec", &Nothing},
    {"VFSGetEnumName", &VFSGetEnumName},
    {"VFSGetEnumIndex", &VFSGetEnumIndex},
    {"VFSSetBool", &Nothing},
    {"VFSGetBool", &VFSGetZero},
    {"VFSSetInt", &Nothing},
    {"VFSGetInt", &VFSGetZero},
    {"VFSSetFloat", &Nothing},
    {"VFSGetFloat", &VFSGetZero},
    {"Warning", &Nothing},
    {"Error", &Error},
    {"CurrentlyExecutingObject", &CurrentlyExecutingObject},
    {"CurrentlyExecutingSubObject", &CurrentlyExecutingSubObject},
    {"DebugGetSubObjectEnvironmentRoot", &Nothing},
    {"SetIncrementalGCTime", &SetIncrementalGCTime},
    {"SetFullGC", &SetFullGC},
    {"SetSupportsHotReloading", &Nothing},
    {"AddPreProgressHook", &AddPreProgressHook},
    {"AddPostProgressHook", &AddPostProgressHook},
    {"SetInCombat", &SetInCombat},
};
// Adding a field means raising kLuaEngineFieldCount and adding a WYRM_FIELD entry below. This
// assertion catches a wrong count only; a forgotten entry would leave a null name at the end of
// kLuaEngineFieldNames.
static_assert(sizeof kFields / sizeof kFields[0] == kLuaEngineFieldCount);

} // namespace

const char* const kLuaEngineFieldNames[kLuaEngineFieldCount] = {
#define WYRM_FIELD(i) kFields[i].name
    WYRM_FIELD(0),  WYRM_FIELD(1),  WYRM_FIELD(2),  WYRM_FIELD(3),  WYRM_FIELD(4),  WYRM_FIELD(5),
    WYRM_FIELD(6),  WYRM_FIELD(7),  WYRM_FIELD(8),  WYRM_FIELD(9),  WYRM_FIELD(10), WYRM_FIELD(11),
    WYRM_FIELD(12), WYRM_FIELD(13), WYRM_FIELD(14), WYRM_FIELD(15), WYRM_FIELD(16), WYRM_FIELD(17),
    WYRM_FIELD(18), WYRM_FIELD(19), WYRM_FIELD(20), WYRM_FIELD(21), WYRM_FIELD(22), WYRM_FIELD(23),
    WYRM_FIELD(24), WYRM_FIELD(25), WYRM_FIELD(26), WYRM_FIELD(27), WYRM_FIELD(28), WYRM_FIELD(29),
    WYRM_FIELD(30), WYRM_FIELD(31), WYRM_FIELD(32), WYRM_FIELD(33), WYRM_FIELD(34), WYRM_FIELD(35),
    WYRM_FIELD(36), WYRM_FIELD(37), WYRM_FIELD(38), WYRM_FIELD(39), WYRM_FIELD(40), WYRM_FIELD(41),
    WYRM_FIELD(42),
#undef WYRM_FIELD
};

int LuaEngineModule_Register(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.registerMatrixAndDebugDraw != nullptr) hooks.registerMatrixAndDebugDraw(L, 1);
    // Drops whatever the hook left on the stack. The fields are set after that hook, so on a name
    // clash the entry from kFields wins.
    lua_settop(L, 1);
    for (const luaL_Reg& field : kFields) {
        lua_pushstring(L, field.name);
        lua_pushcfunction(L, field.func);
        // A raw set, so a metatable on the module table can't intercept the writes.
        lua_rawset(L, 1);
    }
    lua_pushcfunction(L, &LuaHostPrint);
    lua_setglobal(L, "builtin_print");
    lua_pushcfunction(L, &Nothing);
    lua_setglobal(L, "print");
    // Lua's own error, kept once: a second registration must not keep Error in its place.
    lua_getglobal(L, "builtin_error");
    const bool kept = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!kept) {
        // Has to be read before the global is overwritten below, or builtin_error would end up as
        // Error.
        lua_getglobal(L, "error");
        lua_setglobal(L, "builtin_error");
    }
    lua_pushcfunction(L, &Error);
    lua_setglobal(L, "error");
    LuaRegisterMayaLuaTableClass(L);
    lua_settop(L, 1);
    return 0;
}

// Boxed because a floating-point Lua number can't represent every 64-bit value exactly.
void LuaPushLargeInteger(lua_State* L, uint64_t value) {
    LuaPushWordBox(L, &g_LuaClassLargeInteger, value);
}

bool LuaEngine_InCombat() {
    return g_inCombat;
}

// A plain read followed by a write, not an atomic exchange, so it must share a thread with
// SetInCombat.
bool LuaEngine_TakeInCombat() {
    const bool set = g_inCombat;
    g_inCombat = false;
    return set;
}

void LuaEngineModule_Init() {
    if (!g_declared) {
        g_declared = true;
        LuaClass_AttachRows(&g_LuaClassEngine, kLuaRowsMoreFunctions, g_engineRows); // sorted for halving
        g_LuaClassEngine.m_nestedClasses = g_engineChildren;
        g_LuaClassEngine.m_registerFunction = &LuaEngineModule_Register;
    }
    // Outside the guard, so a repeated call links again without attaching the rows twice. On the
    // first call the descriptor is complete before it is linked.
    LuaRootNamespaces_Link(&g_LuaClassEngine);
}
