// "Weapon": the class of a game object whose controller is a throwable weapon. Its properties
// read the throwable's throw-out status, stuck state and velocity, each only for a thrown
// weapon (descriptor kind 1); a box whose object has gone or holds no throwable answers nil (a
// zero vector for Velocity) and never fails. Everything else comes from "GameObject".
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <iterator>

namespace {

constexpr int32_t kThrownWeaponKind = 1;

struct WeaponState {
    int32_t kind = 0;
    int32_t throwOutStatus = 0;
    int32_t stuckState = 0;
    float velocity[3] = {};
};

// LuaToWeapon: a "Weapon" box whose id names a live object with a throwable controller.
bool ToWeapon(lua_State* L, int index, WeaponState* out) {
    if (!LuaCheckTag(L, index, &g_LuaClassWeapon)) return false;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < kLuaBoxSize) return false;
    const uint64_t id = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body)->word1;
    goGameObject* object = LuaCreature_ObjectOfId(id);
    const auto throwable = LuaCreatureServices_Get().throwable;
    return object != nullptr && throwable != nullptr &&
           throwable(object, &out->kind, &out->throwOutStatus, &out->stuckState, out->velocity);
}

int ThrowOutStatus(lua_State* L) {
    WeaponState w;
    if (!ToWeapon(L, 1, &w) || w.kind != kThrownWeaponKind) return 0;
    lua_pushnumber(L, w.throwOutStatus);
    return 1;
}

int StuckState(lua_State* L) {
    WeaponState w;
    if (!ToWeapon(L, 1, &w) || w.kind != kThrownWeaponKind) return 0;
    lua_pushnumber(L, w.stuckState);
    return 1;
}

int WeaponVelocity(lua_State* L) {
    WeaponState w;
    const float zero[3] = {0, 0, 0};
    LuaPushVector(L, ToWeapon(L, 1, &w) && w.kind == kThrownWeaponKind ? w.velocity : zero);
    return 1;
}

int Retain(lua_State* L) {
    (void)L;
    return 0;
}

LuaClassFunctionEntry g_weaponProperties[] = {
    {StringHash64("ThrowOutStatus"), "ThrowOutStatus", &ThrowOutStatus},
    {StringHash64("StuckState"), "StuckState", &StuckState},
    {StringHash64("Velocity"), "Velocity", &WeaponVelocity},
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_weaponMethods[] = {
    {StringHash64("Retain"), "Retain", &Retain},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kWeaponMetamethods[] = {
    {"__eq", &LuaGameObject_Equal},
    {"__isnil", &LuaGameObject_IsNil},
    {nullptr, nullptr},
};

} // namespace

void LuaWeaponClassInit() {
    LuaClass_AttachRows(&g_LuaClassWeapon, kLuaRowsGetters, g_weaponProperties);
    LuaClass_AttachRows(&g_LuaClassWeapon, kLuaRowsMethods, g_weaponMethods);
    g_LuaClassWeapon.m_metamethods = kWeaponMetamethods;
    LuaClass_SetBase(&g_LuaClassWeapon, &g_LuaClassGameObject);
}
