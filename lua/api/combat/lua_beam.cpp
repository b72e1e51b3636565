/*
 * Gives Lua a userdata box that holds a beam slot with its generation, and turns the box's life
 * into requests against an installed table of beam functions. A create request writes slot and
 * generation into the box and then unpins it; collecting the box sends a destroy request carrying
 * the same pair. The slot field's address serves as the handle throughout, and the generation is
 * found from it by offset. Until LuaBeamAttacks_Install supplies a table, its entries are null,
 * creates write -1 and destroys do nothing.
 */
#include "lua/api/combat/lua_beam.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstddef>
#include <cstring>

namespace {

struct BeamBox {
    uintptr_t tag;
    int32_t slot;
    uint32_t generation;
};
static_assert(offsetof(BeamBox, generation) == offsetof(BeamBox, slot) + sizeof(int32_t));

// The pointer must be the slot field of a real BeamBox, because the address is stepped back to the
// start of the box.
BeamBox* BoxOfSlot(int32_t* slot) {
    return reinterpret_cast<BeamBox*>(reinterpret_cast<unsigned char*>(slot) - offsetof(BeamBox, slot));
}

// A collected box releases the beam it was given (nothing for -1 or a slot since reused).
int OnCollected(lua_State* L) {
    int32_t* slot = LuaToBeamOrNull(L, 1);
    if (slot == nullptr || *slot < 0) return 0;
    DestroyBeamRequest request;
    request.slot = *slot;
    request.generation = LuaBeamGeneration(slot);
    *slot = -1;
    // Without a queue (a collection outside a script step) the beam is freed at once.
    RequestQueue* queue = LuaFindRequestQueue(L);
    // A full queue is handled like a missing one. The context can be an empty one because the
    // destroy request does not use it.
    if (queue == nullptr || queue->Push(request) == nullptr) {
        RequestContext context;
        request.Execute(&context);
    }
    return 0;
}

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__gc", &OnCollected},
    {nullptr, nullptr},
};

constinit LuaBeamAttacks g_attacks{};

} // namespace

// Null puts the empty table back, so later requests find no functions to call.
void LuaBeamAttacks_Install(const LuaBeamAttacks* attacks) {
    g_attacks = attacks != nullptr ? *attacks : LuaBeamAttacks{};
}

int32_t* LuaNewBeam(lua_State* L) {
    // The fields are filled before the metatable brings in __gc, so the collector finds slot -1
    // and not raw memory.
    auto* box = static_cast<BeamBox*>(lua_newuserdata(L, sizeof(BeamBox)));
    box->tag = LuaBox_Tag(box, &g_LuaClassBeam);
    box->slot = -1;
    box->generation = 0;
    LuaPushClassMetatable(L, &g_LuaClassBeam);
    lua_setmetatable(L, -2);
    return &box->slot;
}

int32_t* LuaToBeamOrNull(lua_State* L, int index) {
    // The length test keeps a userdata too short for the whole box from being read as one.
    if (!LuaCheckTag(L, index, &g_LuaClassBeam) || lua_rawlen(L, index) < sizeof(BeamBox)) return nullptr;
    return &static_cast<BeamBox*>(lua_touserdata(L, index))->slot;
}

int32_t* LuaToBeam(lua_State* L) {
    int32_t* slot = LuaToBeamOrNull(L, 1);
    if (slot == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassBeam);
    return slot;
}

uint32_t* LuaBeamGenerationField(int32_t* slot) {
    return &BoxOfSlot(slot)->generation;
}

uint32_t LuaBeamGeneration(const int32_t* slot) {
    return *LuaBeamGenerationField(const_cast<int32_t*>(slot));
}

void LuaBeam_RegisterClass() {
    g_LuaClassBeam.m_metamethods = kMetamethods;
}

void CreateBeamRequest::Execute(RequestContext*) {
    if (slot == nullptr) return;
    const GameObjectIdParts parts = GameObjectId_Unpack(ownerId);
    // The owner is looked up when the request runs, since it may have gone after the posting; it
    // then gets -1.
    const bool owned = parts.valid && parts.kind == 0 &&
                       GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray) != nullptr;
    const int32_t made = owned && g_attacks.create != nullptr ? g_attacks.create(ownerId, definition) : -1;
    *slot = made >= 0 && made < kBeamAttackSlots ? made : -1;
    if (generation != nullptr)
        *generation = *slot >= 0 && g_attacks.generation != nullptr ? g_attacks.generation(*slot) : 0;
    // Unpinning comes after both writes, because the box may be collected from then on. Clearing
    // slot makes a second run return at once.
    if (state != nullptr) LuaUnpinUserdata(state, slot);
    slot = nullptr;
}

void DestroyBeamRequest::Execute(RequestContext*) {
    if (slot < 0 || slot >= kBeamAttackSlots) return;
    if (g_attacks.inUse == nullptr || !g_attacks.inUse(slot) || g_attacks.release == nullptr) return;
    g_attacks.release(slot, generation);
}
