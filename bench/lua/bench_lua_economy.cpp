// Two pairs over 1,000 owned resources (eight flags, the include table naming four) and a flag
// order of three names. Wallets.GetResourcesWithFlags then Wallets.SortResourceList (the
// selection, the flag-order keys, the in-place sort of the pairs, the table written back), called
// from Lua; the peer takes the same selection and sorts it with a C function resolving the same
// names to the same keys, glibc's qsort and the names written back. And the selection sorted in
// one call (its sort argument) beside a C function making the same selection, keys, qsort and
// table. All use frame memory. Each pair runs over a catalogue double and over the game's own
// economy (GameEconomy: wallets started from laid-out tables, the hero owning all 1,000).
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "lua/api/economy/game_economy.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "testsupport/small_memory.h"
#include "ui/ui_notification.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kResources = 1000;
constexpr int32_t kFlags = 8;
const char* const kFlagNames[kFlags] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"};

// A catalogue with a single wallet that owns everything. Its answers are plain array reads and one
// hash lookup, so little of the measured time is spent behind the interface.
struct BenchEconomy final : EconomyServices {
    std::vector<std::string> names;
    std::vector<ResourceDef> defs;
    std::vector<ItemFlagMask> flags;
    std::unordered_map<uint64_t, int32_t> index;
    uint64_t flagHashes[kFlags];
    uint64_t hero = StringHash64NoCase("HERO");

    BenchEconomy() {
        names.reserve(kResources);
        for (int32_t i = 0; i < kResources; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "R%04d", i);
            names.emplace_back(name);
        }
        // A second loop, because defs keeps raw c_str pointers: all the names must be in place
        // first, as a short string's characters may move with the string object.
        for (int32_t i = 0; i < kResources; ++i) {
            defs.push_back({names[size_t(i)].c_str(), i, i, "", -1, nullptr});
            ItemFlagMask m;
            m.Set(i % kFlags);
            // The two bits always differ, so each resource has exactly two flags: resource 0 gets
            // F0 and F3, resource 5 gets F5 and F6. The pattern repeats every eight resources, and
            // StartGameEconomy uses the same formulas, so change both together.
            m.Set((i * 7 + 3) % kFlags);
            flags.push_back(m);
            index[StringHash64NoCase(names[size_t(i)].c_str())] = i;
        }
        for (int32_t i = 0; i < kFlags; ++i) flagHashes[i] = StringHash64NoCase(kFlagNames[i]);
    }
    int32_t FlagCount() const override { return kFlags; }
    uint64_t FlagHash(int32_t bit) const override { return flagHashes[bit]; }
    int32_t FindResource(uint64_t hash) const override {
        const auto it = index.find(hash);
        // A name that is not in the catalogue gives -1, which QsortList tests for.
        return it != index.end() ? it->second : -1;
    }
    int32_t ResourceCount() const override { return kResources; }
    const ResourceDef* Resource(int32_t i) const override { return &defs[size_t(i)]; }
    int32_t WalletCount() const override { return 1; }
    uint64_t WalletHash(int32_t) const override { return hero; }
    bool Owns(int32_t, int32_t) const override { return true; }
    // The amount equals the index, so resource 0 has amount 0 and still passes the peer's test,
    // which skips only negative amounts.
    int32_t Amount(int32_t, int32_t r) const override { return r; }
    ItemFlagMask ResourceFlags(int32_t, int32_t r) const override { return flags[size_t(r)]; }
};

BenchEconomy* g_economy = nullptr;

// The sort moves only an index and a key; names are fetched by index afterwards. The keys are
// small whole numbers, which a float holds exactly.
struct Pair {
    uint32_t item;
    float key;
};

int ComparePairs(const void* a, const void* b) {
    const float x = static_cast<const Pair*>(a)->key;
    const float y = static_cast<const Pair*>(b)->key;
    // Yields -1, 0 or 1 without a subtraction that would need rounding to int. Equal keys compare
    // as 0, and qsort promises no order among them.
    return (x > y) - (x < y);
}

