/*
 * Converts between Lua values and the kind-and-id records that name where a callback runs. Reading
 * goes through LuaToScriptTarget; the checking and optional readers build on it, turning failure
 * into a Lua error or adding a hook name. Targets hold ids rather than pointers, so
 * LuaPushScriptTarget looks the object or package up again at each call and may find it gone.
 */
#include "lua/api/lua_script_target.h"

#include "gameobjects/go_pool.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

LuaCallbackTarget LuaScriptTarget_OfSource(goGameObject* object, const wadContext* package) {
    if (object != nullptr) return LuaCallbackTarget{LuaCallbackTarget::kGameObject, GameObjectId_Of(object)};
    // The wad id passes through uint32_t so that a negative one is not sign-extended: -1 becomes
    // 0xFFFFFFFF, not 64 one bits. LuaPushScriptTarget narrows it back the same way.
    if (package != nullptr) return LuaLevelScriptTarget(uint64_t(uint32_t(package->wadId)));
    return LuaCallbackTarget{};
}

bool LuaToScriptTarget(lua_State* L, int index, LuaCallbackTarget* out) {
    int32_t wadId = 0;
    // A Level box whose package has no context falls through to the game-object test.
    if (LuaToLevel(L, index, &wadId) && LuaToLevelContext(L, index) != nullptr) {
        *out = LuaLevelScriptTarget(uint64_t(uint32_t(wadId)));
        return true;
    }
    if (goGameObject* object = LuaToGameObject(L, index)) {
        *out = LuaCallbackTarget{LuaCallbackTarget::kGameObject, GameObjectId_Of(object)};
        return true;
    }
    return false;
}

LuaCallbackTarget LuaCheckScriptTarget(lua_State* L, int index) {
    LuaCallbackTarget target{};
    if (!LuaToScriptTarget(L, index, &target))
        luaL_error(
            L, "Failed to unbox argument %d as a callback target during method call -- got a '%s' instead",
            index, LuaGetArgTypeName(L, index));
    return target;
}

LuaCallbackDescriptor LuaCheckCallbackTarget(lua_State* L, int targetIndex, int nameIndex) {
    const LuaCallbackTarget target = LuaCheckScriptTarget(L, targetIndex);
    const char* hook = luaL_checkstring(L, nameIndex);
    LuaCallbackDescriptor record;
    record.Set(target, hook);
    return record;
}

bool LuaToOptionalCallbackTarget(lua_State* L, LuaCallbackDescriptor* out) {
    LuaCallbackTarget target{};
    const bool haveTarget = LuaToScriptTarget(L, 3, &target);
    // A fourth argument that is neither nil, a string nor a number raises an error here, even when
    // the target was already missing.
    const char* hook = lua_isnoneornil(L, 4) ? nullptr : luaL_checkstring(L, 4);
    if (!haveTarget || hook == nullptr) return false;
    out->Set(target, hook);
    return true;
}

void LuaPushScriptTarget(lua_State* L, const LuaCallbackTarget& target) {
    switch (target.kind) {
    case LuaCallbackTarget::kGameObject: {
        // Ids with a nonzero kind or index are not resolved at all; they take the same null path
        // as an object that is gone.
        goGameObject* object =
            GameObjectId_Unpack(target.target).kind == 0 && GameObjectId_Unpack(target.target).index == 0
                ? GameObjectId_Resolve(target.target)
                : nullptr;
        LuaPushGameObjectHandle(L, object);
        return;
    }
    case LuaCallbackTarget::kLevel: {
        wadServer* wads = wadServer_Get();
        wadContext* package =
            wads != nullptr ? wads->FindContextById(int32_t(uint32_t(target.target)), true) : nullptr;
        LuaPushLevelOfContext(L, package);
        return;
    }
    default:
        lua_pushnil(L);
        return;
    }
}
