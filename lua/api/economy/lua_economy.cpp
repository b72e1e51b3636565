/*
 * Turns Lua arguments into what the economy functions work with: name hashes, wallet and flag
 * indices, flag masks and source texts. A name goes from the Lua stack through NameText and
 * HashText to a 64-bit hash, which is then looked up in the services chosen by
 * EconomyServices_Set, or in an empty default set while none are installed. The services are
 * fetched again at every lookup, so they can be installed or swapped after LuaEconomyClassInit,
 * which touches only the class descriptors and their rows.
 */
#include "lua/api/economy/lua_economy.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"

#include <cstdio>
#include <cstring>

namespace {

EconomyServices g_emptyEconomy;
constinit EconomyServices* g_economy = nullptr;
constinit bool g_economyReady = false;
constinit LuaClassFunctionEntry g_walletRows[kLuaEconomyWalletRowCount + 1] = {};
constinit bool g_walletRowsJoined = false;

// Appends at most 255 characters of `piece`, keeping the buffer terminated.
void Append(char* buffer, const char* piece) {
    const size_t used = std::strlen(buffer);
    if (used >= size_t(kLuaEconomyTextSize - 1) || piece == nullptr) return;
    size_t n = strnlen(piece, kLuaEconomyTextSize - 1);
    // Cuts the piece to the room left. With 250 characters used and a piece of 10, n becomes 255 -
    // 250 = 5, and the terminator lands on index 255, the last byte.
    if (n > size_t(kLuaEconomyTextSize - 1) - used) n = size_t(kLuaEconomyTextSize - 1) - used;
    std::memcpy(buffer + used, piece, n);
    buffer[used + n] = '\0';
}

// A string, or a number converted to its string form in its own slot (arguments and table
// values only, never a key under lua_next).
const char* NameText(lua_State* L, int index, size_t* length) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) luaL_checklstring(L, index, length); // raises
    return lua_tolstring(L, index, length);
}

uint64_t HashText(const char* text, size_t length) {
    // An empty name gets hash 0 without being hashed, so callers can test for 0 to detect a
    // missing name.
    if (text == nullptr || length == 0) return 0;
    return StringHash64NoCaseN(text, int32_t(length < 0x7fffffff ? length : 0x7fffffff));
}

int32_t FlagOfHash(uint64_t hash) {
    const EconomyServices& economy = EconomyServices_Get();
    const int32_t count = economy.FlagCount();
    // The first match wins, and indices from 256 up are not searched even if the services list
    // more flags.
    for (int32_t i = 0; i < count && i < 256; ++i)
        if (economy.FlagHash(i) == hash) return i;
    return -1;
}

} // namespace

EconomyServices& EconomyServices_Get() {
    return g_economy != nullptr ? *g_economy : g_emptyEconomy;
}

void EconomyServices_Set(EconomyServices* services) {
    // Only the pointer is stored, so the object must outlive its use here. Passing null goes back
    // to the empty default services.
    g_economy = services;
}

bool EconomyServices_Installed() {
    return g_economy != nullptr;
}

uint64_t LuaEconomy_CheckNameHash(lua_State* L, int index) {
    size_t length = 0;
    const char* text = NameText(L, index, &length);
    return HashText(text, length);
}

int32_t LuaEconomy_WalletOfHash(uint64_t hash) {
    const EconomyServices& economy = EconomyServices_Get();
    const int32_t count = economy.WalletCount();
    for (int32_t i = 0; i < count; ++i)
        if (economy.WalletHash(i) == hash) return i;
    return -1;
}

int32_t LuaEconomy_CheckWallet(lua_State* L, int index) {
    return LuaEconomy_WalletOfHash(LuaEconomy_CheckNameHash(L, index));
}

int32_t LuaEconomy_CheckResource(lua_State* L, int index) {
    return EconomyServices_Get().FindResource(LuaEconomy_CheckNameHash(L, index));
}

int32_t LuaEconomy_CheckRecipe(lua_State* L, int index) {
    return EconomyServices_Get().FindRecipe(LuaEconomy_CheckNameHash(L, index));
}

int32_t LuaEconomy_CheckFlag(lua_State* L, int index) {
    return FlagOfHash(LuaEconomy_CheckNameHash(L, index));
}

