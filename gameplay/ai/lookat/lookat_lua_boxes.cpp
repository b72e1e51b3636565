// The look-at handle boxes. A box is {tag, payload}; the payload names an engine handle slot
// (never the box itself), which the add request fills when its queue runs, so a deferred queue or
// a box collected first leaves nothing writing into freed memory.
#include "gameplay/ai/lookat/lookat_lua.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/ai/lookat/lookat_requests.h"
#include "gameplay/ai/lookat/lookat_system.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_string_hash.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstring>

namespace ai {

namespace {

// creatureId is kept because the removal request needs the creature as well as the handle.
struct LookAtOverrideBox {
    uintptr_t tag;
    uint64_t creatureId;
    int32_t slot;
    // Set by the first Remove or collection, so the slot's hold is given up only once.
    uint8_t removePosted;
};
struct LookAtTargetBox {
    uintptr_t tag;
    uint64_t targetId;
    int32_t slot;
    uint8_t removePosted;
};
struct LookAtGlobalBox {
    uintptr_t tag;
    int32_t slot;
    uint8_t removePosted;
};

// Makes a box that its collector can already handle. New userdata memory is not cleared, hence the
// memset, and the slot is then set to -1 because 0 is a valid slot. The metatable with __gc goes
// on last, when the fields are valid.
template <class Box> Box* NewLookAtBox(lua_State* L, LuaClassDesc* desc) {
    auto* box = static_cast<Box*>(lua_newuserdata(L, sizeof(Box)));
    std::memset(box, 0, sizeof(Box));
    box->tag = LuaBox_Tag(box, desc);
    box->slot = -1;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
    return box;
}

template <class Box> Box* CheckLookAtBox(lua_State* L, LuaClassDesc* desc) {
    const LuaUntagged u = LuaUntagUserdata(L, 1);
    // The length test applies to full userdata only, since a light userdata has no block to
    // measure. The cast after it relies on the raise not returning.
    if (u.body == nullptr || u.desc != desc ||
        (lua_type(L, 1) == LUA_TUSERDATA && lua_rawlen(L, 1) < sizeof(Box)))
        LuaRaiseUnboxError(L, 1, desc);
    return static_cast<Box*>(u.body);
}

void ReadLookAtOffset(lua_State* L, int index, float out[4]) {
    if (!LuaToVector(L, index, out)) LuaRaiseUnboxError(L, index, &g_LuaClassVector);
    out[3] = 0.0f; // a direction-like offset
}

// Posts the request, or runs it now when no queue is open (a collection outside any engine call).
template <class R> void PostOrRunLookAt(lua_State* L, const R& request, bool collecting) {
    // A collection can happen with no queue open, so it only looks for one; a normal call asks for
    // the current queue.
    RequestQueue* queue = collecting ? LuaFindRequestQueue(L) : LuaGetRequestQueue(L);
    if (queue != nullptr && queue->Push(request) != nullptr) return;
    // Reached without a queue or when the push fails. Running the request here still gives up the
    // slot's hold, which would otherwise stay taken.
    R now = request;
    RequestContext context;
    now.Execute(&context);
}

template <class Box, class Remove> void PostLookAtRemove(lua_State* L, Box* box, Remove request, bool collecting) {
    if (box->removePosted) return;
    // Marked before posting, so an explicit Remove followed by the collection of the same box
    // posts one request.
    box->removePosted = 1;
    if (box->slot < 0) return; // nothing was added
    PostOrRunLookAt(L, request, collecting);
}

void RemoveOverrideBox(lua_State* L, bool collecting) {
    LookAtOverrideBox* box = CheckLookAtBox<LookAtOverrideBox>(L, &g_LuaClassLookAtPriorityOverride);
    PriorityOverride::RemoveLookAtPriorityOverrideRequest r;
    r.creatureId = box->creatureId;
    r.slot = box->slot;
    PostLookAtRemove(L, box, r, collecting);
}
void RemoveTargetBox(lua_State* L, bool collecting) {
    LookAtTargetBox* box = CheckLookAtBox<LookAtTargetBox>(L, &g_LuaClassLookAtTarget);
    PrivateTarget::RemoveLookAtTargetRequest r;
    r.handle = LookAtSlot_Value(box->slot); // as the box shows it now: before its add, none
    r.slot = box->slot;
    PostLookAtRemove(L, box, r, collecting);
}
// Only the slot is passed. The request reads the handle when it runs, so a Remove called while the
// add is still queued ahead of it finds the handle that the add stored.
void RemoveGlobalBox(lua_State* L, bool collecting) {
    LookAtGlobalBox* box = CheckLookAtBox<LookAtGlobalBox>(L, &g_LuaClassGlobalLookAtTarget);
    GlobalTarget::RemoveGlobalLookAtTargetRequest r;
    r.slot = box->slot;
    PostLookAtRemove(L, box, r, collecting);
}

int LookAtOverrideRemove(lua_State* L) {
    RemoveOverrideBox(L, false);
    return 0;
}
int LookAtOverrideGc(lua_State* L) {
    RemoveOverrideBox(L, true);
    return 0;
}
int LookAtTargetRemove(lua_State* L) {
    RemoveTargetBox(L, false);
    return 0;
}
int LookAtTargetGc(lua_State* L) {
    RemoveTargetBox(L, true);
    return 0;
}
int LookAtGlobalRemove(lua_State* L) {
    RemoveGlobalBox(L, false);
    return 0;
}
int LookAtGlobalGc(lua_State* L) {
    RemoveGlobalBox(L, true);
    return 0;
}

int LookAtTargetGetTarget(lua_State* L) {
    const LookAtTargetBox* box = CheckLookAtBox<LookAtTargetBox>(L, &g_LuaClassLookAtTarget);
    // A box outlives its target, so the id is checked at each call and a dead target gives nil.
    if (LookAt_IsUsable(box->targetId) && LookAt_IsLive(box->targetId))
        BoxAndMemoize(L, box->targetId);
    else
        lua_pushnil(L);
    return 1;
}

#define WYRM_LOOKAT_ROW(name, function) {StringHash64(name), name, function}
// Both the method rows and the metamethod rows end with a null entry.
LuaClassFunctionEntry g_lookAtOverrideMethods[] = {WYRM_LOOKAT_ROW("Remove", &LookAtOverrideRemove), {0, nullptr, nullptr}};
LuaClassFunctionEntry g_lookAtTargetMethods[] = {WYRM_LOOKAT_ROW("GetTarget", &LookAtTargetGetTarget),
                                           WYRM_LOOKAT_ROW("Remove", &LookAtTargetRemove),
                                           {0, nullptr, nullptr}};
LuaClassFunctionEntry g_lookAtGlobalMethods[] = {WYRM_LOOKAT_ROW("Remove", &LookAtGlobalRemove), {0, nullptr, nullptr}};
#undef WYRM_LOOKAT_ROW
constexpr LuaClassMetamethodEntry kLookAtOverrideMeta[] = {{"__gc", &LookAtOverrideGc}, {nullptr, nullptr}};
constexpr LuaClassMetamethodEntry kLookAtTargetMeta[] = {{"__gc", &LookAtTargetGc}, {nullptr, nullptr}};
constexpr LuaClassMetamethodEntry kLookAtGlobalMeta[] = {{"__gc", &LookAtGlobalGc}, {nullptr, nullptr}};

bool g_lookAtBoxesRegistered = false;

// A full slot table adds nothing: a handle whose add could never be removed would leak.
template <class Box> int32_t TakeLookAtSlotFor(Box* box) {
    box->slot = LookAtSlot_Take();
    // Without a slot there is nothing to remove, so the box counts as already removed and its
    // Remove and collector do nothing.
    if (box->slot < 0) box->removePosted = 1;
    return box->slot;
}

} // namespace

// The guard makes a second call harmless. The __gc entries must be in place before the first box
// is made, as NewLookAtBox attaches the class metatable.
void LookAtLua_RegisterHandleClasses() {
    if (g_lookAtBoxesRegistered) return;
    g_lookAtBoxesRegistered = true;
    LuaClass_AttachRows(&g_LuaClassLookAtPriorityOverride, kLuaRowsMethods, g_lookAtOverrideMethods);
    LuaClass_AttachRows(&g_LuaClassLookAtTarget, kLuaRowsMethods, g_lookAtTargetMethods);
    LuaClass_AttachRows(&g_LuaClassGlobalLookAtTarget, kLuaRowsMethods, g_lookAtGlobalMethods);
    g_LuaClassLookAtPriorityOverride.m_metamethods = kLookAtOverrideMeta;
    g_LuaClassLookAtTarget.m_metamethods = kLookAtTargetMeta;
    g_LuaClassGlobalLookAtTarget.m_metamethods = kLookAtGlobalMeta;
}

// The arguments are read and the box is made before a slot is taken, because these steps can raise
// a Lua error, and an error after the take would leave the slot held. The other two add functions
// keep the same order.
int LookAtLua_AddLookAtTarget(lua_State* L) {
    PrivateTarget::AddLookAtTargetRequest r;
    r.ownerId = LookAtLua_CheckObject(L, 1);
    r.targetId = LookAtLua_CheckObject(L, 2);
    ReadLookAtOffset(L, 3, r.offset);
    r.categoryHash = LuaCheckStringHash(L, 4);
    RequestQueue* queue = LuaGetRequestQueue(L);
    LookAtTargetBox* box = NewLookAtBox<LookAtTargetBox>(L, &g_LuaClassLookAtTarget);
    // An unusable id is stored as 0, for which GetTarget returns nil.
    box->targetId = LookAt_IsUsable(r.targetId) ? r.targetId : 0;
    // A taken slot has two holds, one for the add and one for the box. If the push fails, the add
    // will never run, so its hold is released here; the box's hold stays until its own removal.
    if ((r.slot = TakeLookAtSlotFor(box)) >= 0 && queue->Push(r) == nullptr) LookAtSlot_Release(r.slot);
    return 1;
}

int LookAtLua_AddLookAtPriorityOverride(lua_State* L) {
    PriorityOverride::AddLookAtPriorityOverrideRequest r;
    r.creatureId = LookAtLua_CheckObject(L, 1);
    r.categoryHash = LuaCheckStringHash(L, 2);
    r.level = LuaNumberToInt32(lua_tonumber(L, 3)); // a non-number is 0
    RequestQueue* queue = LuaGetRequestQueue(L);
    LookAtOverrideBox* box = NewLookAtBox<LookAtOverrideBox>(L, &g_LuaClassLookAtPriorityOverride);
    box->creatureId = r.creatureId;
    if ((r.slot = TakeLookAtSlotFor(box)) >= 0 && queue->Push(r) == nullptr) LookAtSlot_Release(r.slot);
    return 1;
}

int LookAtLua_AddGlobalLookAtTarget(lua_State* L) {
    GlobalTarget::AddGlobalLookAtTargetRequest r;
    r.targetId = LookAtLua_CheckObject(L, 1);
    ReadLookAtOffset(L, 2, r.offset);
    r.categoryHash = LuaCheckStringHash(L, 3);
    // A distance of -1 means the target has no limit of its own; the system's MaxLookAtDistance
    // still applies.
    r.maxDistance = lua_isnoneornil(L, 4) ? -1.0f : float(lua_tonumber(L, 4));
    // The default of 0.3 covers the middle of the screen, from 0.35 to 0.65 on each axis.
    r.boxWidth = lua_isnoneornil(L, 5) ? 0.3f : float(lua_tonumber(L, 5));
    r.boxHeight = lua_isnoneornil(L, 6) ? 0.3f : float(lua_tonumber(L, 6));
    RequestQueue* queue = LuaGetRequestQueue(L);
    LookAtGlobalBox* box = NewLookAtBox<LookAtGlobalBox>(L, &g_LuaClassGlobalLookAtTarget);
    if ((r.slot = TakeLookAtSlotFor(box)) >= 0 && queue->Push(r) == nullptr) LookAtSlot_Release(r.slot);
    return 1;
}

} // namespace ai
