/*
 * Gives scripts the Breakable class: methods that ask for a break or a repair, and properties that
 * read the state. A script value holds an object id, not a pointer, and each call resolves it
 * again to the object's breakable controller. Break and Fix change nothing themselves; they check
 * the state, raise a Lua error if the request makes no sense, and pass the id to a service.
 * LuaBreakableClassInit attaches the tables, and LuaBreakable_SetServices supplies the functions
 * that carry the requests out.
 */
#include "lua/api/world/lua_breakable.h"

#include "core/math/mat44.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/typed_handle.h"
#include "generated/name_ids.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <cstdio>

namespace {

constexpr uint8_t kBreakableBrokenBit = 1;

// Starts with null functions. Until services are set, Break and Fix still check their arguments
// but post nothing.
LuaBreakableServices g_breakableServices{};

goGameObject* BreakableObjectOf(goBreakable* breakable) {
    return breakable != nullptr ? breakable->gameObject : nullptr;
}

// Never returns null, so the result can go straight to a %s in the error texts and in
// LuaBreakable_Text.
const char* NameOf(goBreakable* breakable) {
    goGameObject* object = BreakableObjectOf(breakable);
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : "<null>";
}

// Shared by both break methods, which differ only in allStages. With three stages, a broken one at
// currentStage 2 raises, since 2 + 1 is the count; at currentStage 1 the request is still posted.
void PostBreak(lua_State* L, bool allStages) {
    goBreakable* breakable = LuaCheckBreakable(L, 1);
    // Already broken only counts at the last stage; earlier, the request finds it broken and
    // does nothing.
    if ((breakable->stateFlags & kBreakableBrokenBit) != 0 &&
        breakable->stageCount == breakable->currentStage + 1)
        luaL_error(L, "Breakable %s is already broken", NameOf(breakable));
    // Stays 0 when the second argument is not a creature or no creature tag exists, so a break
    // without an attacker is a valid request.
    TypedHandle attacker = 0;
    if (goSoldier* creature = LuaToSoldier(L, 2)) {
        const uint32_t tag = TypedHandle_CreatureTag();
        if (tag != 0) TypedHandle_FindByObject(&attacker, creature, tag);
    }
    // The request carries the object's id and a handle, not pointers.
    if (g_breakableServices.postBreak != nullptr)
        g_breakableServices.postBreak(L, GameObjectId_Of(BreakableObjectOf(breakable)), attacker, allStages);
}

int BreakableBreak(lua_State* L) {
    PostBreak(L, false);
    return 0;
}

int BreakableBreakAllStages(lua_State* L) {
    PostBreak(L, true);
    return 0;
}

int BreakableFix(lua_State* L) {
    goBreakable* breakable = LuaCheckBreakable(L, 1);
    // The guard looks at the stage: a breakable still at stage 0 raises, and the request below is
    // not reached.
    if (breakable->currentStage == 0) luaL_error(L, "Breakable %s is not broken", NameOf(breakable));
    if (g_breakableServices.postFix != nullptr)
        g_breakableServices.postFix(L, GameObjectId_Of(BreakableObjectOf(breakable)));
    return 0;
}

int BreakableBroken(lua_State* L) {
    lua_pushboolean(L, (LuaCheckBreakable(L, 1)->stateFlags & kBreakableBrokenBit) != 0 ? 1 : 0);
    return 1;
}

int BreakableStage(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(LuaCheckBreakable(L, 1)->currentStage));
    return 1;
}

int BreakableNumStages(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(LuaCheckBreakable(L, 1)->stageCount));
    return 1;
}

int BreakableHitPoints(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(LuaCheckBreakable(L, 1)->hitPoints));
    return 1;
}

// Neither side raises. A value that no longer resolves equals nothing, not even itself, because
// the null check comes first.
int BreakableEqual(lua_State* L) {
    goBreakable* a = LuaToBreakable(L, 1);
    lua_pushboolean(L, a != nullptr && a == LuaToBreakable(L, 2) ? 1 : 0);
    return 1;
}

