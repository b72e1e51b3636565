/*
 * Adds the material methods to the script class for game objects. Arguments are checked first;
 * then a method either answers at once from the object's materials or posts a request and returns
 * nothing to the script. Parameter lookups share FindEntry and end in a handle from
 * LuaPushMaterialEntry, differing in whether a miss raises an error or gives nil. The streaming
 * check walks the object's material clients and stops at the first one that lacks mips.
 */
#include "lua/api/anim/lua_material_methods.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/anim/lua_anim_commands.h"
#include "lua/api/anim/lua_material_entry.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "lua/api/object/lua_render_requests.h"
#include "render/ren/materials/ren_material.h"
#include "render/streaming/streamed_tex.h"
#include "render/textures/texture_server.h"

#include <lua.hpp>

namespace {

// Keeps the error messages printable: passing a null string to a %s format is not allowed.
const char* MaterialGoName(const goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : "<null>";
}

int StartMaterialAnim(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr)
        return luaL_error(L,
                          "Tried to play material animation '%s' on game object '%s' which has no animations",
                          name, MaterialGoName(object));
    anmAnimLocation where{};
    // The set is tested before it is searched, and a missing set gives the same error as an
    // unknown name. Nothing has been posted at this point, so a failure leaves the object
    // untouched.
    if (client->set == nullptr || !client->set->FindAnimLocation(&where, LuaAnimNameHash(name)))
        return luaL_error(L, "Could not find material animation '%s' on game object '%s'", name,
                          MaterialGoName(object));
    LuaPushRequest(L, StartMaterialAnimationRequest(object, static_cast<int32_t>(where.Packed())));
    return 0;
}

// The material and entry of arguments 2 and 3; null material or -1 when missing.
struct Found {
    renMaterial* material;
    int32_t entry;
};

Found FindEntry(goGameObject* object, const char* materialName, const char* entryName) {
    renMaterial* material = renMaterial_FindByName(object, materialName);
    // The entry is looked up only once the material exists. The null material or the -1 tells
    // GetMaterialEntry which of its two errors to raise.
    return {material, material != nullptr ? material->FindParameterByName(entryName) : -1};
}

int GetMaterialEntry(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* materialName = luaL_checkstring(L, 2);
    const char* entryName = luaL_checkstring(L, 3);
    const Found found = FindEntry(object, materialName, entryName);
    if (found.material == nullptr)
        return luaL_error(L, "Material '%s' could not be found on game object '%s'", materialName,
                          MaterialGoName(object));
    if (found.entry < 0)
        return luaL_error(L, "Material entry '%s' could not be found on material '%s' or is not animatable",
                          entryName, materialName);
    LuaPushMaterialEntry(L, found.material, found.entry);
    return 1;
}

int FindMaterialEntry(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* materialName = luaL_checkstring(L, 2);
    const char* entryName = luaL_checkstring(L, 3);
    const Found found = FindEntry(object, materialName, entryName);
    // No checks are needed here: LuaPushMaterialEntry pushes nil for a null material and for a
    // negative entry, so both misses reach the script as nil.
    LuaPushMaterialEntry(L, found.material, found.entry);
    return 1;
}

int SetMaterialSwap(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // The name is hashed without regard to case and not looked up here, so a misspelt swap name
    // raises no error in this call.
    LuaPushRequest(L, MaterialSwapRequest(object, StringHash64NoCase(name)));
    return 0;
}

int CheckMaterialFullyStreamed(lua_State* L) {
    const goGameObject* object = LuaCheckGameObject(L, 1);
    // Starts as true, so an object without any materials counts as fully streamed. Once a material
    // turns it false, the loop condition ends the walk.
    bool streamed = true;
    goClientIterator it;
    for (goClientIterator::StartForType(&it, object, kMaterialServerId); streamed && it.Current() != nullptr;
         it.Next()) {
        goClient* client = it.Current();
        // Other clients on the same server are skipped before the cast below, which is valid for
        // material records alone.
        if (client->IsContext() || client->Kind() != kRenRecordMaterial) continue;
        streamed = LuaMaterial_IsFullyStreamed(static_cast<const renMaterial*>(client));
    }
    lua_pushboolean(L, streamed);
    return 1;
}

int RequestLoadHighMips(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // Requires a real boolean: the number 1 or the text "true" would pass lua_toboolean, but here
    // they mean false, as does a missing argument.
    const bool load = lua_isboolean(L, 2) && lua_toboolean(L, 2);
    LuaPushRequest(L, LoadHighMipsRequest(object, load));
    return 0;
}

constexpr LuaGameObjectRow kMaterialMethodRows[] = {
    {"StartMaterialAnim", &StartMaterialAnim},
    {"GetMaterialEntry", &GetMaterialEntry},
    {"FindMaterialEntry", &FindMaterialEntry},
    {"SetMaterialSwap", &SetMaterialSwap},
    {"CheckMaterialFullyStreamed", &CheckMaterialFullyStreamed},
    {"RequestLoadHighMips", &RequestLoadHighMips},
};

} // namespace

bool LuaMaterial_IsFullyStreamed(const renMaterial* material) {
    const renMaterialClientParm* definition = material != nullptr ? material->Definition() : nullptr;
    // A material without a definition or textures has nothing to wait for, so it counts as
    // streamed.
    if (definition == nullptr || definition->textures == nullptr) return true;
    // The count is also capped by kRenMaterialMaxTextures. That limit must not exceed 64, since j
    // shifts a 64-bit mask below.
    for (uint32_t j = 0; j < definition->textureCount && j < kRenMaterialMaxTextures; ++j) {
        // Bit j of the mask selects texture j; textures whose bit is clear are not considered,
        // whatever their state.
        if ((definition->textureFlagMask & (uint64_t{1} << j)) == 0) continue;
        const renTexture* texture = definition->textures[j];
        if (texture == nullptr || (texture->flags & kTexStreamed) == 0) continue;
        const renStreamedTex* slot = texture->streamed;
        // With 3 of 10 mips resident the answer is false; with 10 of 10 the loop goes on to the
        // next texture.
        if (slot == nullptr || int32_t{slot->resident} < slot->MipCount()) return false;
    }
    return true;
}

void LuaMaterialMethods_Register() {
    // The entry class is readied before the rows are added, so no script can obtain a handle whose
    // class still lacks "Value".
    LuaMaterialEntryClassInit();
    LuaGameObjectClass_AddRows(kLuaRowsMethods, kMaterialMethodRows);
}
