/*
 * Adapts Lua arguments to the Pendulum_ functions. Arguments are checked before anything is
 * forwarded, and no call leaves a result on the Lua stack. The pendulum's state lives behind those
 * functions, so this code keeps none and passes no handle.
 */
#include "lua/api/lua_pendulum.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_zipline.h"
#include "lua/lua_box.h"

namespace {

int CreatePendulum(lua_State* L) {
    goClient* client = LuaToObjectArg(L, 1);
    goGameObject* object =
        client != nullptr && client->IsGameObject() ? static_cast<goGameObject*>(client) : nullptr;
    // The null test comes first, so Pendulum_Create is reached only with a game object; a refusal
    // by Pendulum_Create raises the same Lua error.
    if (object == nullptr || !Pendulum_Create(object))
        return luaL_error(L, "invalid game object for LuaCreatePendulum()");
    return 0;
}

int DestroyPendulum(lua_State*) {
    Pendulum_Destroy();
    return 0;
}

int ReleasePendulum(lua_State*) {
    Pendulum_Release();
    return 0;
}

int PushPendulum(lua_State* L) {
    float point[4];
    if (!LuaToVector(L, 1, point)) LuaRaiseUnboxError(L, 1, &g_LuaClassVector);
    Pendulum_PushToward(Vec4_Load(point));
    return 0;
}

} // namespace

const luaL_Reg kLuaPendulumFunctions[5] = {{"CreatePendulum", &CreatePendulum},
                                           {"DestroyPendulum", &DestroyPendulum},
                                           {"ReleasePendulum", &ReleasePendulum},
                                           {"PushPendulum", &PushPendulum},
                                           {nullptr, nullptr}};
