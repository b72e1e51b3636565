// A small economy for the bindings' tests: six flags, four resources (one flagless, one named
// "5"), three recipes, the wallets "HERO" and "SHOP", pickups, a rune definition and loot data
// whose conditions draw from a fixed RANMAR seed. Wallet rules follow the wallets' own: a change
// acquires first, clamps to 0..maximum and refuses going below zero on an unowned resource.
#pragma once

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/api/economy/script_features.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace econtest {

// The double compares names only through this hash, which is what makes its lookups ignore case.
inline uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

// The values serve both as bit numbers in an ItemFlagMask and as indices into kFlags, so the two
// lists must keep the same order.
enum : int32_t { kSell, kUpgrade, kCraft, kDummy, kResurrectionStone, kBuy };
constexpr const char* kFlags[] = {"Sell", "Upgrade", "Craft", "Dummy", "ResurrectionStone", "Buy"};

inline ItemFlagMask Mask(std::initializer_list<int32_t> bits) {
    ItemFlagMask m;
    for (int32_t b : bits) m.Set(b);
    return m;
}

// One entry for each ChangeResource or ResetResource call, refused ones included. The texts are
// copied into strings so that a test can read them after the script has finished.
struct Change {
    int32_t wallet;
    std::string resource;
    int32_t delta;
    int32_t kind;
    std::string source;
    std::string method;
    std::string item;
    bool quiet;
};

// One entry for each condition rolled or award granted. An award has no outcome and no wallet
// index, so both are -1 there.
struct Roll {
    uint64_t key;
    int32_t wallet;
    std::string method;
    std::string source;
    int32_t outcome;
};

// Stands in for the economy services with plain arrays addressed by index. Wallet 0 is HERO and
// wallet 1 is SHOP; resources and recipes are numbered by their position in the tables, and a
// failed lookup gives -1. The fields are public because tests set up state and read results
// through them directly.
class EconomyDouble : public EconomyServices {
public:
    static constexpr int32_t kWallets = 2;
    static constexpr int32_t kResources = 4;

    // In order: name, name text id, description text id, icon, maximum and pickup name. A maximum
    // of -1 means no limit, and a null pickup name makes GetPickupName answer false,nil.
    ResourceDef resources[kResources] = {
        {"Hacksilver", 100, 101, "icon_hacksilver", -1, nullptr},
        {"Ore", 110, 111, "icon_ore", 10, "PU_OreNotify"},
        {"5", 120, 121, "icon_five", 7, nullptr},
        {"Shard", 130, 131, "icon_shard", 99, nullptr},
    };
    // Runs parallel to resources; the empty third mask belongs to "5".
    ItemFlagMask resourceFlags[kResources] = {Mask({kCraft}), Mask({kUpgrade, kCraft}), {}, Mask({kSell})};

    // An entry is kind, name, amount and whether paying takes it. The pointer arrays below hold
    // the addresses of these members, so they are valid only as long as this object is.
    RecipeEntry oreIn{kRecipeEntryResource, "Ore", 3, true};
    // Must be held but is not taken, because its last value is false.
    RecipeEntry silverKept{kRecipeEntryResource, "Hacksilver", 5, false};
    RecipeEntry shardOut{kRecipeEntryResource, "Shard", 1, true};
    // FindPickup knows only PU_OreNotify, so this entry tests how an unlisted pickup is left out.
    RecipeEntry unlistedPickup{kRecipeEntryPickup, "PU_Nowhere", 1, true};
    RecipeEntry runeOut{kRecipeEntryRune, "RuneOfSparks", 0, true};
    RecipeEntry ghostOut{kRecipeEntryResource, "Ghost", 1, true};
    RecipeEntry recipeOut{kRecipeEntryRecipe, "SwordUp", 0, false};
    const RecipeEntry* swordIn[2] = {&oreIn, &silverKept};
    const RecipeEntry* swordOut[3] = {&shardOut, &unlistedPickup, &runeOut};
    const RecipeEntry* ghostOuts[2] = {&ghostOut, &recipeOut};
    const RecipeEntry* buyIn[1] = {&silverKept};
    const RecipeEntry* buyOut[1] = {&shardOut};
    // Stands for the very rune being sold; ApplyRuneEntries finds it by the id it is given, not by
    // this name.
    RecipeEntry runeSelf{kRecipeEntryRuneSelf, "RuneOfSparks", 0, true};
    RecipeEntry silverPaid{kRecipeEntryResource, "Hacksilver", 10, true};
    const RecipeEntry* sellIn[1] = {&runeSelf};
    // Asks for Ore beside the rune, unlike the plain sale in sellIn.
    const RecipeEntry* badSellIn[2] = {&runeSelf, &oreIn};
    const RecipeEntry* sellOut[1] = {&silverPaid};
    static constexpr int32_t kRecipes = 5;
    // Each count must equal the length of the array that follows it, since the loops over entries
    // rely on it alone.
    RecipeDef recipes[kRecipes] = {
        {"SwordUp", 200, 201, 2, swordIn, 3, swordOut},  {"GhostRecipe", 210, 211, 0, nullptr, 2, ghostOuts},
        {"BuyShard", 220, 221, 1, buyIn, 1, buyOut},     {"SellRune", 230, 231, 1, sellIn, 1, sellOut},
        {"BadSell", 240, 241, 2, badSellIn, 1, sellOut},
    };
    ItemFlagMask recipeFlags[kRecipes] = {Mask({kUpgrade, kCraft}), Mask({kCraft}), Mask({kSell, kBuy}),
                                          Mask({kSell}), Mask({kSell})};

    bool owned[kWallets][kResources] = {};
    // An amount of -1 goes with not owned. A test that sets owned by hand should set the amount
    // too, as ChangeResource does when it acquires.
    int32_t amount[kWallets][kResources] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    bool known[kWallets][kRecipes] = {};
    // Can be lowered to 0 to act as an economy without wallets; the arrays keep their size.
    int32_t walletCount = kWallets;
    std::vector<Change> changes;
    std::vector<std::pair<int32_t, int32_t>> recipeNotices; // (wallet, recipe) posted
    bool debugAdd = false;

    uint64_t lootSet[2] = {H("CondA"), H("CondB")};
    bool lootLoaded = true;
    // Counts the calls to LootLoaded, so a test can tell whether loot data was asked for at all.
    int32_t lootLookups = 0;
    std::vector<Roll> rolls;
    std::vector<std::pair<uint64_t, uint64_t>> awards;
    RanmarState ranmar{};

    // The fixed seed makes each new double produce the same sequence of rolls.
    EconomyDouble() { Ranmar_Init(&ranmar, 1802, 9373); }

    // Runes: per wallet, in list order.
    struct Rune {
        RuneView view;
        uint64_t def;
        bool fixed;
    };
    std::vector<Rune> runes[kWallets];
    // Starts above 7, the id of the fixed rune, so a generated id cannot equal it.
    uint32_t nextRuneId = 100;
    bool poolHasSpace = true;
    bool equipmentPresent = true;
    // Socketing, activation and destruction in call order, as texts such as "unsocket 100", so
    // that tests can check the sequence.
    std::vector<std::string> runeCalls;
    int32_t stamp[kWallets][kResources] = {};
    RuneImprovement sparkImprovements[1] = {{H("Strength"), 7.0f}};
    bool stageMatches[kRecipes] = {};

    int32_t ResourceCount() const override { return kResources; }
    int32_t AcquisitionStamp(int32_t w, int32_t r) const override { return stamp[w][r]; }
    bool RecipeMatchesPickupStage(int32_t r) const override { return stageMatches[r]; }
    int32_t FindAttribute(uint64_t hash) const override {
        return hash == H("Strength") ? 3 : hash == H("Luck") ? 4 : -1;
    }
    // Ore's pickup carries Strength 2 at its stage and 5 one stage on.
    bool PickupAttributeAt(uint64_t pickup, int32_t attribute, int32_t offset, float* value) const override {
        // Shard's pickup starts at 1, so one stage on it gives 1 + 3 = 4. On false the value is
        // left untouched.
        if (attribute != 3 || (pickup != H("Ore") && pickup != H("Shard"))) return false;
        *value = (pickup == H("Ore") ? 2.0f : 1.0f) + 3.0f * float(offset);
        return true;
    }
    int32_t RuneCount(int32_t w) const override { return int32_t(runes[w].size()); }
    // The pointer leads into the wallet's vector, so generating, moving or selling a rune can
    // invalidate it.
    const RuneView* RuneAt(int32_t w, int32_t i) const override {
        return i >= 0 && i < RuneCount(w) ? &runes[w][size_t(i)].view : nullptr;
    }
    // "RuneOfSparks" generates runes; "TheFixedRune" is one instance with id 7.
    bool GenerateRune(int32_t w, uint64_t def, uint32_t* id) override {
        Rune rune{};
        if (def == H("TheFixedRune")) {
            // A wallet that already holds the fixed rune is refused a second one. Only this
            // wallet's list is searched.
            for (const Rune& r : runes[w])
                if (r.view.id == 7) return false;
            rune.view.id = 7;
            rune.fixed = true;
        } else if (def == H("RuneOfSparks")) {
            rune.view.id = nextRuneId++;
        } else {
            // An unknown definition adds no rune and leaves the id unwritten.
            return false;
        }
        rune.def = def;
        rune.view.socketType = H("Armor");
        rune.view.flags = Mask({kCraft});
        rune.view.hero = true;
        runes[w].push_back(rune);
        *id = rune.view.id;
        return true;
    }
    void UnsocketRune(int32_t w, int32_t i) override {
        runeCalls.push_back("unsocket " + std::to_string(runes[w][size_t(i)].view.id));
        // A pickup of 0 together with a socket index of -1 marks the rune as out of its socket.
        runes[w][size_t(i)].view.pickup = 0;
        runes[w][size_t(i)].view.socketIndex = -1;
    }
    bool SocketRune(int32_t w, int32_t i, uint64_t pickup, uint64_t type, int32_t index) override {
        RuneView& v = runes[w][size_t(i)].view;
        // Logged before the checks, so a refused attempt shows up in runeCalls too.
        runeCalls.push_back("socket " + std::to_string(v.id));
        // Succeeds only with equipment present, the rune's own socket type and the one pickup that
        // FindPickup knows.
        if (!equipmentPresent || type != v.socketType || pickup != H("PU_OreNotify")) return false;
        v.pickup = pickup;
        v.socketIndex = index;
        v.active = true;
        return true;
    }
    void MoveRune(int32_t to, int32_t from, int32_t i) override {
        // The copy is made before the erase, which would otherwise destroy the rune first. Later
        // runes in the source wallet move down by one index.
        runes[to].push_back(runes[from][size_t(i)]);
        runes[from].erase(runes[from].begin() + i);
    }
    void SetSellRecipe(int32_t w, int32_t i, uint64_t recipe) override {
        runes[w][size_t(i)].view.sellRecipe = recipe;
    }
    void DeactivateRune(int32_t w, int32_t i) override {
        // Only the call is logged; the view's active flag stays as it was.
        runeCalls.push_back("off " + std::to_string(runes[w][size_t(i)].view.id));
    }
    void ActivateRune(int32_t w, int32_t i) override {
        runeCalls.push_back("on " + std::to_string(runes[w][size_t(i)].view.id));
    }
    // Handles the rune-self entry here and hands the others to ApplyEntries one at a time, so
    // their order is kept. When granting, a rune-self entry is passed on as well and has no
    // effect, since ApplyEntries acts on resources only.
    void ApplyRuneEntries(int32_t w, const RecipeEntry* const* e, int32_t n, bool pay, uint32_t id,
                          const WalletChangeSource& s) override {
        for (int32_t i = 0; i < n; ++i) {
            if (pay && e[i]->kind == kRecipeEntryRuneSelf) {
                for (size_t k = 0; k < runes[w].size(); ++k)
                    if (runes[w][k].view.id == id) {
                        runes[w].erase(runes[w].begin() + long(k));
                        // Ids identify one rune, and the erase has shifted the list, so the search
                        // stops here.
                        break;
                    }
                continue;
            }
            ApplyEntries(w, &e[i], 1, pay, s);
        }
    }
    void DestroyRune(uint32_t id) override { runeCalls.push_back("destroy " + std::to_string(id)); }
    // SHOP is the only wallet with stock.
    bool WalletHasStock(int32_t w) const override { return w == 1; }
    // Leaves one new table on the Lua stack, holding just the two fields set here.
    bool PushRuneInfo(lua_State* L, int32_t w, int32_t i) const override {
        lua_createtable(L, 0, 2);
        lua_pushnumber(L, lua_Number(runes[w][size_t(i)].view.id));
        lua_setfield(L, -2, "Id");
        lua_pushnumber(L, lua_Number(runes[w][size_t(i)].view.socketIndex));
        lua_setfield(L, -2, "SocketIndex");
        return true;
    }
    bool RunePoolHasSpace() const override { return poolHasSpace; }

    int32_t FlagCount() const override { return int32_t(std::size(kFlags)); }
    uint64_t FlagHash(int32_t bit) const override { return H(kFlags[bit]); }
    int32_t FindResource(uint64_t hash) const override {
        // The index returned is the one used for the flags, the amounts and the acquisition
        // stamps, so the order of the table matters.
        for (int32_t i = 0; i < kResources; ++i)
            if (H(resources[i].name) == hash) return i;
        return -1;
    }
    // An index outside the table, including the -1 of a failed lookup, gives null.
    const ResourceDef* Resource(int32_t i) const override {
        return i >= 0 && i < kResources ? &resources[i] : nullptr;
    }
    int32_t FindRecipe(uint64_t hash) const override {
        for (int32_t i = 0; i < kRecipes; ++i)
            if (H(recipes[i].name) == hash) return i;
        return -1;
    }
    int32_t RecipeCount() const override { return kRecipes; }
    const RecipeDef* Recipe(int32_t i) const override {
        return i >= 0 && i < kRecipes ? &recipes[i] : nullptr;
    }
    ItemFlagMask RecipeFlags(int32_t i) const override { return recipeFlags[i]; }
    bool FindPickup(uint64_t hash, PickupTexts* texts) const override {
        if (hash != H("PU_OreNotify")) return false;
        *texts = {300, 301, -1};
        return true;
    }
    bool FindRuneDef(uint64_t hash, PickupTexts* texts) const override {
        if (hash != H("RuneOfSparks")) return false;
        *texts = {400, 401, -1};
        return true;
    }
    int32_t WalletCount() const override { return walletCount; }
    uint64_t WalletHash(int32_t i) const override { return i == 0 ? H("HERO") : H("SHOP"); }
    // The wallet and resource indices go unchecked here and in Amount, so a caller must have
    // resolved both names first.
    bool Owns(int32_t w, int32_t r) const override { return owned[w][r]; }
    int32_t Amount(int32_t w, int32_t r) const override { return amount[w][r]; }
    ItemFlagMask ResourceFlags(int32_t, int32_t r) const override { return resourceFlags[r]; }
    // Ore has a maximum of 10: adding 25 to an unowned Ore acquires it at 0 and ends at 10, and
    // taking 30 from 7 ends at 0. Both calls return true, for clamping is no failure.
    bool ChangeResource(int32_t w, int32_t r, int32_t delta, const WalletChangeSource& s,
                        bool quiet) override {
        // Recorded before the ownership check, so changes also lists calls that are then refused.
        changes.push_back(
            {w, resources[r].name, delta, s.kind, s.source, s.method, s.item ? s.item : "", quiet});
        if (!owned[w][r] && delta < 0) return false;
        // A delta of 0 passes this point too, which makes the resource owned with an amount of 0.
        if (!owned[w][r]) {
            owned[w][r] = true;
            amount[w][r] = 0;
        }
        // Summed in 64 bits because Hacksilver's limit is the largest int32, and adding to an
        // amount near it would overflow.
        const int64_t next = int64_t(amount[w][r]) + delta;
        const int32_t max = ResourceDef_MaxAmount(resources[r]);
        amount[w][r] = int32_t(next < 0 ? 0 : next > max ? max : next);
        return true;
    }
    bool ResetResource(int32_t w, int32_t r, const WalletChangeSource& s) override {
        // A delta of -2 marks a reset in the record, also when the resource was not owned and the
        // call fails.
        changes.push_back({w, resources[r].name, -2, s.kind, s.source, s.method, "", true});
        if (!owned[w][r]) return false;
        owned[w][r] = false;
        amount[w][r] = -1;
        return true;
    }
    bool KnowsRecipe(int32_t w, int32_t r) const override { return known[w][r]; }
    void AddRecipe(int32_t w, int32_t r) override {
        known[w][r] = true;
        // Posted on every call, even if the wallet already knows the recipe.
        recipeNotices.emplace_back(w, r);
    }
    void RemoveRecipe(int32_t w, int32_t r) override { known[w][r] = false; }
    // Pays or grants the resource entries and skips the other kinds. Paying passes over kept
    // entries and resources the wallet does not own, and takes what there is when the amount falls
    // short, so callers that need full payment test HoldsEntries first.
    void ApplyEntries(int32_t w, const RecipeEntry* const* e, int32_t n, bool pay,
                      const WalletChangeSource& s) override {
        for (int32_t i = 0; i < n; ++i) {
            if (e[i]->kind != kRecipeEntryResource || (pay && !e[i]->consume)) continue;
            const int32_t r = FindResource(H(e[i]->name));
            if (r < 0) continue;
            // Copied because the caller's source is const and the kind has to say spent or
            // acquired for each direction.
            WalletChangeSource c = s;
            c.kind = pay ? kWalletChangeSpent : kWalletChangeAcquired;
            if (pay && !owned[w][r]) continue;
            ChangeResource(w, r, pay ? -e[i]->amount : e[i]->amount, c, true);
        }
    }
    // Resource entries must be listed, owned and held in full, kept ones included: SwordUp needs 5
    // Hacksilver although none is taken. Other kinds pass, and each entry is compared with the
    // amount by itself.
    bool HoldsEntries(int32_t w, const RecipeEntry* const* e, int32_t n) const override {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t r = FindResource(H(e[i]->name));
            // The test for r < 0 comes first so that an unlisted name never indexes the arrays.
            if (e[i]->kind == kRecipeEntryResource && (r < 0 || !owned[w][r] || amount[w][r] < e[i]->amount))
                return false;
        }
        return true;
    }
    // Looks from the seller's side: the wallet must know the recipe and hold its outputs.
    bool CanFulfill(int32_t w, int32_t r) const override {
        return known[w][r] && HoldsEntries(w, recipes[r].outputs, recipes[r].outputCount);
    }
    // The seller gives up the outputs, the buyer pays the inputs and then receives the outputs;
    // the seller is not credited with the payment. For BuyShard, SHOP loses one Shard and HERO
    // gains one, while HERO's Hacksilver is a kept input and stays. Whether the buyer can pay is
    // not tested here.
    bool Purchase(int32_t buyer, int32_t r, int32_t seller, const WalletChangeSource& s) override {
        if (!CanFulfill(seller, r)) return false;
        ApplyEntries(seller, recipes[r].outputs, recipes[r].outputCount, true, s);
        ApplyEntries(buyer, recipes[r].inputs, recipes[r].inputCount, true, s);
        ApplyEntries(buyer, recipes[r].outputs, recipes[r].outputCount, false, s);
        return true;
    }
    void SetDebugAdd(bool on) override { debugAdd = on; }

    bool LootLoaded() const override {
        ++const_cast<EconomyDouble*>(this)->lootLookups;
        return lootLoaded;
    }
    bool LootConditionSet(uint64_t hash, const uint64_t** keys, int32_t* count) const override {
        if (hash != H("SetOne")) return false;
        *keys = lootSet;
        *count = 2;
        return true;
    }
    // Two outcomes weighted 3:1; outcome 0 grants 2 Hacksilver.
    bool LootConditions_Roll(uint64_t key, int32_t wallet, goSoldier*, const WalletChangeSource& s) override {
        // Unknown keys return before the draw, so they do not advance the random sequence.
        if (key != H("CondA") && key != H("CondB")) return false;
        const float u = Ranmar::Next(&ranmar);
        // Outcome 0 falls below u = 0.75: 0.7 gives 2.8 and outcome 0, while 0.8 gives 3.2 and
        // outcome 1.
        const int32_t outcome = u * 4.0f < 3.0f ? 0 : 1;
        rolls.push_back({key, wallet, s.method, s.source, outcome});
        // An unlisted wallet arrives as -1; its roll has been recorded, but nothing is granted.
        if (outcome == 0 && wallet >= 0) ChangeResource(wallet, 0, 2, s, true);
        return true;
    }
    bool Loot_GrantAward(uint64_t award, uint64_t wallet, goSoldier*, const WalletChangeSource& s) override {
        if (award != H("AwardOne")) return false;
        // The wallet stays a hash here and is not resolved, so an award to an unlisted wallet
        // succeeds as well.
        awards.emplace_back(award, wallet);
        rolls.push_back({award, -1, s.method, s.source, -1});
        return true;
    }
};

