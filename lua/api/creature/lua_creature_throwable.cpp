// "SetThrowable" and "DropThrowable": a creature takes a throwable object (a weapon or prop it
// holds and may throw) or lets one go. Both read their arguments and post a request; the
// attachment runs through the creature's attachment code (at once when the creature holds no
// throwable of that standard name, else once the old one is gone), which then binds the template
// as the creature's throwable; the drop runs through LuaCreatureServices.
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstring>
#include <iterator>

namespace {

uint64_t ThrowableIdOf(const goGameObject* object) {
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

// A required name of the template: a string (or a number), hashed without case.
uint64_t TemplateName(lua_State* L, int table, const char* field) {
    lua_getfield(L, table, field);
    const char* text = lua_tostring(L, -1);
    if (text == nullptr) luaL_error(L, "bad template field '%s' (string expected, got %s)", field, luaL_typename(L, -1));
    const uint64_t hash = StringHash64NoCase(text);
    lua_pop(L, 1);
    return hash;
}

float TemplateNumber(lua_State* L, int table, const char* field, float fallback) {
    lua_getfield(L, table, field);
    float value = fallback;
    if (!lua_isnil(L, -1)) {
        int isNumber = 0;
        const double read = lua_tonumberx(L, -1, &isNumber);
        if (isNumber == 0)
            luaL_error(L, "bad template field '%s' (number expected, got %s)", field, luaL_typename(L, -1));
        value = static_cast<float>(read);
    }
    lua_pop(L, 1);
    return value;
}

int SetThrowable(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    goGameObject* object = LuaCheckGameObject(L, 2);
    const uint64_t locator = StringHash64NoCase(luaL_checkstring(L, 4));
    if (!lua_istable(L, 3)) return luaL_error(L, "Expected parameter table throwableTemplate!");
    attachment::ThrowableDesc desc;
    attachment::ThrowableDesc_InitDefaults(&desc);
    // Scripts' own defaults, over the engine's: data authors see these, not InitDefaults'.
    desc.attachName = TemplateName(L, 3, "attachName");
    desc.standardName = TemplateName(L, 3, "standardName");
    desc.rotationSpeed = TemplateNumber(L, 3, "rotationSpeed", 0.1f);
    desc.bounciness = TemplateNumber(L, 3, "bounciness", 0.1f);
    desc.range = TemplateNumber(L, 3, "range", 15.0f);
    desc.maxThrowRange = TemplateNumber(L, 3, "maxThrowRange", 40.0f);
    desc.reticleOffset = TemplateNumber(L, 3, "reticleOffset", 0.0f);
    desc.locatorName = locator;
    LuaGetRequestQueue(L)->Push(SetThrowableRequest{ThrowableIdOf(creature->gameObject), ThrowableIdOf(object), desc});
    return 0;
}

int DropThrowable(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const uint64_t name = StringHash64NoCase(luaL_checkstring(L, 2));
    const bool toPhysics = lua_toboolean(L, 3) != 0;
    LuaGetRequestQueue(L)->Push(SetThrowableRequestDrop{ThrowableIdOf(creature->gameObject), name, uint8_t(toPhysics ? 1 : 0)});
    return 0;
}

LuaClassFunctionEntry g_throwableRows[] = {
    {StringHash64("SetThrowable"), "SetThrowable", &SetThrowable},
    {StringHash64("DropThrowable"), "DropThrowable", &DropThrowable},
};

} // namespace

void SetThrowableRequest::Execute(RequestContext*) {
    goGameObject* holder = LuaCreature_ObjectOfId(creature);
    goGameObject* thrown = LuaCreature_ObjectOfId(object);
    goSoldier* soldier = holder != nullptr && thrown != nullptr ? LuaCreature_SoldierOf(holder) : nullptr;
    if (soldier == nullptr) return;
    ThrowableAttachRecord record{};
    record.setHash = desc.attachName;
    record.objectHash = desc.standardName;
    const Mat44 identity = Mat44_Identity();
    std::memcpy(record.placement, &identity, sizeof record.placement);
    goCreature_AttachThrowableOrDefer(soldier, thrown, record, &desc);
}

void SetThrowableRequestDrop::Execute(RequestContext*) {
    goGameObject* holder = LuaCreature_ObjectOfId(creature);
    goSoldier* soldier = holder != nullptr ? LuaCreature_SoldierOf(holder) : nullptr;
    const LuaCreatureServices& services = LuaCreatureServices_Get();
    if (soldier == nullptr || services.dropThrowable == nullptr) return;
    LuaThrowableDrop drop{};
    drop.name = name;
    drop.mode = toPhysics != 0 ? kLuaThrowableDropHeld : kLuaThrowableDropFall;
    services.dropThrowable(soldier, drop);
}

LuaCreatureRows LuaCreature_ThrowableMethodRows() {
    return {g_throwableRows, int32_t(std::size(g_throwableRows))};
}
