/*
 * Each script call does its checking at once, where an error can still reach the script, and
 * leaves the change to the registry to a posted request. The requests find the object again by its
 * id and do nothing when it has gone, so no object pointer is kept between call and run. The id is
 * also the registry's key, which ties the full-table check in the call to the later insert.
 */
#include "lua/api/combat/lua_combat_collision.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

namespace {

// Callers use the result without a null test, relying on the raise not to return.
goGameObject* CheckObject(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    return object;
}

// Gives null for an id that is malformed or names a part of an object (kind or index not 0), so
// entries are keyed by whole objects.
goGameObject* LiveWholeObject(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0 || parts.index != 0) return nullptr;
    return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
}

} // namespace

int LuaCombat_AddSubObjectCombatCollision(lua_State* L) {
    goGameObject* object = CheckObject(L);
    const char* name = luaL_checklstring(L, 2, nullptr);
    wadContext* package = goGameObject_GetPackageContext(object);
    const void* tweak = Wad_FindAssetByName(name, package, kCombatCollisionTweakKind);
    if (tweak == nullptr)
        return luaL_error(L, "Couldn't find tCollision tweak %s in WAD for level %s (GameObject %s)", name,
                          package != nullptr ? package->name : "<none>", object->GetName());
    if (LuaSubObjectClientOf(object) == nullptr)
        return luaL_error(L, "GameObject %s needs a SubObjectClient to perform collision", object->GetName());
    // An object that already has an entry passes even when the registry is full, since its insert
    // replaces that entry and needs no new one.
    const uint64_t id = GameObjectId_Of(object);
    // The dictionary would stop the program on a full table: refuse here, where a script sees it.
    if (CombatCollisionRegistry_Find(id) == nullptr && CombatCollisionRegistry_IsFull())
        return luaL_error(L, "combat collision registry is full");
    AddCombatCollisionRequest request;
    request.objectId = id;
    request.tweak = tweak;
    // The package holding the name can differ from the object's own; -1 records that none was
    // found.
    const wadContext* holder = wadFindWadHoldingName(package, name);
    request.packageId = holder != nullptr ? holder->wadId : -1;
    request.tweakNameHash = StringHash64NoCase(name);
    (void)LuaPostRequest(L, request);
    return 0;
}

int LuaCombat_RemoveSubObjectCombatCollision(lua_State* L) {
    goGameObject* object = CheckObject(L);
    RemoveCombatCollisionRequest request;
    request.objectId = GameObjectId_Of(object);
    (void)LuaPostRequest(L, request);
    return 0;
}

void AddCombatCollisionRequest::Execute(RequestContext*) {
    if (LiveWholeObject(objectId) == nullptr) return;
    (void)CombatCollisionRegistry_Insert(
        objectId, {tweak, packageId, uint32_t(kCombatCollisionTweakKind), tweakNameHash});
}

void RemoveCombatCollisionRequest::Execute(RequestContext*) {
    if (LiveWholeObject(objectId) != nullptr) CombatCollisionRegistry_Remove(objectId);
}
