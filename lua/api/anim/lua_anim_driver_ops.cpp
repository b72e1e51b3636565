/*
 * Resolves a game object id and a name hash to a named driver of the object's animation client,
 * then holds, writes or releases it. Each operation looks the id up again and keeps no pointer
 * between calls, so an object gone by then makes the call a no-op or a false result.
 */
#include "lua/api/anim/lua_anim_driver_ops.h"

#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_anim_driver_class.h"

namespace {

anmNamedDriverTable* DriversOf(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0) return nullptr;
    goGameObject* object = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    return client != nullptr ? client->drivers : nullptr;
}

} // namespace

bool LuaAnimDriver_Reference(uint64_t object, uint64_t nameHash) {
    anmNamedDriverTable* drivers = DriversOf(object);
    return drivers != nullptr && anmDriverBank_FindDriver(drivers, nameHash, false) != nullptr;
}

void LuaAnimDriver_SetValue(uint64_t object, uint64_t nameHash, uint32_t mask, const float value[4]) {
    anmNamedDriverTable* drivers = DriversOf(object);
    if (drivers == nullptr) return;
    // The setter's mark keeps the record while it is written (under the driver lock); its end
    // leaves the value for the blend nodes until the next purge.
    if (anmDriverBank_FindDriver(drivers, nameHash, true) == nullptr) return;
    // Masking with 0xF keeps one bit for each of the four floats, so a mask of 0x1F arrives as
    // 0xF.
    anmNamedDriverTable_SetValue(drivers, nameHash, value, mask & 0xFu);
    HashTree_StoreShort(drivers, nameHash, true);
}

void LuaAnimDriver_Release(uint64_t object, uint64_t nameHash) {
    anmNamedDriverTable* drivers = DriversOf(object);
    if (drivers != nullptr) HashTree_StoreShort(drivers, nameHash, false);
}

void LuaAnimDriverOps_Install() {
    // Static because only its address is handed over; a local would dangle after the return.
    static const LuaAnimDriverOps ops{&LuaAnimDriver_Reference, &LuaAnimDriver_SetValue,
                                      &LuaAnimDriver_Release};
    LuaAnimDriverOps_Set(&ops);
}
