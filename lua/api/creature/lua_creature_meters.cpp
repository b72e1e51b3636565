// A creature's meters from scripts: found by the case-insensitive hash of their name among the
// creature's meter records; read at once, changed through LuaMeterRequest when the queue scope
// ends. The meter's regeneration amount is what scripts call its rate (an amount a second with no
// tick interval, an amount a tick otherwise); a meter that is immune refuses outside changes.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <iterator>

namespace {

ms::CreatureMeter* MeterOf(goSoldier* creature, uint64_t key) {
    return creature != nullptr ? creature->FindDefinedMeter(key) : nullptr;
}

// Getters raise one message, setters another.
ms::CreatureMeter* CheckMeterForRead(lua_State* L, goSoldier* creature) {
    const char* name = luaL_checkstring(L, 2);
    ms::CreatureMeter* meter = MeterOf(creature, StringHash64NoCase(name));
    if (meter == nullptr) luaL_error(L, "Failed to find meter %s", name);
    return meter;
}

int HasMeter(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushboolean(L, MeterOf(creature, StringHash64NoCase(luaL_checkstring(L, 2))) != nullptr ? 1 : 0);
    return 1;
}

int MeterGetValue(lua_State* L) {
    lua_pushnumber(L, CheckMeterForRead(L, LuaCheckSoldier(L, 1))->value);
    return 1;
}

int MeterGetMax(lua_State* L) {
    lua_pushnumber(L, CheckMeterForRead(L, LuaCheckSoldier(L, 1))->GetMax());
    return 1;
}

// The maximum when the definition's segment size is not above 0.
int MeterGetSegmentSize(lua_State* L) {
    lua_pushnumber(L, CheckMeterForRead(L, LuaCheckSoldier(L, 1))->GetSegmentSize());
    return 1;
}

// The name first, then the number, then the meter; nothing is posted on an error.
int PostChange(lua_State* L, int32_t operation) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const float number = operation == kLuaMeterResetRegenRate ? 0.0f : static_cast<float>(luaL_checknumber(L, 3));
    const uint64_t key = StringHash64NoCase(name);
    if (MeterOf(creature, key) == nullptr)
        return luaL_error(L, "Unable to find meter '%s' on creature '%s'", name,
                          creature->gameObject != nullptr ? creature->gameObject->GetName() : "");
    LuaGetRequestQueue(L)->Push(LuaMeterRequest{GameObjectId_Of(creature->gameObject), key, operation, number});
    return 0;
}

int MeterSetValue(lua_State* L) {
    return PostChange(L, kLuaMeterSetValue);
}
// Also "MeterSetRegenTickAmount".
int MeterSetRegenRate(lua_State* L) {
    return PostChange(L, kLuaMeterSetRegenRate);
}
int MeterSetRegenTickInterval(lua_State* L) {
    return PostChange(L, kLuaMeterSetTickInterval);
}
int MeterResetRegenRate(lua_State* L) {
    return PostChange(L, kLuaMeterResetRegenRate);
}

// The sum over every stat entry of that name in the creature's tuning record (each through its
// curve when it has one).
int StatsGetValue(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    float sum = 0.0f;
    if (!CreatureStats_Sum(creature, StringHash64NoCase(name), &sum))
        return luaL_error(L,
                          "Failed to find creature stat %s in tSoldier Stats for %s! - check data! Use HasMeter() "
                          "to make sure the meter is on the creature before calling this function.",
                          name, creature->gameObject != nullptr ? creature->gameObject->GetName() : "");
    lua_pushnumber(L, sum);
    return 1;
}

#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
LuaClassFunctionEntry g_meterRows[] = {
    WYRM_ROW(HasMeter),
    WYRM_ROW(MeterGetValue),
    WYRM_ROW(MeterGetMax),
    WYRM_ROW(MeterGetSegmentSize),
    WYRM_ROW(MeterSetValue),
    WYRM_ROW(MeterSetRegenRate),
    {StringHash64("MeterSetRegenTickAmount"), "MeterSetRegenTickAmount", &MeterSetRegenRate},
    WYRM_ROW(MeterSetRegenTickInterval),
    WYRM_ROW(MeterResetRegenRate),
    WYRM_ROW(StatsGetValue),
};
#undef WYRM_ROW

} // namespace

void LuaMeterRequest::Execute(RequestContext*) {
    ms::CreatureMeter* meter = MeterOf(LuaCreature_SoldierOfId(creature), meterName);
    if (meter == nullptr) return;
    switch (operation) {
    case kLuaMeterSetValue:
        meter->SetValue(value, false); // refused by the meter while paused or immune
        break;
    case kLuaMeterSetRegenRate: meter->SetTickAmountOverride(value); break;
    case kLuaMeterSetTickInterval: meter->SetTickIntervalOverride(value); break; // below 0 stored as 0
    case kLuaMeterResetRegenRate: {
        const dc::tMeterRegen* regen = meter->definition != nullptr ? meter->definition->Regen : nullptr;
        meter->SetTickAmountOverride(
            regen == nullptr ? 0.0f
                             : meter->Eval(meter->IsImmune() ? regen->RegenTickAmountImmune : regen->RegenTickAmount));
        break;
    }
    default: break;
    }
}

LuaCreatureRows LuaCreature_MeterMethodRows() {
    return {g_meterRows, int32_t(std::size(g_meterRows))};
}
