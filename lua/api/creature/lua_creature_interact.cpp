// A creature's interaction from scripts: the queries answer at once from the creature's
// interaction state; RequestInteract, EndInteract and AbortInteract post their requests, which
// run the interaction's own start, end and abort (with their hooks) when the scope ends. What the
// interact zones know (the offer, a zone's type, the zone a script value names) comes through
// LuaCreatureServices. The look-at methods post the look-at system's own requests.
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/lookat/lookat_lua.h"
#include "gameplay/ai/lookat/lookat_requests.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <iterator>

namespace {

uint64_t IdOf(const goGameObject* object) {
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

int HasInteractAvailable(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const LuaCreatureServices& services = LuaCreatureServices_Get();
    lua_pushboolean(L, services.interactAvailable != nullptr && services.interactAvailable(creature) ? 1 : 0);
    return 1;
}

// The object interacted with while it is a live whole object.
int IsInteracting(lua_State* L) {
    lua_pushboolean(L, goCreature_IsInteracting(LuaCheckSoldier(L, 1)) ? 1 : 0);
    return 1;
}

int GetCurrentInteractObject(lua_State* L) {
    goGameObject* object = goCreature_GetInteractZoneObject(LuaCheckSoldier(L, 1));
    if (object == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushGameObjectHandle(L, object);
    return 1;
}

int GetCurrentInteractZoneType(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    if (!goCreature_IsInteracting(creature)) return luaL_error(L, "creature is not interacting");
    const LuaCreatureServices& services = LuaCreatureServices_Get();
    int32_t type = 0;
    if (services.interactZoneType == nullptr ||
        !services.interactZoneType(goSoldier_GetInteractZoneHandle(creature), &type)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, type);
    return 1;
}

uint64_t ZoneOf(lua_State* L, int index) {
    const LuaCreatureServices& services = LuaCreatureServices_Get();
    return services.interactZoneOf != nullptr && LuaCheckTag(L, index, &g_LuaClassInteractZone)
               ? services.interactZoneOf(L, index)
               : 0;
}

// (creature, object [, zone or {InteractZone = zone, LerpObject = object}]); anything else as the
// third argument is no zone.
int RequestInteract(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    goGameObject* object = LuaCheckGameObject(L, 2);
    uint64_t zone = 0;
    goGameObject* lerp = nullptr;
    if (LuaCheckTag(L, 3, &g_LuaClassInteractZone)) {
        zone = ZoneOf(L, 3);
    } else if (lua_istable(L, 3)) {
        lua_getfield(L, 3, "InteractZone");
        zone = ZoneOf(L, lua_gettop(L));
        lua_getfield(L, 3, "LerpObject");
        lerp = LuaToGameObject(L, lua_gettop(L));
        lua_pop(L, 2);
    }
    LuaGetRequestQueue(L)->Push(
        StartInteractRequest{IdOf(creature->gameObject), IdOf(object), IdOf(lerp), zone});
    return 0;
}

int EndInteract(lua_State* L) {
    LuaGetRequestQueue(L)->Push(EndInteractRequest{IdOf(LuaCheckSoldier(L, 1)->gameObject)});
    return 0;
}

int AbortInteract(lua_State* L) {
    LuaGetRequestQueue(L)->Push(AbortInteractRequest{IdOf(LuaCheckSoldier(L, 1)->gameObject)});
    return 0;
}

// The look-at library's functions under the creature class: argument 1 is any game object.
int ClearForcedLookAtToObject(lua_State* L) {
    GlobalTarget::ClearForcedLookAtToObjectRequest request;
    request.creatureId = IdOf(LuaCheckGameObject(L, 1));
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

int ForceLookAtToObject(lua_State* L) {
    GlobalTarget::ForceLookAtToObjectRequest request;
    request.creatureId = IdOf(LuaCheckGameObject(L, 1));
    request.targetId = IdOf(LuaCheckGameObject(L, 2));
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

// The look-at library's handle makers, the same functions under the creature class.
int AddLookAtTarget(lua_State* L) {
    return ai::LookAtLua_AddLookAtTarget(L);
}
int AddLookAtPriorityOverride(lua_State* L) {
    return ai::LookAtLua_AddLookAtPriorityOverride(L);
}

#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
LuaClassFunctionEntry g_interactRows[] = {
    WYRM_ROW(AddLookAtTarget),            WYRM_ROW(AddLookAtPriorityOverride),
    WYRM_ROW(HasInteractAvailable),       WYRM_ROW(IsInteracting), WYRM_ROW(GetCurrentInteractObject),
    WYRM_ROW(GetCurrentInteractZoneType), WYRM_ROW(RequestInteract), WYRM_ROW(EndInteract),
    WYRM_ROW(AbortInteract),        WYRM_ROW(ClearForcedLookAtToObject), WYRM_ROW(ForceLookAtToObject),
};
#undef WYRM_ROW

} // namespace

// Without the object nothing starts; a creature already interacting (or none) makes the object
// hear "OnInteractReject".
void StartInteractRequest::Execute(RequestContext*) {
    InteractRequest_StartByIds(creature, object, zone, secondObject);
}

// Only a creature that is interacting: the abort and done hooks, not the finish ones.
void AbortInteractRequest::Execute(RequestContext*) {
    InteractRequest_AbortById(creature);
}

void EndInteractRequest::Execute(RequestContext*) {
    InteractRequest_EndById(creature);
}

LuaCreatureRows LuaCreature_InteractMethodRows() {
    return {g_interactRows, int32_t(std::size(g_interactRows))};
}
