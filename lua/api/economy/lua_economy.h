// The "Wallets", "Resources", "Recipes" and "Loot" modules: argument resolvers shared by their
// functions, flag masks from flag tables, the change source of a wallet change, and the
// modules' registration. Names are compared by their case-insensitive hash; a number passed as
// a name is taken in its Lua string form. An unlisted name is an ordinary outcome: the function
// answers its not-found result. Game thread.
//
//   LuaEconomyClassInit();                          // once, before any VM exists
//   int32_t wallet = LuaEconomy_CheckWallet(L, 1);  // -1: not listed
#pragma once

#include "lua/api/economy/economy_services.h"

#include <cstdint>

struct lua_State;

constexpr int32_t kLuaEconomyTextSize = 256;
constexpr int32_t kLuaEconomyFlagOrderMax = 64;

/// The name hash of argument `index` (a string or a number in its string form; anything else
/// raises the standard argument error). 0 for the empty name.
uint64_t LuaEconomy_CheckNameHash(lua_State* L, int index);
int32_t LuaEconomy_CheckWallet(lua_State* L, int index);
int32_t LuaEconomy_CheckResource(lua_State* L, int index);
int32_t LuaEconomy_CheckRecipe(lua_State* L, int index);
int32_t LuaEconomy_CheckFlag(lua_State* L, int index);
/// The wallet of a name hash, -1 when not listed.
int32_t LuaEconomy_WalletOfHash(uint64_t hash);
/// Sets the bit of every value of the table that names a listed flag; others are skipped.
void LuaEconomy_AddFlagsFromTable(lua_State* L, int tableIndex, ItemFlagMask* mask);
/// Up to 64 single-flag masks in table iteration order; the count.
int32_t LuaEconomy_FlagOrderList(lua_State* L, int tableIndex, ItemFlagMask out[kLuaEconomyFlagOrderMax]);
/// "<short source>, function: <name or Unknown>, line:<n>" of the calling Lua function.
void LuaEconomy_CallerLocation(lua_State* L, char buffer[kLuaEconomyTextSize]);
/// Argument `index` when it is a string or a number (cut to 255 characters), else the caller's
/// location.
void LuaEconomy_SourceText(lua_State* L, int index, char buffer[kLuaEconomyTextSize]);
/// Argument `index` when it is a string or a number, else `fallback`.
const char* LuaEconomy_OptText(lua_State* L, int index, const char* fallback);
/// Raises "Argument %d is not a table!" (or without "!") unless argument `index` is a table.
void LuaEconomy_CheckTable(lua_State* L, int index, bool exclamation);

/// Fills the four modules' function tables (sorted by name hash) once.
void LuaEconomyClassInit();

// The modules' rows, for the registration and the tests. "Wallets" joins its three parts
// (changes, runes, lists and notifications) into one null-terminated table.
struct LuaClassFunctionEntry;
constexpr int32_t kLuaEconomyChangeRowCount = 14;
constexpr int32_t kLuaEconomyRuneRowCount = 12;
constexpr int32_t kLuaEconomyListRowCount = 20;
constexpr int32_t kLuaEconomyWalletRowCount =
    kLuaEconomyChangeRowCount + kLuaEconomyRuneRowCount + kLuaEconomyListRowCount;
extern const LuaClassFunctionEntry g_LuaEconomyChangeRows[kLuaEconomyChangeRowCount];
extern const LuaClassFunctionEntry g_LuaEconomyRuneRows[kLuaEconomyRuneRowCount];
extern const LuaClassFunctionEntry g_LuaEconomyListRows[kLuaEconomyListRowCount];
LuaClassFunctionEntry* LuaWallets_Rows();
LuaClassFunctionEntry* LuaResources_Rows();
LuaClassFunctionEntry* LuaRecipes_Rows();
LuaClassFunctionEntry* LuaLoot_Rows();

/// The relevance of a known recipe's "new" mark (a wallet index, a recipe index).
bool LuaEconomy_IsRecipeRelevant(int32_t wallet, int32_t recipe);

/// The wallets' debug-add flag (off at start).
bool LuaEconomy_DebugAddMode();
void LuaEconomy_Reset();
