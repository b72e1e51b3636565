#include "lua/api/combat/lua_beam.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <cstring>

namespace {

struct BeamBox {
    uintptr_t tag;
    int32_t slot;
    int32_t unused;
};

constinit LuaBeamAttacks g_attacks{};

} // namespace

void LuaBeamAttacks_Install(const LuaBeamAttacks* attacks) {
    g_attacks = attacks != nullptr ? *attacks : LuaBeamAttacks{};
}

int32_t* LuaNewBeam(lua_State* L) {
    auto* box = static_cast<BeamBox*>(lua_newuserdata(L, sizeof(BeamBox)));
    box->tag = LuaBox_Tag(box, &g_LuaClassBeam);
    box->slot = -1;
    box->unused = 0;
    LuaPushClassMetatable(L, &g_LuaClassBeam);
    lua_setmetatable(L, -2);
    return &box->slot;
}

int32_t* LuaToBeamOrNull(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassBeam) || lua_rawlen(L, index) < sizeof(BeamBox)) return nullptr;
    return &static_cast<BeamBox*>(lua_touserdata(L, index))->slot;
}

int32_t* LuaToBeam(lua_State* L) {
    int32_t* slot = LuaToBeamOrNull(L, 1);
    if (slot == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassBeam);
    return slot;
}

void CreateBeamRequest::Execute(RequestContext*) {
    if (slot == nullptr) return;
    const GameObjectIdParts parts = GameObjectId_Unpack(ownerId);
    const bool owned = parts.valid && parts.kind == 0 &&
                       GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray) != nullptr;
    const int32_t made = owned && g_attacks.create != nullptr ? g_attacks.create(ownerId, definition) : -1;
    *slot = made >= 0 && made < kBeamAttackSlots ? made : -1;
}

void DestroyBeamRequest::Execute(RequestContext*) {
    if (slot < 0 || slot >= kBeamAttackSlots) return;
    if (g_attacks.inUse == nullptr || !g_attacks.inUse(slot) || g_attacks.reset == nullptr) return;
    g_attacks.reset(slot);
}
