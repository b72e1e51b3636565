// The "HERO" wallet's save block with 200 owned resources, 50 known recipes and 100 rolled runes:
// Wallets_WriteSaveBlocks and Wallets_Restore, beside the floor of the bytes alone (a memcpy of
// the block) and, for the restore, the memcpy plus the name lookups it cannot skip: each
// resource and recipe entry found in the package's own breadth-first index
// (EytzingerFindKey over the same tables).
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/economy/wallet_save.h"
#include "testsupport/small_memory.h"
#include "ui/ui_notification.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kResources = 200;
constexpr int32_t kRecipes = 50;
constexpr int32_t kRunes = 100;

/// The wallet, filled once; the block it writes.
struct Scene {
    economytest::EconomyFixture f{4u << 20};
    std::vector<uint8_t> block;
    std::vector<uint64_t> resourceHashes;
    std::vector<uint64_t> recipeHashes;

    Scene() {
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        std::vector<std::string> names;
        for (int32_t i = 0; i < kResources; ++i) names.push_back("Res" + std::to_string(i));
        for (int32_t i = 0; i < kRecipes; ++i) names.push_back("R_Make" + std::to_string(i));
        for (int32_t i = 0; i < kResources; ++i) f.Resource(names[size_t(i)].c_str(), 100000);
        for (int32_t i = 0; i < kRecipes; ++i) f.Recipe(names[size_t(kResources + i)].c_str(), {}, {});
        f.Wallet("HERO", false, false, true, kSaveAll);
        f.RuneRoll("RR_Bench", "Socket",
                   {{f.PerkEntry(1, 3, {11})}, {f.ImprovementEntry(1, "Speed", 1.5f, 1.5f, false, {12})}},
                   {{1, 9}});
        f.runeCapacity = 2 * kRunes;
        testsupport::StartSmallMemory();
        if (!UINotification_Exists() && !UINotification_Create()) Fail("no notification list");
        if (!f.Install()) Fail("the fixture did not install");
        ResourceWallet* hero = f.WalletNamed("HERO");
        const ResourceChangeContext why{kChangeAcquired, "Bench", "Bench", nullptr};
        for (int32_t r = 0; r < kResources; ++r) (void)hero->ChangeAmount(r, r + 1, false, &why, true);
        for (int32_t c = 0; c < kRecipes; ++c) (void)hero->AddRecipe(c);
        for (int32_t i = 0; i < kRunes; ++i) {
            Rune* rune = nullptr;
            if (!RuneRolls_GenerateRune(StringHash64NoCase("RR_Bench"), &rune) || !hero->AddRune(rune, false))
                Fail("a rune did not roll");
        }
        block.resize(64u << 10);
        const uint32_t n = Wallets_WriteSaveBlocks(block.data(), uint32_t(block.size()), kWalletSaveAll);
        if (n > block.size()) Fail("the block does not fit");
        block.resize(n);
        for (int32_t r = 0; r < kResources; ++r)
            resourceHashes.push_back(StringHash64NoCase(names[size_t(r)].c_str()));
        for (int32_t c = 0; c < kRecipes; ++c)
            recipeHashes.push_back(StringHash64NoCase(names[size_t(kResources + c)].c_str()));
    }
    [[noreturn]] static void Fail(const char* why) {
        std::fprintf(stderr, "bench_wallet_save: %s\n", why);
        std::abort();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_WalletWrite(benchmark::State& state) {
    Scene& scene = TheScene();
    std::vector<uint8_t> out(scene.block.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Wallets_WriteSaveBlocks(out.data(), uint32_t(out.size()), kWalletSaveAll));
        benchmark::ClobberMemory();
    }
    if (out != scene.block) state.SkipWithError("the write is not the block");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.block.size()));
}
BENCHMARK(BM_WalletWrite)->Name("WalletWrite/ours:Wallets_WriteSaveBlocks");

void BM_WalletWriteFloor(benchmark::State& state) {
    Scene& scene = TheScene();
    std::vector<uint8_t> out(scene.block.size());
    for (auto _ : state) {
        std::memcpy(out.data(), scene.block.data(), scene.block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.block.size()));
}
BENCHMARK(BM_WalletWriteFloor)->Name("WalletWrite/floor:memcpy");

void BM_WalletRestore(benchmark::State& state) {
    Scene& scene = TheScene();
    bool restored = true;
    for (auto _ : state) {
        restored = Wallets_Restore(scene.block.data(), uint32_t(scene.block.size())) && restored;
        benchmark::ClobberMemory();
    }
    std::vector<uint8_t> again(scene.block.size());
    const uint32_t n = Wallets_WriteSaveBlocks(again.data(), uint32_t(again.size()), kWalletSaveAll);
    if (!restored || n != scene.block.size() || again != scene.block)
        state.SkipWithError("the restore does not write back the same block");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.block.size()));
}
BENCHMARK(BM_WalletRestore)->Name("WalletRestore/ours:Wallets_Restore");

void BM_WalletRestoreFloor(benchmark::State& state) {
    Scene& scene = TheScene();
    const dc::tResourcesPerm* resources = Resources_GetPermData();
    const dc::tRecipesPerm* recipes = Recipes_GetPermData();
    const void* resourceIds = resources->ResourceIds.Slots();
    const auto resourceSlots = int32_t(resources->ResourceIds.SlotCount());
    const void* recipeIds = recipes->RecipeIds.Slots();
    const auto recipeSlots = int32_t(recipes->RecipeIds.SlotCount());
    std::vector<uint8_t> out(scene.block.size());
    // The entries are read from the copied bytes, as the restore reads them.
    constexpr size_t kResourcesAt = 8 + kWalletBlockHeader;
    constexpr size_t kRecipesAt = kResourcesAt + 16 * kResources;
    for (auto _ : state) {
        std::memcpy(out.data(), scene.block.data(), scene.block.size());
        int32_t found = 0;
        for (int32_t r = 0; r < kResources; ++r) {
            uint64_t hash;
            std::memcpy(&hash, out.data() + kResourcesAt + 16 * size_t(r), 8);
            found += EytzingerFindKey(resourceIds, hash, resourceSlots) >= 0;
        }
        for (int32_t c = 0; c < kRecipes; ++c) {
            uint64_t hash;
            std::memcpy(&hash, out.data() + kRecipesAt + 8 * size_t(c), 8);
            found += EytzingerFindKey(recipeIds, hash, recipeSlots) >= 0;
        }
        benchmark::DoNotOptimize(found);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.block.size()));
}
BENCHMARK(BM_WalletRestoreFloor)->Name("WalletRestore/floor:memcpy+EytzingerFindKey");

} // namespace
