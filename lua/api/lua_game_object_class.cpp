/*
 * Hooks one getter row into the GameObject class descriptor; the getter narrows argument 1 to a
 * game object, looks up its first table client and pushes a box for it.
 */
#include "lua/api/lua_game_object_class.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/lua_maya_lua_table.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

namespace {

int GameObjectMayaLuaTable(lua_State* L) {
    goClient* client = LuaToObjectArg(L, 1);
    // The argument may be another kind of client, so the kind is tested before the downcast and
    // others become null.
    auto* object = client != nullptr && client->IsGameObject() ? static_cast<goGameObject*>(client) : nullptr;
    LuaTableClient* table = LuaFirstTableClient(object);
    if (table == nullptr) return 0;
    LuaPushMayaLuaTable(L, table);
    return 1;
}

constinit LuaClassFunctionEntry g_gameObjectGetters[] = {
    {StringHash64("MayaLuaTable"), "MayaLuaTable", &GameObjectMayaLuaTable},
    {0, nullptr, nullptr},
};

constinit bool g_gameObjectClassReady = false;

} // namespace

void LuaGameObjectClassInit() {
    if (g_gameObjectClassReady) return;
    g_gameObjectClassReady = true;
    LuaClass_AttachRows(&g_LuaClassGameObject, kLuaRowsGetters, g_gameObjectGetters);
}