// The peer: the same selection, keys and table, sorted with qsort.
int QsortSelection(lua_State* L) {
    // The arguments sit where GetResourcesWithFlags has them: wallet, include table, a third table
    // that is not read here, and the flag order at 4.
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    ItemFlagMask include;
    LuaEconomy_AddFlagsFromTable(L, 2, &include);
    ItemFlagMask order[kLuaEconomyFlagOrderMax];
    const int32_t masks = LuaEconomy_FlagOrderList(L, 4, order);
    FrameScratchAllocator scratch;
    scratch.Begin();
    EconomyServices& economy = EconomyServices_Get();
    const int32_t total = economy.ResourceCount();
    // Sized for the case where every resource is selected, since the count is known only after the
    // loop. For 1,000 resources that is 8,000 bytes.
    Pair* pairs = static_cast<Pair*>(scratch.Allocate(uint32_t(sizeof(Pair) * size_t(total)), 8, "peer"));
    int32_t n = 0;
    for (int32_t i = 0; i < total; ++i) {
        if (!economy.Owns(wallet, i) || economy.Amount(wallet, i) < 0) continue;
        const ItemFlagMask flags = economy.ResourceFlags(wallet, i);
        // Of each eight resources in a row, six carry F1, F3, F5 or F6; those with F4 and F7 drop
        // out. That selects 750 of the 1,000.
        if (!flags.HasAny(include)) continue;
        // The key is the position of the first flag in the order that the resource has, and masks
        // if it has none, which sorts it last. With the order F6, F1, F3, resource 5 gets 0,
        // resource 1 gets 1 and resource 0 gets 2. The 750 selected share just these three keys,
        // 250 each, so the sort sees many ties.
        int32_t key = masks;
        for (int32_t m = 0; m < masks; ++m)
            if (flags.HasAny(order[m])) {
                key = m;
                break;
            }
        pairs[n++] = {uint32_t(i), float(key)};
    }
    std::qsort(pairs, size_t(n), sizeof(Pair), &ComparePairs);
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        lua_pushstring(L, economy.Resource(int32_t(pairs[i].item))->name);
        lua_rawseti(L, -2, i + 1);
    }
    // Comes after the last read of pairs. The table holds Lua's own copies of the names, so it
    // does not depend on the scratch memory.
    scratch.End();
    return 1;
}

// The peer of the in-place sort: the list's names resolved, the same keys, qsort, the names
// written back at 1..n.
int QsortList(lua_State* L) {
    // Here the list is argument 2 and the flag order argument 3, as for SortResourceList, one
    // place earlier than in QsortSelection.
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    ItemFlagMask order[kLuaEconomyFlagOrderMax];
    const int32_t masks = LuaEconomy_FlagOrderList(L, 3, order);
    const int32_t n = int32_t(lua_rawlen(L, 2));
    FrameScratchAllocator scratch;
    scratch.Begin();
    EconomyServices& economy = EconomyServices_Get();
    Pair* pairs = static_cast<Pair*>(scratch.Allocate(uint32_t(sizeof(Pair) * size_t(n)), 8, "peer"));
    int32_t k = 0;
    for (int32_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, 2, i);
        // Going from name back to index is work that the one-call variants avoid, because their
        // selection already has the index. The name is popped only after its hash has been taken.
        const int32_t item = economy.FindResource(LuaEconomy_CheckNameHash(L, -1));
        lua_pop(L, 1);
        if (item < 0) continue;
        const ItemFlagMask flags = economy.ResourceFlags(wallet, item);
        // Same key rule as in QsortSelection; the two must agree for the pairs of benchmarks to
        // sort the same data.
        int32_t key = masks;
        for (int32_t m = 0; m < masks; ++m)
            if (flags.HasAny(order[m])) {
                key = m;
                break;
            }
        pairs[k++] = {uint32_t(item), float(key)};
    }
    std::qsort(pairs, size_t(k), sizeof(Pair), &ComparePairs);
    for (int32_t i = 0; i < k; ++i) {
        lua_pushstring(L, economy.Resource(int32_t(pairs[i].item))->name);
        // Overwrites the caller's table, so nothing is returned and the script returns t itself.
        lua_rawseti(L, 2, i + 1);
    }
    scratch.End();
    return 0;
}

// Creates the state once and keeps it for all the benchmarks. The classes and the double are set
// up first, since the module table and the scripts below rely on them. It also sets g_economy,
// which StartGameEconomy and Call read.
lua_State* Vm() {
    static lua_State* L = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaEconomyClassInit();
        g_economy = new BenchEconomy();
        EconomyServices_Set(g_economy);
        lua_State* S = luaL_newstate();
        luaL_openlibs(S);
        LuaCreateMemoTables(S);
        // The globals table goes to index 1 as the place for the module table, so that the scripts
        // can name Wallets as a global.
        lua_pushglobaltable(S);
        LuaPushModuleTable(&g_LuaClassWallets, S, 1);
        lua_settop(S, 0);
        lua_register(S, "QsortSelection", &QsortSelection);
        lua_register(S, "QsortList", &QsortList);
        // Both two-call functions begin with the same unsorted selection, so they differ only in
        // the sorting call. The tables are globals built once, so making them is not timed.
        const char* setup =
            "Include = {'F1', 'F3', 'F5', 'F6'} Order = {'F6', 'F1', 'F3'}"
            " function Ours() return Wallets.GetResourcesWithFlags('HERO', Include, {}, Order) end"
            " function Peer() return QsortSelection('HERO', Include, {}, Order) end"
            " function OursTwoCalls() local t = Wallets.GetResourcesWithFlags('HERO', Include)"
            "   Wallets.SortResourceList('HERO', t, Order) return t end"
            " function PeerTwoCalls() local t = Wallets.GetResourcesWithFlags('HERO', Include)"
            "   QsortList('HERO', t, Order) return t end";
        if (luaL_dostring(S, setup) != LUA_OK) std::abort();
        return S;
    }();
    return L;
}