void LuaEconomy_AddFlagsFromTable(lua_State* L, int tableIndex, ItemFlagMask* mask) {
    // A relative index such as -1 would point at the pushed key instead of the table once the loop
    // starts, so it is made absolute first.
    const int table = lua_absindex(L, tableIndex);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const int32_t bit = LuaEconomy_CheckFlag(L, -1);
        // Bits already in the mask stay set, so several tables can be gathered into one mask.
        if (bit >= 0) mask->Set(bit);
        // Drops the value but leaves the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
}

// Writes one mask per listed flag and closes the gaps left by unlisted names: a listed, an
// unlisted and another listed value give a count of 2 in out[0] and out[1]. A flag named twice
// gets two entries, and entries past the count are left untouched.
int32_t LuaEconomy_FlagOrderList(lua_State* L, int tableIndex, ItemFlagMask out[kLuaEconomyFlagOrderMax]) {
    const int table = lua_absindex(L, tableIndex);
    int32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const int32_t bit = LuaEconomy_CheckFlag(L, -1);
        lua_pop(L, 1);
        if (bit < 0) continue;
        out[count] = {};
        out[count].Set(bit);
        // lua_next removes the key itself only when the traversal runs to its end, so leaving at
        // 64 entries has to pop it to keep the stack balanced.
        if (++count == kLuaEconomyFlagOrderMax) {
            lua_pop(L, 1); // the key
            break;
        }
    }
    return count;
}

void LuaEconomy_CallerLocation(lua_State* L, char buffer[kLuaEconomyTextSize]) {
    buffer[0] = '\0';
    lua_Debug ar{};
    // Level 0 is the running C function, so level 1 is the function that called it. If there is no
    // such level, the text becomes "?, function: Unknown, line:-1".
    const bool found = lua_getstack(L, 1, &ar) != 0 && lua_getinfo(L, "nSl", &ar) != 0;
    char line[16];
    std::snprintf(line, sizeof line, "%d", found ? ar.currentline : -1);
    Append(buffer, found ? ar.short_src : "?");
    Append(buffer, ", function: ");
    Append(buffer, found && ar.name != nullptr ? ar.name : "Unknown");
    Append(buffer, ", line:");
    Append(buffer, line);
}

void LuaEconomy_SourceText(lua_State* L, int index, char buffer[kLuaEconomyTextSize]) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = NameText(L, index, &length);
        // A text of 300 characters is cut to 255, which leaves index 255 for the terminator.
        if (length > size_t(kLuaEconomyTextSize - 1)) length = kLuaEconomyTextSize - 1;
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return;
    }
    LuaEconomy_CallerLocation(L, buffer);
}

const char* LuaEconomy_OptText(lua_State* L, int index, const char* fallback) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return fallback;
    size_t length = 0;
    // The pointer refers to Lua's own string, so it may be used only while that value stays on the
    // stack.
    return NameText(L, index, &length);
}

void LuaEconomy_CheckTable(lua_State* L, int index, bool exclamation) {
    if (lua_type(L, index) == LUA_TTABLE) return;
    // luaL_error does not return, so a caller gets past this check only with a table.
    luaL_error(L, exclamation ? "Argument %d is not a table!" : "Argument %d is not a table", index);
}

// Joins the three row lists on the first call and returns the same array afterwards. Change rows
// fill 0 to 13, rune rows 14 to 25 and list rows 26 to 45; the null row goes to index 46, the
// extra slot of the array.
LuaClassFunctionEntry* LuaWallets_Rows() {
    if (!g_walletRowsJoined) {
        g_walletRowsJoined = true;
        int32_t n = 0;
        for (const LuaClassFunctionEntry& row : g_LuaEconomyChangeRows) g_walletRows[n++] = row;
        for (const LuaClassFunctionEntry& row : g_LuaEconomyRuneRows) g_walletRows[n++] = row;
        for (const LuaClassFunctionEntry& row : g_LuaEconomyListRows) g_walletRows[n++] = row;
        g_walletRows[n] = {0, nullptr, nullptr};
    }
    return g_walletRows;
}

void LuaEconomyClassInit() {
    // A repeated call does nothing, so the rows are attached to the descriptors once.
    if (g_economyReady) return;
    g_economyReady = true;
    LuaClass_AttachRows(&g_LuaClassWallets, kLuaRowsFunctions, LuaWallets_Rows());
    LuaClass_AttachRows(&g_LuaClassResources, kLuaRowsFunctions, LuaResources_Rows());
    LuaClass_AttachRows(&g_LuaClassRecipes, kLuaRowsFunctions, LuaRecipes_Rows());
    LuaClass_AttachRows(&g_LuaClassLoot, kLuaRowsFunctions, LuaLoot_Rows());
}
