#include "lua/api/lua_sub_object_class.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

namespace {

constinit LuaZoneHandlerSink g_zoneHandlerSink = nullptr;

int SetEntityZoneHandler(lua_State* L) {
    goClient* arg = LuaToObjectArg(L, 1);
    goGameObject* object = arg != nullptr && arg->IsGameObject() ? static_cast<goGameObject*>(arg) : nullptr;
    LuaSubObjectClient* subObject = LuaSubObjectClientOf(object);
    if (subObject == nullptr)
        return luaL_error(L, "Object '%s' (argument #%d) is not running a sub-object script",
                          object != nullptr ? object->GetName() : "?", 1);
    goGameObject* zone = LuaToGameObject(L, 2);
    if (zone == nullptr) LuaRaiseUnboxError(L, 2, &g_LuaClassGameObject);
    const LuaCallbackTarget handler{LuaCallbackTarget::kGameObject, GameObjectId_Of(object)};
    const char* refused = g_zoneHandlerSink == nullptr ? "no zone-handler table" : nullptr;
    if (refused == nullptr && !g_zoneHandlerSink(zone, handler)) refused = "the zone-handler table is full";
    if (refused == nullptr) return 0;
    lua_pushnil(L);
    lua_pushstring(L, refused);
    return 2;
}

int SetUpdateDisableDistance(lua_State* L) {
    goClient* arg = LuaToObjectArg(L, 1);
    const lua_Number distance = luaL_checknumber(L, 2);
    // Written so that NaN is refused too.
    if (!(distance >= 0))
        return luaL_error(L, "Invalid distance (%f) in game.SubObject.SetUpdateDisableDistance, must be >= 0",
                          distance);
    goGameObject* object = arg != nullptr && arg->IsGameObject() ? static_cast<goGameObject*>(arg) : nullptr;
    LuaSubObjectClient* subObject = LuaSubObjectClientOf(object);
    if (subObject == nullptr) return 0;
    if (LuaLevelClient* level = subObject->Level())
        level->SetSubObjectUpdateRadius(subObject, float(distance));
    return 0;
}

constinit LuaClassFunctionEntry g_subObjectFunctions[] = {
    {StringHash64("SetUpdateDisableDistance"), "SetUpdateDisableDistance", &SetUpdateDisableDistance},
    {StringHash64("SetEntityZoneHandler"), "SetEntityZoneHandler", &SetEntityZoneHandler},
    {0, nullptr, nullptr},
};

constinit bool g_subObjectClassReady = false;

} // namespace

void LuaSubObject_SetZoneHandlerSink(LuaZoneHandlerSink sink) {
    g_zoneHandlerSink = sink;
}

void LuaSubObjectClassInit() {
    if (g_subObjectClassReady) return;
    g_subObjectClassReady = true;
    LuaClass_AttachRows(&g_LuaClassSubObject, kLuaRowsFunctions, g_subObjectFunctions);
}
