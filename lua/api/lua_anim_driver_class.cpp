#include "lua/api/lua_anim_driver_class.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_neighbours.h"

namespace {

template <int Component> int AnimDriverComponent(lua_State* L) {
    (void)LuaCheckBox(L, 1, &g_LuaClassAnimDriver);
    float value[4] = {};
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.animDriverValue == nullptr || !hooks.animDriverValue(L, value)) return 0;
    lua_pushnumber(L, value[Component]);
    return 1;
}

constinit LuaClassFunctionEntry g_animDriverGetters[] = {
    {StringHash64("Value"), "Value", &AnimDriverComponent<0>},
    {StringHash64("ValueX"), "ValueX", &AnimDriverComponent<0>},
    {StringHash64("ValueY"), "ValueY", &AnimDriverComponent<1>},
    {StringHash64("ValueZ"), "ValueZ", &AnimDriverComponent<2>},
    {StringHash64("ValueW"), "ValueW", &AnimDriverComponent<3>},
    {0, nullptr, nullptr},
};

constinit bool g_animDriverClassReady = false;

} // namespace

void LuaAnimDriverClassInit() {
    if (g_animDriverClassReady) return;
    g_animDriverClassReady = true;
    LuaClass_AttachRows(&g_LuaClassAnimDriver, kLuaRowsGetters, g_animDriverGetters);
}