// True for a box whose object is gone as well as for a value of another type, since both resolve
// to null.
int BreakableIsNil(lua_State* L) {
    lua_pushboolean(L, LuaToBreakable(L, 1) == nullptr ? 1 : 0);
    return 1;
}

using name_ids::operator""_id64;
// The row of nulls ends the table and must stay last. Each id is the hash of the name beside it,
// so the two change together.
constinit LuaClassFunctionEntry g_breakableMethods[] = {
    {"Break"_id64, "Break", &BreakableBreak},
    {"BreakAllStages"_id64, "BreakAllStages", &BreakableBreakAllStages},
    {"Fix"_id64, "Fix", &BreakableFix},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_breakableProperties[] = {
    {"Broken"_id64, "Broken", &BreakableBroken},
    {"HitPoints"_id64, "HitPoints", &BreakableHitPoints},
    {"NumStages"_id64, "NumStages", &BreakableNumStages},
    {"Stage"_id64, "Stage", &BreakableStage},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kBreakableMetamethods[] = {
    {"__eq", &BreakableEqual},
    {"__isnil", &BreakableIsNil},
    {nullptr, nullptr},
};
constinit bool g_breakableReady = false;

} // namespace

// Copies the table, so the caller's may go away afterwards. Null restores the empty one, which
// turns posting off.
void LuaBreakable_SetServices(const LuaBreakableServices* services) {
    g_breakableServices = services != nullptr ? *services : LuaBreakableServices{};
}

void LuaBreakableClassInit() {
    // Makes repeated calls harmless: the rows are attached once.
    if (g_breakableReady) return;
    g_breakableReady = true;
    LuaClass_AttachRows(&g_LuaClassBreakable, kLuaRowsMethods, g_breakableMethods);
    LuaClass_AttachRows(&g_LuaClassBreakable, kLuaRowsGetters, g_breakableProperties);
    g_LuaClassBreakable.m_metamethods = kBreakableMetamethods;
    g_LuaClassBreakable.m_toString = &LuaBreakable_Text;
    g_LuaClassBreakable.m_toStringDebugger = &LuaBreakable_Text;
}

goBreakable* LuaToBreakable(lua_State* L, int index) {
    // The tag and the size are checked before the body is read, so a foreign or short userdata
    // gives null.
    if (!LuaCheckTag(L, index, &g_LuaClassBreakable) || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const uint64_t id = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body)->word1;
    // The object may have gone since the box was made, so the id is resolved on each call. The
    // controller's kind is then checked, because the cast below does no checking of its own.
    goGameObject* object = GameObjectId_ResolveWhole(id);
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerBreakable)
        return nullptr;
    return static_cast<goBreakable*>(object->controller);
}

// The methods above use the result without a null check and rely on the raise for any value that
// does not resolve.
goBreakable* LuaCheckBreakable(lua_State* L, int index) {
    goBreakable* breakable = LuaToBreakable(L, index);
    if (breakable == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassBreakable);
    return breakable;
}

// Writes the name and world position, for example Crate (+1.000 +0.000 -2.500). Returns false
// without touching the buffer if the value does not resolve or there is no room at all.
bool LuaBreakable_Text(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    goBreakable* breakable = LuaToBreakable(L, index);
    if (breakable == nullptr || capacity == 0) return false;
    goGameObject* object = BreakableObjectOf(breakable);
    // The identity makes the position read as zero if there is no object to ask.
    Mat44 world = Mat44_Identity();
    if (object != nullptr) object->transform.GetWorldMatrix(&world);
    const int n = std::snprintf(buffer, capacity, "%s (%+5.3f %+5.3f %+5.3f)", NameOf(breakable),
                                double(Vec4_GetX(world.r[3])), double(Vec4_GetY(world.r[3])),
                                double(Vec4_GetZ(world.r[3])));
    // snprintf reports the length the whole text would have had, so a cut text is given as
    // capacity - 1: with 16 bytes of room and 40 wanted, the length is 15.
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}
