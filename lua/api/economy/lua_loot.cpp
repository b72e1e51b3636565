// "Loot": condition rolls, condition sets and awards into a named wallet, and the chest
// telemetry reports.
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/lua_api.h"
#include "platform/telemetry/telemetry.h"
#include "platform/telemetry/telemetry_events.h"

#include <iterator>

namespace {

// What the three loot functions read: the two name hashes, the soldier and the change source.
struct LootCall {
    uint64_t name;
    // Kept as a hash because GrantAward passes it on as it is, while the two roll functions turn
    // it into a wallet index first.
    uint64_t wallet;
    goSoldier* soldier;
    // Holds the text that change points to, so a LootCall must stay in place and alive while its
    // change is in use; a copy's change would still point into the first object.
    char source[kLuaEconomyTextSize];
    WalletChangeSource change;
};

// Reads the arguments before the callers look at the services, so a wrong type for either name
// raises even when no loot is loaded. Argument 4 may be left out: the source text is then the
// location of the calling Lua code.
void ReadLootCall(lua_State* L, const char* tag, LootCall* call) {
    call->name = LuaEconomy_CheckNameHash(L, 1);
    call->wallet = LuaEconomy_CheckNameHash(L, 2);
    // The soldier is optional, and the conversion is tried only when a third argument was passed.
    call->soldier = lua_gettop(L) >= 3 ? LuaToSoldier(L, 3) : nullptr;
    LuaEconomy_SourceText(L, 4, call->source);
    const bool enemyLoot =
        call->soldier != nullptr || (lua_type(L, 5) == LUA_TBOOLEAN && lua_toboolean(L, 5) != 0);
    // A soldier, or true in argument 5, replaces the function's own tag with "EnemyLoot". Only a
    // real boolean counts there: the number 1 leaves the tag as it was.
    call->change = {kWalletChangeAcquired, call->source, enemyLoot ? "EnemyLoot" : tag, nullptr};
}

int RollConditionSet(lua_State* L) {
    LootCall call;
    ReadLootCall(L, "Lua:RollConditionSet", &call);
    EconomyServices& economy = EconomyServices_Get();
    const uint64_t* keys = nullptr;
    int32_t count = 0;
    // The order matters: the set is looked up only for a non-empty name and with loot loaded, and
    // keys and count are used only after that lookup succeeds.
    if (call.name == 0 || !economy.LootLoaded() || !economy.LootConditionSet(call.name, &keys, &count)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // An unlisted wallet still rolls: awards that need one are not given.
    const int32_t wallet = LuaEconomy_WalletOfHash(call.wallet);
    for (int32_t i = 0; i < count; ++i)
        economy.LootConditions_Roll(keys[i], wallet, call.soldier, call.change);
    // True means that the set was found and its conditions were rolled, not that one of them
    // succeeded; a set with no conditions also answers true.
    lua_pushboolean(L, 1);
    return 1;
}

int RollCondition(lua_State* L) {
    LootCall call;
    ReadLootCall(L, "Lua:RollCondition", &call);
    EconomyServices& economy = EconomyServices_Get();
    if (call.name == 0 || !economy.LootLoaded()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const int32_t wallet = LuaEconomy_WalletOfHash(call.wallet);
    // Unlike RollConditionSet, this passes the outcome of the roll itself back to Lua.
    lua_pushboolean(L, economy.LootConditions_Roll(call.name, wallet, call.soldier, call.change));
    return 1;
}

int GrantAward(lua_State* L) {
    LootCall call;
    ReadLootCall(L, "Lua:GrantAward", &call);
    EconomyServices& economy = EconomyServices_Get();
    const bool granted = call.name != 0 && economy.LootLoaded() &&
                         economy.Loot_GrantAward(call.name, call.wallet, call.soldier, call.change);
    lua_pushboolean(L, granted);
    return 1;
}

int AlertChestOpened(lua_State*) {
    Telemetry_RaiseNamed("ChestOpened");
    return 0;
}

int AlertTripleChestOpened(lua_State*) {
    Telemetry_RaiseNamed("TripleChestOpened");
    return 0;
}

// With telemetry off the argument is not read (no error for a missing one).
int AlertTripleChestBreakableBroken(lua_State* L) {
    if (!Telemetry_IsRecording(false)) return 0;
    const lua_Integer number = luaL_checkinteger(L, 1);
    Telemetry_TripleChestBreakableBroken(int32_t(number));
    return 0;
}

#define LOOT_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// Not const, because LuaLoot_Rows hands the array out through a mutable pointer. The null row ends
// the table and must stay last.
constinit LuaClassFunctionEntry g_lootRows[] = {
    LOOT_ROW(RollConditionSet), LOOT_ROW(RollCondition),          LOOT_ROW(GrantAward),
    LOOT_ROW(AlertChestOpened), LOOT_ROW(AlertTripleChestOpened), LOOT_ROW(AlertTripleChestBreakableBroken),
    {0, nullptr, nullptr},
};
#undef LOOT_ROW
// Six functions plus the null row make 7, so adding a function means raising this number too.
static_assert(std::size(g_lootRows) == 7, "the loot module's six functions");

} // namespace

LuaClassFunctionEntry* LuaLoot_Rows() {
    return g_lootRows;
}
