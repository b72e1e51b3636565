/*
 * Reads the script's table into a request during the call, then spawns the concussion when that
 * request runs. Reading settles who the source is, which enemy id it carries and where the
 * concussion goes, and raises an error for what is missing. Running trusts none of the pointers
 * from the call: it resolves the source from its id and compares a new lookup of the tweak with
 * the one found before. Both halves must choose the package by the same rule, or that comparison
 * would fail.
 */
#include "lua/api/combat/lua_concussion.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/concussion.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_string_hash.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

namespace {

// Row 3 of the world matrix is the translation; w is set to 1 to make it a point.
Vec4 WorldTranslation(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return Vec4_WithW(world.r[3], 1.0f);
}

// The package a source looks its tweak up in (null: the current one).
wadContext* PackageOfSource(goGameObject* source, goSoldier* creature) {
    return creature != nullptr ? creature->objectDataContext : goGameObject_GetPackageContext(source);
}

// Text, a number (hashed as its text) or a "LargeInteger" box; anything else is the unbox error.
bool IsStringHash(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return true;
    return type == LUA_TUSERDATA && LuaUntagUserdata(L, index).desc == &g_LuaClassLargeInteger;
}

} // namespace

void LuaCombat_ReadPlayConcussion(lua_State* L, CreateConcussionRequest* out) {
    // A call without arguments gets a nil at index 1, so the field read below raises Lua's own
    // error instead of using an empty slot.
    if (lua_gettop(L) < 1) lua_settop(L, 1);
    const int top = lua_gettop(L);
    CreateConcussionRequest request;

    lua_getfield(L, 1, "Tweak");
    if (lua_type(L, -1) == LUA_TNUMBER) (void)lua_tolstring(L, -1, nullptr); // its text, in place
    const char* tweakName = luaL_checklstring(L, -1, nullptr);
    // The name stays on the stack (and alive) until the lookup below.

    wadContext* package = nullptr;
    goGameObject* source = nullptr;
    bool isObject = false;
    lua_getfield(L, 1, "Creature");
    // A creature wins over "GameObject" when both are given; one that has no object counts as not
    // given, and "GameObject" is tried instead.
    goSoldier* creature = LuaToSoldier(L, -1);
    lua_pop(L, 1);
    if (creature != nullptr && creature->gameObject != nullptr) {
        // The creature's type id, the one the AI's enemy-id tests compare.
        request.enemyId = creature->GetCreatureDataTag();
        source = creature->gameObject;
        package = PackageOfSource(source, creature);
        request.fromCreature = true;
        request.position = WorldTranslation(source);
    } else {
        lua_getfield(L, 1, "GameObject");
        source = LuaToGameObject(L, -1);
        lua_pop(L, 1);
        if (source != nullptr) {
            isObject = true;
            package = PackageOfSource(source, nullptr);
            // Required with a game object: a missing field is nil, which IsStringHash refuses, so
            // the call raises. With a creature the field is not read at all.
            lua_getfield(L, 1, "EnemyId");
            if (!IsStringHash(L, -1) || !LuaToStringHash(L, -1, &request.enemyId, 0))
                LuaRaiseStringHashUnboxError(L, -1);
            lua_pop(L, 1);
            request.position = WorldTranslation(source);
        }
    }

    float v[4] = {};
    lua_getfield(L, 1, "WorldLocation");
    // Moves the concussion but not its source: a gate at (1, 0, 1) with a location of (3, 0, 5)
    // gives (3, 0, 5, 1), still looked up in the gate's package.
    if (LuaToVector(L, -1, v)) request.position = Vec4_Set(v[0], v[1], v[2], 1.0f); // else kept
    lua_pop(L, 1);

    // Runs before the source test, with a null package if no source was given, so a call wrong in
    // both ways reports the tweak.
    const auto* tweak = static_cast<const dc::tConcussionBase*>(
        Wad_FindAssetByName(tweakName, package, kConcussionTweakKind));
    if (tweak == nullptr) luaL_argerror(L, 1, "Couldn't find tweak in the wad context");
    if (source == nullptr) luaL_error(L, "Must specify a Creature or GameObject when creating %s", tweakName);

    request.sourceId = GameObjectId_Of(source);
    // A creature source is never attached, whatever the tweak's flags say.
    request.attach = isObject && (uint16_t(tweak->Flags) & kConcussionFAttached) != 0;
    request.tweak = tweak;
    request.tweakNameHash = StringHash64NoCase(tweakName);
    // Drops the name kept on the stack, which is not used after this. The output is written last,
    // so a raised error leaves it untouched.
    lua_settop(L, top);
    *out = request;
}

int LuaCombat_PlayConcussion(lua_State* L) {
    CreateConcussionRequest request;
    LuaCombat_ReadPlayConcussion(L, &request);
    (void)LuaPostRequest(L, request);
    return 0;
}

void CreateConcussionRequest::Execute(RequestContext*) {
    goGameObject* source = GameObjectId_ResolveWhole(sourceId);
    if (source == nullptr) return; // gone since the call
    goSoldier* creature = nullptr;
    // The package comes from the creature when the call named one, so an object that no longer has
    // its creature sets nothing off.
    if (fromCreature && (creature = goSoldier_OfObject(source)) == nullptr) return;
    // The asset pointer is only used while the source's package still answers the name with it.
    wadContext* lookup = PackageOfSource(source, creature);
    if (Wad_FindAsset(tweakNameHash, lookup, kConcussionTweakKind) != tweak) return;

    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    // The place read during the call, even if the source has moved since.
    spawn.position = position;
    spawn.sourceData = enemyId;
    TypedHandle_FirstOfObject(&spawn.source, source);
    spawn.level = goGameObject_GetContext(source);
    spawn.package = lookup;
    spawn.concussion = static_cast<const dc::tConcussionBase*>(tweak);
    spawn.payload = nullptr;
    spawn.parent = attach ? source : nullptr;
    spawn.joint = -1;
    ConcussionScript_Spawn(spawn);
}