// The same resources, flags and amounts in the game's wallet "HERO".
void StartGameEconomy() {
    // Built once, on the first game run, and it reads the names from g_economy, so Vm must have
    // run before; Call sees to that order.
    static economytest::EconomyFixture* f = [] {
        auto* fixture = new economytest::EconomyFixture(8u << 20);
        for (const char* flag : kFlagNames) fixture->Flag(flag);
        for (int32_t i = 0; i < kResources; ++i)
            fixture->Resource(g_economy->names[size_t(i)].c_str(), -1,
                              {kFlagNames[i % kFlags], kFlagNames[(i * 7 + 3) % kFlags]});
        fixture->Wallet("HERO", false, false, false);
        // Flags, resources and the wallet are described before Install, and the wallet is looked
        // up only after it.
        if (!UINotification_Create() || !fixture->Install()) std::abort();
        ResourceWallet* hero = fixture->WalletNamed("HERO");
        for (int32_t i = 0; i < kResources; ++i)
            if (!hero->ChangeAmountPlain(i, i, nullptr, true)) std::abort();
        return fixture;
    }();
    (void)f;
}

// Runs one of the global Lua functions per iteration. The peers fetch the economy through
// EconomyServices_Get on each call, so switching the installed economy here redirects them without
// changing the scripts.
void Call(benchmark::State& state, const char* function, bool game = false) {
    lua_State* L = Vm();
    if (game) {
        StartGameEconomy();
        GameEconomy_Install();
    }
    size_t count = 0;
    for (auto _ : state) {
        lua_getglobal(L, function);
        // A protected call, so a script error aborts the run instead of being timed as a short
        // iteration.
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) std::abort();
        count = lua_rawlen(L, -1);
        lua_pop(L, 1);
        // Treats each iteration as one frame, so that scratch use does not pile up over a long
        // run. The swap is inside the timed loop and costs every variant the same.
        FrameRegion_Swap();
    }
    // Shows the length of the last list, 750 with the double. Variants over the same data should
    // report the same number, which makes a selection that differs easy to spot.
    state.counters["listed"] = double(count);
    // Puts the double back, because Vm installs it only once and a later run without game would
    // otherwise measure the game economy.
    if (game) EconomyServices_Set(g_economy);
}

void Select_Ours(benchmark::State& state) {
    Call(state, "Ours");
}
void Select_Qsort(benchmark::State& state) {
    Call(state, "Peer");
}
void Select_OursThenSortList(benchmark::State& state) {
    Call(state, "OursTwoCalls");
}
void Select_ThenQsortList(benchmark::State& state) {
    Call(state, "PeerTwoCalls");
}
// The same Lua functions as the Select group, with only the economy behind them changed, so the
// gap between the groups is the cost of the game's own lookups.
void Game_Ours(benchmark::State& state) {
    Call(state, "Ours", true);
}
void Game_Qsort(benchmark::State& state) {
    Call(state, "Peer", true);
}
void Game_OursThenSortList(benchmark::State& state) {
    Call(state, "OursTwoCalls", true);
}
void Game_ThenQsortList(benchmark::State& state) {
    Call(state, "PeerTwoCalls", true);
}

} // namespace

BENCHMARK(Select_Ours)->Name("WalletsResourcesWithFlagsSorted1000/ours:std::sort");
BENCHMARK(Select_Qsort)->Name("WalletsResourcesWithFlagsSorted1000/peer:glibc-qsort");
BENCHMARK(Select_OursThenSortList)->Name("WalletsResourcesWithFlagsThenSortList1000/ours:SortResourceList");
BENCHMARK(Select_ThenQsortList)->Name("WalletsResourcesWithFlagsThenSortList1000/peer:glibc-qsort");
BENCHMARK(Game_Ours)->Name("GameWalletsResourcesWithFlagsSorted1000/ours:std::sort");
BENCHMARK(Game_Qsort)->Name("GameWalletsResourcesWithFlagsSorted1000/peer:glibc-qsort");
BENCHMARK(Game_OursThenSortList)->Name("GameWalletsResourcesWithFlagsThenSortList1000/ours:SortResourceList");
BENCHMARK(Game_ThenQsortList)->Name("GameWalletsResourcesWithFlagsThenSortList1000/peer:glibc-qsort");
