// "Wallets": runes made, socketed, moved, sold and asked about.
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/lua_api.h"

namespace {

EconomyServices& Runes() {
    return EconomyServices_Get();
}

uint32_t CheckRuneId(lua_State* L, int index) {
    // The value is narrowed to 32 bits, so -1 becomes 4294967295 and is then looked up like any
    // other id.
    return uint32_t(luaL_checkinteger(L, index));
}

// Turns a rune id into its position in the wallet, which is what the rune services take. Empty
// positions are skipped, and -1 means the wallet does not hold the rune.
int32_t RuneOfId(int32_t wallet, uint32_t id) {
    const int32_t count = Runes().RuneCount(wallet);
    for (int32_t i = 0; i < count; ++i)
        if (const RuneView* rune = Runes().RuneAt(wallet, i); rune != nullptr && rune->id == id) return i;
    return -1;
}

int GenerateRune(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const uint64_t def = LuaEconomy_CheckNameHash(L, 2);
    uint32_t id = 0;
    // The services are asked only with a listed wallet and a non-empty name. On failure Lua gets
    // false and 0, so there are two results in either case.
    const bool made = wallet >= 0 && def != 0 && Runes().GenerateRune(wallet, def, &id);
    lua_pushboolean(L, made);
    lua_pushnumber(L, made ? lua_Number(id) : 0);
    return 2;
}

// The rune taken out is unsocketed even when putting the other in fails.
int SocketRune(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const int32_t out = RuneOfId(wallet, CheckRuneId(L, 2));
    // An id that is not in the wallet takes nothing out, and the call still goes on to socket the
    // other rune.
    if (out >= 0) Runes().UnsocketRune(wallet, out);
    // Looked up after the unsocketing, so the position is the one in the wallet as it stands now.
    const int32_t in = RuneOfId(wallet, CheckRuneId(L, 3));
    if (in < 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const uint64_t pickup = LuaEconomy_CheckNameHash(L, 4);
    const uint64_t socketType = LuaEconomy_CheckNameHash(L, 5);
    const int32_t index = int32_t(luaL_checkinteger(L, 6));
    lua_pushboolean(L, Runes().SocketRune(wallet, in, pickup, socketType, index));
    return 1;
}

int MoveRune(lua_State* L) {
    const int32_t to = LuaEconomy_CheckWallet(L, 1);
    const int32_t from = LuaEconomy_CheckWallet(L, 2);
    // With an unlisted wallet the call ends quietly, before the rune id is read or checked.
    if (to < 0 || from < 0) return 0;
    const int32_t rune = RuneOfId(from, CheckRuneId(L, 3));
    if (rune >= 0) Runes().MoveRune(to, from, rune);
    return 0;
}

// Sells a rune by its sell recipe. All checks come first and answer false without changing
// anything; only then are the recipe's outputs and inputs applied to the owner and the rune
// destroyed. The counterpart's part is to decide whether the sale can go through.
int ExchangeRune(lua_State* L) {
    const int32_t counterpart = LuaEconomy_CheckWallet(L, 1);
    const int32_t owner = LuaEconomy_CheckWallet(L, 2);
    if (counterpart < 0 || owner < 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const uint32_t id = CheckRuneId(L, 3);
    const int32_t rune = RuneOfId(owner, id);
    const RuneView* view = rune >= 0 ? Runes().RuneAt(owner, rune) : nullptr;
    const int32_t recipe = view != nullptr ? Runes().FindRecipe(view->sellRecipe) : -1;
    const RecipeDef* def = recipe >= 0 ? Runes().Recipe(recipe) : nullptr;
    // The recipe must take the rune itself and nothing else, so one that asks for the rune plus
    // another entry is refused. The count is tested first because inputs[0] is read only when
    // there is exactly one.
    bool sellable = def != nullptr && def->inputCount == 1 && def->inputs[0] != nullptr &&
                    def->inputs[0]->kind == kRecipeEntryRuneSelf;
    // One missing or non-consume output is enough to refuse the sale; a recipe without outputs
    // passes.
    for (int32_t i = 0; sellable && i < def->outputCount; ++i)
        sellable = def->outputs[i] != nullptr && def->outputs[i]->consume;
    // Only a counterpart with stock has to hold the outputs; for one without stock the check is
    // skipped.
    if (sellable && Runes().WalletHasStock(counterpart))
        sellable = Runes().HoldsEntries(counterpart, def->outputs, def->outputCount);
    if (!sellable) {
        lua_pushboolean(L, 0);
        return 1;
    }
    char source[kLuaEconomyTextSize];
    LuaEconomy_SourceText(L, 4, source);
    const WalletChangeSource change{kWalletChangeAcquired, source, "Lua:ExchangeRune", def->name};
    Runes().ApplyRuneEntries(owner, def->outputs, def->outputCount, false, id, change);
    Runes().ApplyRuneEntries(owner, def->inputs, def->inputCount, true, id, change);
    // Destroyed last, because both entry calls above are still given this rune's id.
    Runes().DestroyRune(id);
    lua_pushboolean(L, 1);
    return 1;
}

int ForceSetSellRecipe(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const lua_Integer id = luaL_checkinteger(L, 2);
    const int32_t rune = RuneOfId(wallet, uint32_t(id));
    // A rune or recipe that cannot be found raises an error here, while an unlisted wallet above
    // just answers false.
    if (rune < 0)
        return luaL_error(L, "Unable to force set sell recipe. Rune %d was not in wallet %s", int(id),
                          lua_tostring(L, 1));
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 3);
    if (recipe < 0)
        return luaL_error(L, "Unable to force set sell recipe. Invalid recipe %s", lua_tostring(L, 3));
    // The index found above only proves that the recipe is listed; the rune is given the name
    // hash, the form in which ExchangeRune later looks it up.
    Runes().SetSellRecipe(wallet, rune, LuaEconomy_CheckNameHash(L, 3));
    lua_pushboolean(L, 1);
    return 1;
}

// The active hero runes are re-applied in batches of 16, so any number of them is handled.
int FixupRuneUnderflow(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    constexpr int32_t kBatch = 16;
    const int32_t count = Runes().RuneCount(wallet);
    int32_t batch[kBatch];
    // The inner loop moves start on, so each batch resumes right after the last rune looked at.
    // With 20 active hero runes the first pass handles 16 and the second 4.
    for (int32_t start = 0; start < count;) {
        int32_t n = 0;
        for (; start < count && n < kBatch; ++start) {
            const RuneView* rune = Runes().RuneAt(wallet, start);
            if (rune != nullptr && rune->hero && rune->active) batch[n++] = start;
        }
        // The whole batch is switched off before any of it is switched on again. The positions are
        // collected beforehand, since the active flag tested above is no guide once runes are
        // being deactivated.
        for (int32_t i = 0; i < n; ++i) Runes().DeactivateRune(wallet, batch[i]);
        for (int32_t i = 0; i < n; ++i) Runes().ActivateRune(wallet, batch[i]);
    }
    return 0;
}

int GetRuneInfo(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    const int32_t rune = RuneOfId(wallet, CheckRuneId(L, 2));
    // Reports one result only when PushRuneInfo succeeds, so it must then leave exactly one value
    // on the stack. Otherwise Lua receives nothing.
    return rune >= 0 && Runes().PushRuneInfo(L, wallet, rune) ? 1 : 0;
}

int FindPickupRunes(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    const uint64_t pickup = LuaEconomy_CheckNameHash(L, 2);
    lua_newtable(L);
    int32_t next = 1;
    const int32_t count = Runes().RuneCount(wallet);
    for (int32_t i = 0; i < count; ++i) {
        const RuneView* rune = Runes().RuneAt(wallet, i);
        // The test for 0 keeps an empty name from matching runes whose own pickup is 0; such a
        // call returns an empty table.
        if (rune == nullptr || rune->pickup != pickup || pickup == 0) continue;
        lua_pushnumber(L, lua_Number(rune->id));
        // next counts matches, not runes, so the array has no holes: matches at positions 0 and 2
        // go to slots 1 and 2.
        lua_rawseti(L, -2, next++);
    }
    return 1;
}

int FindRuneInfoInSocket(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    const uint64_t pickup = LuaEconomy_CheckNameHash(L, 2);
    const int32_t socket = int32_t(luaL_checkinteger(L, 3));
    const int32_t count = Runes().RuneCount(wallet);
    for (int32_t i = 0; i < count; ++i) {
        const RuneView* rune = Runes().RuneAt(wallet, i);
        // The first rune that fits ends the search, even if its info cannot be pushed.
        if (rune != nullptr && pickup != 0 && rune->pickup == pickup && rune->socketIndex == socket)
            return Runes().PushRuneInfo(L, wallet, i) ? 1 : 0;
    }
    return 0;
}

// Registered as RuneHasFlag and RuneHasAllFlags; argument 3 is tested before the wallet.
int RuneHasAllFlags(lua_State* L) {
    // The type is taken once, before anything reads argument 3 as a string, and later decides
    // between a table of flags and a single flag name.
    const int type = lua_type(L, 3);
    if (type != LUA_TTABLE && type != LUA_TSTRING && type != LUA_TNUMBER)
        return luaL_error(L, "Argument %d is not a table or string!", 3);
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const uint32_t id = CheckRuneId(L, 2);
    ItemFlagMask mask;
    if (type == LUA_TTABLE) {
        LuaEconomy_AddFlagsFromTable(L, 3, &mask);
    } else if (const int32_t bit = LuaEconomy_CheckFlag(L, 3); bit >= 0) {
        mask.Set(bit);
    }
    const int32_t rune = RuneOfId(wallet, id);
    const RuneView* view = rune >= 0 ? Runes().RuneAt(wallet, rune) : nullptr;
    // A rune that is not in the wallet answers false whatever flags were asked for.
    lua_pushboolean(L, view != nullptr && view->flags.HasAll(mask));
    return 1;
}

int HasMemorySpaceForRune(lua_State* L) {
    lua_pushboolean(L, Runes().RunePoolHasSpace());
    return 1;
}

} // namespace

#define RUNE_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// The array size is fixed, so a missing row would still compile and leave a zeroed one at the end.
// In the joined wallet table that would look like the closing null row and come before the list
// rows. Rows whose Lua name differs from the function's are written out by hand, as the macro uses
// one name for both.
constinit const LuaClassFunctionEntry g_LuaEconomyRuneRows[kLuaEconomyRuneRowCount] = {
    RUNE_ROW(GenerateRune),
    RUNE_ROW(SocketRune),
    RUNE_ROW(MoveRune),
    RUNE_ROW(ExchangeRune),
    {StringHash64("NGP_ForceSetSellRecipe"), "NGP_ForceSetSellRecipe", &ForceSetSellRecipe},
    RUNE_ROW(FixupRuneUnderflow),
    RUNE_ROW(GetRuneInfo),
    RUNE_ROW(FindPickupRunes),
    RUNE_ROW(FindRuneInfoInSocket),
    {StringHash64("RuneHasFlag"), "RuneHasFlag", &RuneHasAllFlags},
    RUNE_ROW(RuneHasAllFlags),
    RUNE_ROW(HasMemorySpaceForRune),
};
#undef RUNE_ROW
