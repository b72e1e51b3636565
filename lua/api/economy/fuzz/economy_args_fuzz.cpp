// Script arguments of the economy functions: the input picks a function and builds up to six
// arguments (strings, numbers, booleans, nil, nested tables of names) and calls it under
// lua_pcall, against a small catalogue or (top bit of the first byte) the game's economy started
// from laid-out tables. Errors are the functions' argument errors; nothing may crash, overread or
// leave the stack unbalanced.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "lua/api/economy/game_economy.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/fuzz/fuzzed_lua_value.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"
#include "testsupport/small_memory.h"
#include "ui/ui_notification.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char* const kNames[] = {"HERO", "Ore",  "Sell", "Craft",  "SwordUp",  "CondA", "",
                              "5",    "hero", "SHOP", "RR_Gem", "RR_Fixed", "SetA",  "Gem"};

uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

struct FuzzEconomy final : EconomyServices {
    RecipeEntry in{kRecipeEntryResource, "Ore", 2, true};
    RecipeEntry out{kRecipeEntryPickup, "Ore", 1, false};
    const RecipeEntry* ins[1] = {&in};
    const RecipeEntry* outs[1] = {&out};
    RecipeDef recipe{"SwordUp", 1, 2, 1, ins, 1, outs};
    ResourceDef ore{"Ore", 3, 4, "icon", -1, "PU"};
    int32_t amount = 0;
    bool owned = false;
    int32_t FlagCount() const override { return 2; }
    uint64_t FlagHash(int32_t b) const override { return H(b == 0 ? "Sell" : "Craft"); }
    int32_t FindResource(uint64_t h) const override { return h == H("Ore") || h == H("5") ? 0 : -1; }
    const ResourceDef* Resource(int32_t i) const override { return i == 0 ? &ore : nullptr; }
    int32_t ResourceCount() const override { return 1; }
    int32_t FindRecipe(uint64_t h) const override { return h == H("SwordUp") ? 0 : -1; }
    int32_t RecipeCount() const override { return 1; }
    const RecipeDef* Recipe(int32_t i) const override { return i == 0 ? &recipe : nullptr; }
    int32_t WalletCount() const override { return 2; }
    uint64_t WalletHash(int32_t i) const override { return H(i == 0 ? "HERO" : "SHOP"); }
    bool Owns(int32_t, int32_t) const override { return owned; }
    int32_t Amount(int32_t, int32_t) const override { return owned ? amount : -1; }
    bool ChangeResource(int32_t, int32_t, int32_t d, const WalletChangeSource& s, bool) override {
        if (s.source == nullptr || s.method == nullptr) std::abort();
        owned = true;
        amount = int32_t(std::max<int64_t>(0, int64_t(amount) + d));
        return true;
    }
    bool LootLoaded() const override { return true; }
    bool LootConditions_Roll(uint64_t h, int32_t, goSoldier*, const WalletChangeSource&) override {
        return h == H("CondA");
    }
};

FuzzEconomy g_economy;
lua_State* g_L = nullptr;

// The game's economy over tables that name what kNames does: a capped resource, a flagless one,
// recipes with every entry kind, a stock wallet, generated and fixed runes and loot.
void StartGameEconomy() {
    using economytest::EconomyFixture;
    auto* f = new EconomyFixture();
    f->Flag("Sell");
    f->Flag("Craft");
    f->Resource("Ore", 10, {"Craft"});
    f->Resource("5");
    f->Resource("Gem", -1, {"Sell"});
    f->Recipe("SwordUp",
              {f->Item(kRecipeItemResource, "Ore", 2), f->Item(kRecipeItemPickup, "PU", 1, false),
               f->Item(kRecipeItemResource, "Gem", 1)},
              {f->Item(kRecipeItemResource, "5", 1), f->Item(kRecipeItemRecipe, "GemSale", 0),
               f->Item(kRecipeItemRuneCreator, "RR_Gem", 0)},
              {"Craft"});
    f->Recipe("GemSale", {f->Item(kRecipeItemRuneSelf, "RR_Gem", 0)},
              {f->Item(kRecipeItemResource, "Gem", 3)}, {"Sell"});
    f->Wallet("HERO");
    f->Wallet("SHOP", false, true);
    f->RuneRoll("RR_Gem", "Sell", {{f->FlagsEntry(1, {"Craft"})}, {f->ImprovementEntry(1, "Ore", 1, 3)}}, {},
                -1, "GemSale");
    f->RuneRoll("RR_Fixed", "Sell", {{f->FlagsEntry(1, {"Sell"})}}, {}, 0);
    f->runeCapacity = 6;
    auto* award = f->Award<dc::tCollectibleAward>("AwardGem", 1, "Gem");
    award->CollectibleType = 0;
    award->Amount = f->Range(1, 3);
    f->Roll(f->Condition("CondA", 0), 1, {StringHash64NoCase("AwardGem")});
    f->ConditionSet("SetA", {"CondA", "Ore", "CondA"});
    if (!f->Install()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_L == nullptr) {
        ScopedHeap heap(testsupport::FuzzHeapZone("economy args fuzz"));
        if (!FrameRegion_Init(4u << 20)) std::abort(); // the lists' scratch
        LuaCodeSideClasses_Register();
        LuaEconomyClassInit();
        if (!UINotification_Create()) std::abort();
        StartGameEconomy();
        g_L = luaL_newstate();
    }
    if (size < 1) return 0;
    const bool game = (data[0] & 0x80) != 0;
    if (game)
        GameEconomy_Install();
    else
        EconomyServices_Set(&g_economy);
    const LuaClassFunctionEntry* tables[] = {LuaWallets_Rows(), LuaResources_Rows(), LuaRecipes_Rows(),
                                             LuaLoot_Rows()};
    const LuaClassFunctionEntry* rows = tables[data[0] % 4];
    int32_t count = 0;
    while (rows[count].function != nullptr) ++count;
    const LuaClassFunctionEntry& row = rows[((data[0] & 0x7f) / 4) % count];
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    lua_settop(g_L, 0);
    lua_pushcfunction(g_L, row.function);
    const int args = p < end ? *p++ % 7 : 0;
    for (int i = 0; i < args; ++i) luafuzz::PushValue(g_L, p, end, kNames, 1e9);
    lua_pcall(g_L, args, LUA_MULTRET, 0);
    lua_settop(g_L, 0);
    // What the call left (tables, error texts) goes now, so the input's allocations balance.
    lua_gc(g_L, LUA_GCCOLLECT, 0);
    g_economy.owned = false;
    g_economy.amount = 0;
    if (game) {
        // Every input starts from empty wallets (their runes back in the pools).
        ResourceWallet::ResetAll();
        GameEconomy_Remove();
        UINotification_ClearAll();
    }
    return 0;
}
