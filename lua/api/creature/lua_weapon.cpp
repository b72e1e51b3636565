// "Weapon": the class of a game object whose controller is a weapon. Its properties read the
// throwable's throw-out status, stuck state and velocity, each only for a thrown weapon
// (descriptor kind 1), and whether the weapon is throwable or chained; a box whose object has gone
// or holds no weapon answers nil, false or a zero vector and never fails. Two boxes are equal when
// they name the same weapon controller; a box without one is nil. Everything else comes from
// "GameObject".
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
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
constexpr uint8_t kChainedFlag = 0x10;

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

// The weapon's description bytes; false without a live weapon.
bool Description(lua_State* L, uint8_t* kind, uint8_t* flags) {
    goGameObject* object = LuaToWeaponGameObject(L, 1);
    const auto describe = LuaCreatureServices_Get().weaponDescription;
    return object != nullptr && describe != nullptr && describe(object, kind, flags);
}

int Throwable(lua_State* L) {
    uint8_t kind = 0, flags = 0;
    lua_pushboolean(L, Description(L, &kind, &flags) && kind == kThrownWeaponKind);
    return 1;
}

int Chained(lua_State* L) {
    uint8_t kind = 0, flags = 0;
    lua_pushboolean(L, Description(L, &kind, &flags) && kind == kThrownWeaponKind &&
                           (flags & kChainedFlag) != 0);
    return 1;
}

int WeaponEqual(lua_State* L) {
    const goGameObject* a = LuaToWeaponGameObject(L, 1);
    const goGameObject* b = LuaToWeaponGameObject(L, 2);
    lua_pushboolean(L, a != nullptr && b != nullptr && a->controller == b->controller);
    return 1;
}

int WeaponIsNil(lua_State* L) {
    lua_pushboolean(L, LuaToWeaponGameObject(L, 1) == nullptr);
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
    {StringHash64("Throwable"), "Throwable", &Throwable},
    {StringHash64("Chained"), "Chained", &Chained},
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_weaponMethods[] = {
    {StringHash64("Retain"), "Retain", &Retain},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kWeaponMetamethods[] = {
    {"__eq", &WeaponEqual},
    {"__isnil", &WeaponIsNil},
    {nullptr, nullptr},
};

} // namespace

void LuaWeaponClassInit() {
    LuaClass_AttachRows(&g_LuaClassWeapon, kLuaRowsGetters, g_weaponProperties);
    LuaClass_AttachRows(&g_LuaClassWeapon, kLuaRowsMethods, g_weaponMethods);
    g_LuaClassWeapon.m_metamethods = kWeaponMetamethods;
    LuaClass_SetBase(&g_LuaClassWeapon, &g_LuaClassGameObject);
}

goGameObject* LuaToWeaponGameObject(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassWeapon)) return nullptr;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const uint64_t id = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body)->word1;
    goGameObject* object = LuaCreature_ObjectOfId(id);
    return object != nullptr && object->controller != nullptr &&
                   object->controller->kind == kGoControllerWeapon
               ? object
               : nullptr;
}
