// "Wallets": amounts of resources, known recipes, crafting and buying.
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/lua_api.h"

namespace {

EconomyServices& Wallet() {
    return EconomyServices_Get();
}

// Returns the result count as well, so a binding can leave with a single return statement.
int PushFalse(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

// Clamps instead of casting, because a cast could turn a huge number into a plausible one:
// 5000000000 becomes 2147483647 here, where keeping the low 32 bits would give 705032704.
int32_t CheckInt(lua_State* L, int index) {
    const lua_Integer value = luaL_checkinteger(L, index);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

int GetResourceValue(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t resource = LuaEconomy_CheckResource(L, 2);
    // Stays -1 when the wallet or resource does not resolve or the resource is not owned, which
    // lets a script tell that apart from an owned amount of 0.
    int32_t value = -1;
    if (wallet >= 0 && resource >= 0 && Wallet().Owns(wallet, resource))
        value = Wallet().Amount(wallet, resource);
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

int HasResource(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t resource = LuaEconomy_CheckResource(L, 2);
    // An owned resource with amount 0 counts as had. The index tests come first so that the
    // services are not asked about a negative index.
    lua_pushboolean(L, wallet >= 0 && resource >= 0 && Wallet().Owns(wallet, resource) &&
                           Wallet().Amount(wallet, resource) >= 0);
    return 1;
}

int HasRecipe(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    lua_pushboolean(L, wallet >= 0 && recipe >= 0 && Wallet().KnowsRecipe(wallet, recipe));
    return 1;
}

int CanFulfill(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    lua_pushboolean(L, wallet >= 0 && recipe >= 0 && Wallet().CanFulfill(wallet, recipe));
    return 1;
}

int CanPurchase(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    const RecipeDef* def = recipe >= 0 ? Wallet().Recipe(recipe) : nullptr;
    // Looks at the inputs alone. Whether the wallet knows the recipe or has room for its outputs
    // plays no part in the answer.
    lua_pushboolean(L, wallet >= 0 && def != nullptr &&
                           Wallet().HoldsEntries(wallet, def->inputs, def->inputCount));
    return 1;
}

// An output index outside the list, or an output naming an unlisted item, is not maxed out.
int IsRecipeOutputResourceMaxedOut(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    // The index counts from 0, so a recipe with two outputs takes 0 and 1. Clamping in CheckInt
    // keeps an oversized number from wrapping round to a valid index.
    const int32_t output = CheckInt(L, 3);
    const RecipeDef* def = recipe >= 0 ? Wallet().Recipe(recipe) : nullptr;
    if (wallet < 0 || def == nullptr || output < 0 || output >= def->outputCount ||
        def->outputs[output] == nullptr)
        return PushFalse(L);
    const RecipeEntry& entry = *def->outputs[output];
    // An output without a name gets key 0 instead of being hashed.
    const uint64_t hash = entry.name != nullptr && entry.name[0] != '\0' ? StringHash64NoCase(entry.name) : 0;
    bool maxed = false;
    switch (entry.kind) {
    // A recipe has no amount, so knowing it already is its maximum.
    case kRecipeEntryRecipe: {
        const int32_t named = Wallet().FindRecipe(hash);
        maxed = named >= 0 && Wallet().KnowsRecipe(wallet, named);
        break;
    }
    case kRecipeEntryResource:
    case kRecipeEntryPickup: {
        const int32_t resource = Wallet().FindResource(hash);
        const ResourceDef* res = resource >= 0 ? Wallet().Resource(resource) : nullptr;
        // Reaching the maximum is enough, and so is lying above it. A resource that is not owned
        // is not maxed out.
        maxed = res != nullptr && Wallet().Owns(wallet, resource) &&
                Wallet().Amount(wallet, resource) >= ResourceDef_MaxAmount(*res);
        break;
    }
    // Other kinds of output have no limit to reach and report false.
    default:
        break;
    }
    lua_pushboolean(L, maxed);
    return 1;
}

int AddResource(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t resource = LuaEconomy_CheckResource(L, 2);
    // Comes before the amount is read, so with an unresolved wallet or resource the script gets
    // false even if the amount is negative or no number.
    if (wallet < 0 || resource < 0) return PushFalse(L);
    const int32_t amount = CheckInt(L, 3);
    // Zero passes. luaL_error does not return, and the return statement only makes the exit plain
    // to the reader and the compiler.
    if (amount < 0) return luaL_error(L, "Value %d needs to be positive when adding resource", int(amount));
    char source[kLuaEconomyTextSize];
    // Must fill the buffer before change is built from it.
    LuaEconomy_SourceText(L, 4, source);
    const WalletChangeSource change{kWalletChangeAcquired, source,
                                    LuaEconomy_OptText(L, 5, "Lua:AddResource"), nullptr};
    // Only a real boolean true makes the change quiet. A number or string there is ignored,
    // although Lua itself would treat it as true.
    const bool quiet = lua_type(L, 6) == LUA_TBOOLEAN && lua_toboolean(L, 6) != 0;
    lua_pushboolean(L, Wallet().ChangeResource(wallet, resource, amount, change, quiet));
    return 1;
}

int RemoveResource(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t resource = LuaEconomy_CheckResource(L, 2);
    if (wallet < 0 || resource < 0) return PushFalse(L);
    const int32_t amount = CheckInt(L, 3);
    // The message shows the value without its sign, so -5 is reported as 5. INT32_MIN has no
    // positive counterpart in 32 bits, and negating it would overflow, hence the separate case.
    if (amount < 0)
        return luaL_error(L, "Value %d needs to be positive when removing resource",
                          amount == INT32_MIN ? INT32_MAX : int(-amount));
    char source[kLuaEconomyTextSize];
    LuaEconomy_SourceText(L, 4, source);
    const WalletChangeSource change{kWalletChangeRemoved, source,
                                    LuaEconomy_OptText(L, 5, "Lua:RemoveResource"), nullptr};
    // Scripts pass a positive count and the sign is turned here. The check above leaves 0 to
    // INT32_MAX, which can be negated without overflow. Removals are always quiet.
    lua_pushboolean(L, Wallet().ChangeResource(wallet, resource, -amount, change, true));
    return 1;
}

int ResetResource(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t resource = LuaEconomy_CheckResource(L, 2);
    if (wallet < 0 || resource < 0) return PushFalse(L);
    char source[kLuaEconomyTextSize];
    LuaEconomy_SourceText(L, 4, source);
    const WalletChangeSource change{kWalletChangeReset, source, LuaEconomy_OptText(L, 5, "Lua:ResetResource"),
                                    nullptr};
    // A resource the wallet does not own gives false without a reset being tried.
    lua_pushboolean(L, Wallet().Owns(wallet, resource) && Wallet().ResetResource(wallet, resource, change));
    return 1;
}

int AddRecipe(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    if (wallet < 0 || recipe < 0) return PushFalse(L);
    Wallet().AddRecipe(wallet, recipe);
    // True says that wallet and recipe were resolved, not that the wallet changed. RemoveRecipe
    // answers the same way.
    lua_pushboolean(L, 1);
    return 1;
}

int RemoveRecipe(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    if (wallet < 0 || recipe < 0) return PushFalse(L);
    Wallet().RemoveRecipe(wallet, recipe);
    lua_pushboolean(L, 1);
    return 1;
}

// Returns nothing to the script, whether or not recipes were added.
int GrantAllRecipesWithFlags(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    LuaEconomy_CheckTable(L, 2, true);
    ItemFlagMask mask;
    LuaEconomy_AddFlagsFromTable(L, 2, &mask);
    EconomyServices& economy = Wallet();
    const int32_t count = economy.RecipeCount();
    for (int32_t i = 0; i < count; ++i) {
        // A recipe must carry all the given flags, so a longer table grants fewer recipes.
        if (!economy.RecipeFlags(i).HasAll(mask)) continue;
        const RecipeDef* def = economy.Recipe(i);
        const int32_t named = def != nullptr && def->name != nullptr && def->name[0] != '\0'
                                  ? economy.FindRecipe(StringHash64NoCase(def->name))
                                  : -1;
        // The test uses the recipe that the name resolves to rather than i itself. A recipe
        // without a name resolves to -1, skips the test and is added.
        if (named >= 0 && economy.KnowsRecipe(wallet, named)) continue;
        economy.AddRecipe(wallet, i);
    }
    return 0;
}

// False comes back for an unresolved wallet or recipe and for a recipe the wallet does not know.
// True is pushed once both entry lists have been applied.
int Craft(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 2);
    const RecipeDef* def = recipe >= 0 ? Wallet().Recipe(recipe) : nullptr;
    if (wallet < 0 || def == nullptr) return PushFalse(L);
    char source[kLuaEconomyTextSize];
    LuaEconomy_SourceText(L, 3, source);
    // The last field takes the recipe argument as the script passed it.
    const WalletChangeSource change{kWalletChangeAcquired, source, "Lua:Craft", lua_tostring(L, 2)};
    if (!Wallet().KnowsRecipe(wallet, recipe)) return PushFalse(L);
    // Inputs are not tested as held: crafting pays what there is.
    Wallet().ApplyEntries(wallet, def->inputs, def->inputCount, true, change);
    // Outputs go second, so an item that appears on both sides is paid before it is gained. The
    // flag false marks this list as the gains, where the inputs pass true.
    Wallet().ApplyEntries(wallet, def->outputs, def->outputCount, false, change);
    lua_pushboolean(L, 1);
    return 1;
}

// Neither the cost nor knowledge of the recipe is tested here, and the script gets the service's
// own answer.
int Purchase(lua_State* L) {
    const int32_t buyer = LuaEconomy_CheckWallet(L, 1);
    const int32_t seller = LuaEconomy_CheckWallet(L, 2);
    const int32_t recipe = LuaEconomy_CheckRecipe(L, 3);
    if (buyer < 0 || seller < 0 || recipe < 0) return PushFalse(L);
    char source[kLuaEconomyTextSize];
    LuaEconomy_SourceText(L, 4, source);
    const WalletChangeSource change{kWalletChangeAcquired, source, "Lua:Purchase", lua_tostring(L, 3)};
    // The service takes buyer, recipe, seller, while scripts pass buyer, seller, recipe. All three
    // are int32_t, so the compiler would not notice a swap.
    lua_pushboolean(L, Wallet().Purchase(buyer, recipe, seller, change));
    return 1;
}

} // namespace

// One token supplies the hash, the text and the function, so it fits only where the script name
// equals the C++ name. The two NGP_ rows are written out because theirs differ.
#define WALLET_ROW(name)                                                                                     \
    { StringHash64(#name), #name, &name }
// Rows and kLuaEconomyChangeRowCount have to change together, since missing rows would be left as
// zeroed entries.
constinit const LuaClassFunctionEntry g_LuaEconomyChangeRows[kLuaEconomyChangeRowCount] = {
    WALLET_ROW(AddResource),
    WALLET_ROW(RemoveResource),
    {StringHash64("NGP_ResetResource"), "NGP_ResetResource", &ResetResource},
    WALLET_ROW(GetResourceValue),
    WALLET_ROW(HasResource),
    WALLET_ROW(HasRecipe),
    WALLET_ROW(AddRecipe),
    WALLET_ROW(RemoveRecipe),
    {StringHash64("NGP_GrantAllRecipesWithFlags"), "NGP_GrantAllRecipesWithFlags", &GrantAllRecipesWithFlags},
    WALLET_ROW(Craft),
    WALLET_ROW(Purchase),
    WALLET_ROW(CanFulfill),
    WALLET_ROW(CanPurchase),
    WALLET_ROW(IsRecipeOutputResourceMaxedOut),
};
#undef WALLET_ROW