/// Script text under lua_pcall: its results joined by ",", or "error: " and the message
/// without its position.
inline std::string RunIn(lua_State* L, const std::string& script) {
    std::string got;
    // Results are counted from this height, so values already on the stack are left out of the
    // text and survive the call.
    const int base = lua_gettop(L);
    if (luaL_loadbuffer(L, script.data(), script.size(), "=econ") == LUA_OK &&
        lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            if (i > base + 1) got += ",";
            got += luaL_tolstring(L, i, nullptr);
            // luaL_tolstring pushes its string. Without the pop the top would rise on each pass
            // and the loop would never reach its end.
            lua_pop(L, 1);
        }
    } else {
        // An error value that is neither a string nor a number has no text and is shown as "?".
        got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        const size_t at = got.find(": ");
        // "econ:1: Argument 1 is not a table!" loses everything up to the first colon and space.
        // Messages without a position are kept whole.
        if (got.rfind("econ:", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
        got = "error: " + got;
    }
    lua_settop(L, base);
    return got;
}

// Gives each test its own double, Lua state and filled feature set. The services hold a pointer to
// the economy member, so TearDown has to withdraw it before the member is destroyed.
class EconomyTest : public ::testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaEconomyClassInit();
        LuaEconomy_Reset();
        // The set outlives a test, so it is emptied and refilled in case the last one cleared it.
        ScriptFeatures_Clear();
        ScriptFeatures_Register();
        EconomyServices_Set(&economy);
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        for (const LuaClassDesc* desc :
             {&g_LuaClassWallets, &g_LuaClassResources, &g_LuaClassRecipes, &g_LuaClassLoot})
            LuaPushModuleTable(desc, L, 1);
        lua_settop(L, 0);
        // CHECK_FEATURE is a plain global function and belongs to none of the module tables, so it
        // is registered separately.
        lua_register(L, "CHECK_FEATURE", &LuaScriptFeatures_Check);
    }
    void TearDown() override {
        lua_close(L);
        EconomyServices_Set(nullptr);
    }
    std::string Run(const std::string& script) { return RunIn(L, script); }

    EconomyDouble economy;
    lua_State* L = nullptr;
};

} // namespace econtest
