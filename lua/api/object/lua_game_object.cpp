#include "lua/api/object/lua_game_object.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_object_ref.h"

#include <cstdio>

namespace {

constinit LuaGameObjectServices g_services{};

constexpr uint64_t kSubObjectBits = kGoIdKindMask << kGoIdKindShift;

// The object an id names when it is valid and names no sub-object; null otherwise.
goGameObject* LookUp(uint64_t id) {
    if ((id & kGoIdValid) == 0 || (id & kSubObjectBits) != 0) return nullptr;
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
}

goGameObject* ControllerObject(goGameObject* object, int32_t kind) {
    if (object == nullptr || object->controller == nullptr || object->controller->kind != kind)
        return nullptr;
    return object->controller->gameObject;
}

goGameObject* AIObject(goGameObject* object) {
    if (ControllerObject(object, kGoControllerCreature) == nullptr) return nullptr;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.asAI == nullptr || hooks.aiCreatureObject == nullptr) return nullptr;
    goAI* ai = hooks.asAI(object);
    return ai != nullptr ? hooks.aiCreatureObject(ai) : nullptr;
}

// The object a box of one of the object classes stands for; `isObjectClass` false for any other.
goGameObject* ByBoxClass(const LuaClassDesc* desc, uint64_t id, bool* isObjectClass) {
    *isObjectClass = true;
    if (desc == &g_LuaClassGameObject || desc == &g_LuaClassWeapon) return LookUp(id);
    if (desc == &g_LuaClassCreature || desc == &g_LuaClassPlayer)
        return g_services.soldierObject != nullptr ? g_services.soldierObject(id) : nullptr;
    if (desc == &g_LuaClassAI) return AIObject(LookUp(id));
    if (desc == &g_LuaClassBreakable) return ControllerObject(LookUp(id), kGoControllerBreakable);
    *isObjectClass = false;
    return nullptr;
}

// The memoized box keeps the class its object had when it was boxed, and the memo is weak, so
// whether a box made while a controller sat on the object is still around depends on when the
// collector last ran. Once the object's class has changed (a controller made or put back in
// place) the box is retagged and read by the class it has now; a box the memo does not hold is
// left as it is.
goGameObject* ByRefreshedClass(lua_State* L, int index, const LuaClassDesc* boxed, uint64_t id) {
    goGameObject* object = LookUp(id);
    if (object == nullptr) return nullptr;
    const LuaClassDesc* now = object->GetType();
    if ((now != nullptr ? now : &g_LuaClassGameObject) == boxed) return nullptr;
    LuaRefreshObjectBoxClass(L, object);
    const LuaClassDesc* desc = LuaUntagUserdata(L, index).desc;
    bool isObjectClass = false;
    return desc != boxed ? ByBoxClass(desc, id, &isObjectClass) : nullptr;
}

// The resolution in its fixed order; the "FX" resolver is asked only when it may raise.
goGameObject* Resolve(lua_State* L, int index, bool mayRaise) {
    index = lua_absindex(L, index);
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.body == nullptr) return nullptr; // nil, numbers, strings, tables, functions ...
    if (lua_rawlen(L, index) >= kLuaBoxSize) {
        const uint64_t id = static_cast<const LuaBoxBody*>(box.body)->word1;
        bool isObjectClass = false;
        if (goGameObject* object = ByBoxClass(box.desc, id, &isObjectClass)) return object;
        if (isObjectClass) return ByRefreshedClass(L, index, box.desc, id);
    }
    if (g_services.poiObject != nullptr)
        if (goGameObject* object = g_services.poiObject(L, index)) return object;
    if (mayRaise && g_services.fxObject != nullptr) return g_services.fxObject(L, index);
    return nullptr;
}

} // namespace

goGameObject* LuaToGameObject(lua_State* L, int index) {
    // A test's stand-in answers first (its values are tables the real resolution never reads).
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.toGameObject != nullptr)
        if (goGameObject* object = hooks.toGameObject(L, index)) return object;
    return Resolve(L, index, true);
}

goGameObject* LuaCheckGameObject(lua_State* L, int index) {
    goGameObject* object = LuaToGameObject(L, index);
    if (object == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassGameObject);
    return object;
}

void LuaPushGameObjectHandle(lua_State* L, goGameObject* object) {
    const uint64_t id = object != nullptr ? GameObjectId_Of(object) : 0;
    if ((id & kGoIdValid) == 0) {
        lua_pushnil(L);
        return;
    }
    BoxAndMemoize(L, id);
}

const LuaClassDesc* LuaGameObjectClass() {
    return &g_LuaClassGameObject;
}

int32_t LuaGameObjectControllerKind(const goGameObject* object) {
    return object != nullptr && object->controller != nullptr ? object->controller->kind : kGoControllerNull;
}

bool LuaGameObject_TransferValue(lua_State* source, int index, lua_State* target) {
    goGameObject* object = LuaToGameObject(source, index);
    if (object == nullptr) return false;
    LuaPushGameObjectHandle(target, object);
    return true;
}

bool LuaGameObject_WriteId(lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    const uint64_t id = box.body != nullptr && lua_rawlen(L, index) >= kLuaBoxSize
                            ? static_cast<const LuaBoxBody*>(box.body)->word1
                            : 0;
    return GameObjectId_Serialize(id, buffer, capacity, written);
}

bool LuaGameObject_ReadId(lua_State* L, const void* data, uint32_t length) {
    if (data == nullptr || length == 0) return false;
    uint64_t id = 0;
    uint32_t used = 0;
    // Bytes past the record are as malformed as a short record.
    if (!GameObjectId_Deserialize(data, length, &id, &used) || used != length) return false;
    LuaPushGameObjectHandle(L, LookUp(id));
    return true;
}

bool LuaGameObject_Describe(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    goGameObject* object = Resolve(L, index, false);
    if (object == nullptr || buffer == nullptr || capacity == 0) return false;
    const LuaClassDesc* desc = LuaUntagUserdata(L, index).desc;
    const int n = std::snprintf(buffer, capacity, "%s '%s'", desc != nullptr ? desc->m_name : "GameObject",
                                object->GetName());
    if (n < 0) return false;
    *length = static_cast<uint32_t>(n) < capacity ? static_cast<uint32_t>(n) : capacity - 1;
    return true;
}

int LuaGameObject_Equal(lua_State* L) {
    goGameObject* a = LuaToGameObject(L, 1);
    lua_pushboolean(L, a != nullptr && a == LuaToGameObject(L, 2));
    return 1;
}

int LuaGameObject_IsNil(lua_State* L) {
    lua_pushboolean(L, Resolve(L, 1, false) == nullptr);
    return 1;
}

void LuaGameObjectServices_Set(const LuaGameObjectServices* services) {
    g_services = services != nullptr ? *services : LuaGameObjectServices{};
}

const LuaGameObjectServices& LuaGameObjectServices_Get() {
    return g_services;
}
