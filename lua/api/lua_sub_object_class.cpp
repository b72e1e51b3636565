/*
 * Lets scripts steer a sub-object script: its update distance, its hold, its checkpoint and
 * soft-save flags, and its role as a zone handler. Apart from SoftSave, the functions resolve
 * argument 1 to a game object and then to the LuaSubObjectClient running on it, and raise a Lua
 * error when either step fails. Zone handlers and soft-save requests leave through two sink
 * pointers, which start null and are tested before each use.
 */
#include "lua/api/lua_sub_object_class.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

namespace {

constinit LuaZoneHandlerSink g_zoneHandlerSink = nullptr;

using SoftSaveSink = void (*)();
constinit SoftSaveSink g_softSaveSink = nullptr;

goGameObject* CheckObject(lua_State* L, int index) {
    goGameObject* object = LuaToGameObject(L, index);
    if (object == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassGameObject);
    return object;
}

LuaSubObjectClient* CheckSubObjectClient(lua_State* L, goGameObject* object) {
    LuaSubObjectClient* subObject = LuaSubObjectClientOf(object);
    // The message reports argument 1 as a constant, so the object has to come from that position,
    // as it does in the callers here.
    if (subObject == nullptr)
        luaL_error(L, "Object '%s' (argument #%d) is not running a sub-object script", object->GetName(), 1);
    return subObject;
}

LuaSubObjectClient* CheckSubObjectClient(lua_State* L) {
    return CheckSubObjectClient(L, CheckObject(L, 1));
}

// Flag and On are template arguments, so each instantiation is a plain Lua function that a table
// row can point to. Only the bits of Flag change: with flags 0101 and Flag 0100 in binary,
// switching off leaves 0001.
template <uint8_t Flag, bool On> int SetFlag(lua_State* L) {
    LuaSubObjectClient* subObject = CheckSubObjectClient(L);
    subObject->flags = On ? uint8_t(subObject->flags | Flag) : uint8_t(subObject->flags & ~Flag);
    return 0;
}

// The object's script is kept in the next soft save; the save itself is the save system's.
int SoftSave(lua_State* L) {
    if (LuaSubObjectClient* subObject = LuaSubObjectClientOf(LuaToGameObject(L, 1)))
        subObject->flags |= kSubObjectSoftPickled;
    // The request goes out even when argument 1 has no sub-object script to mark, so a call
    // without an object still asks for a save.
    if (g_softSaveSink != nullptr) g_softSaveSink();
    return 0;
}

int SetEntityZoneHandler(lua_State* L) {
    goGameObject* object = CheckObject(L, 1);
    (void)CheckSubObjectClient(L, object);
    goGameObject* zone = CheckObject(L, 2);
    // The handler is entered by object id, not by pointer; the client lookup above serves only to
    // refuse objects without a sub-object script.
    const LuaCallbackTarget handler{LuaCallbackTarget::kGameObject, GameObjectId_Of(object)};
    if (g_zoneHandlerSink == nullptr) {
        lua_pushnil(L);
        lua_pushstring(L, "no zone-handler table");
        return 2;
    }
    if (!g_zoneHandlerSink(zone, handler)) luaL_error(L, "too many zone handlers");
    return 0;
}

int SetUpdateDisableDistance(lua_State* L) {
    goGameObject* object = CheckObject(L, 1);
    const lua_Number distance = luaL_checknumber(L, 2);
    // Written so that NaN is refused too.
    if (!(distance >= 0))
        return luaL_error(L, "Invalid distance (%f) in game.SubObject.SetUpdateDisableDistance, must be >= 0",
                          distance);
    LuaSubObjectClient* subObject = CheckSubObjectClient(L, object);
    LuaLevelClient* level = subObject->Level();
    const LuaClientBase* caller = LuaClientBase::FromState(L);
    const wadContext* own = caller != nullptr ? caller->GetWadContext() : nullptr;
    // Ownership means the same wad context for the calling script and the sub-object's level. The
    // null tests come first, so two absent contexts do not count as a match.
    if (level == nullptr || own == nullptr || level->GetWadContext() != own)
        return luaL_error(
            L, "Trying to set call game.SubObject.SetUpdateDisableDistance from non-owning level script");
    // The caller cannot be null here, since a null caller leaves own null and was refused above.
    // Sharing the package is not enough: the calling client must itself be of the level kind.
    if (caller->ClientKind() != kLuaClientLevel)
        return luaL_error(L, "Incorrect level chunk type in call to game.SubObject.SetUpdateDisableDistance");
    // A client the level does not schedule keeps its distance; one leaving the always part is
    // placed again.
    level->SetSubObjectUpdateRadius(subObject, float(distance));
    return 0;
}

constinit LuaClassFunctionEntry g_subObjectFunctions[] = {
    {StringHash64("SetUpdateDisableDistance"), "SetUpdateDisableDistance", &SetUpdateDisableDistance},
    {StringHash64("SetEntityZoneHandler"), "SetEntityZoneHandler", &SetEntityZoneHandler},
    {StringHash64("Sleep"), "Sleep", &SetFlag<kSubObjectHeld, true>},
    {StringHash64("Wake"), "Wake", &SetFlag<kSubObjectHeld, false>},
    {StringHash64("SetRetainOnCheckpoint"), "SetRetainOnCheckpoint",
     &SetFlag<kSubObjectCheckpointPickled, true>},
    {StringHash64("SetForgetOnCheckpoint"), "SetForgetOnCheckpoint",
     &SetFlag<kSubObjectCheckpointPickled, false>},
    {StringHash64("SoftSave"), "SoftSave", &SoftSave},
    {0, nullptr, nullptr},
};

constinit bool g_subObjectClassReady = false;

} // namespace

void LuaSubObject_SetZoneHandlerSink(LuaZoneHandlerSink sink) {
    g_zoneHandlerSink = sink;
}

void LuaSubObject_SetSoftSaveSink(void (*sink)()) {
    g_softSaveSink = sink;
}

void LuaSubObjectClassInit() {
    // A repeated call returns here, before the rows could be attached a second time.
    if (g_subObjectClassReady) return;
    g_subObjectClassReady = true;
    LuaClass_AttachRows(&g_LuaClassSubObject, kLuaRowsFunctions, g_subObjectFunctions);
}
