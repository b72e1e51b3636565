// The "HERO" wallet's save block with 200 owned resources, 50 known recipes and 100 rolled runes:
// Wallets_WriteSaveBlocks and Wallets_Restore, beside the floor of the bytes alone (a memcpy of
// the block) and, for the restore, the memcpy plus the name lookups it cannot skip: each
// resource and recipe entry found in the package's own breadth-first index
// (EytzingerFindKey over the same tables).
//
// A second floor per side does the work the block itself asks for, in the plainest form: the
// write gathers every owned record, known recipe and rune (its three node lists walked once)
// into the block; the restore copies the bytes, finds each entry, stores the amounts and bits
// into plain arrays, rebuilds each rune and its nodes from preallocated storage, and makes the
// 350 notification posts on the real list. Both check they produce what ours does.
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

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The offsets and array sizes of the restore floors rest on these counts, so the scene must really
// own every resource, know every recipe and hold every rune.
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
        // A fixed seed goes in before any rune is rolled, so the rolls, and with them the block's
        // bytes, don't depend on earlier use of the global generator.
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        // Resource names come first and recipe names follow, so recipe i has its name at
        // kResources + i.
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
        // Resource r changes by r + 1, from 1 to 200, so no change is zero.
        for (int32_t r = 0; r < kResources; ++r) (void)hero->ChangeAmount(r, r + 1, false, &why, true);
        for (int32_t c = 0; c < kRecipes; ++c) (void)hero->AddRecipe(c);
        for (int32_t i = 0; i < kRunes; ++i) {
            Rune* rune = nullptr;
            if (!RuneRolls_GenerateRune(StringHash64NoCase("RR_Bench"), &rune) || !hero->AddRune(rune, false))
                Fail("a rune did not roll");
        }
        block.resize(64u << 10);
        const uint32_t n = Wallets_WriteSaveBlocks(block.data(), uint32_t(block.size()), kWalletSaveAll);
        // The returned size is checked before the resize: growing the vector to a larger n would
        // pad it with zero bytes instead of block data.
        if (n > block.size()) Fail("the block does not fit");
        block.resize(n);
        for (int32_t r = 0; r < kResources; ++r)
            resourceHashes.push_back(StringHash64NoCase(names[size_t(r)].c_str()));
        for (int32_t c = 0; c < kRecipes; ++c)
            recipeHashes.push_back(StringHash64NoCase(names[size_t(kResources + c)].c_str()));
    }
    // A broken scene ends the whole process, since every benchmark here shares it and none could
    // give a meaningful time. Mismatches found later only skip the benchmark concerned.
    [[noreturn]] static void Fail(const char* why) {
        std::fprintf(stderr, "bench_wallet_save: %s\n", why);
        std::abort();
    }
};

// The scene is built by whichever benchmark asks first and then kept. Wallets_Restore works on
// this same wallet, so it has to leave it writing the same block, or the other comparisons fail.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

template <class T> void Put(uint8_t* at, T value) {
    // Copying bytes lets a value sit at any offset. Entries of 4 and 12 bytes can leave the next
    // rune's 8-byte fields off an 8-byte boundary. The argument's type decides how many bytes are
    // written.
    std::memcpy(at, &value, sizeof value);
}
template <class T> T Get(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The rune list's runes, as the wallet links them.
template <class F> void EachRune(const ResourceWallet& wallet, F&& f) {
    // The wallet's own links are the head of a circular list, so the walk ends on coming back to
    // them, and an empty list that points at itself yields nothing. The cast needs the links to be
    // the first member of Rune.
    for (const RuneLinks* at = wallet.runes.next; at != &wallet.runes; at = at->next)
        f(*reinterpret_cast<const Rune*>(at));
}

// One node list written as its count and then its entries: walked once, the count filled last.
template <class Node, class F> uint8_t* PutList(uint8_t* at, const Node* head, uint32_t entry, F&& put) {
    // The place of the count is kept while the entries go in behind it. The entry size must equal
    // what put writes: three perks at 4 bytes take 4 + 12 = 16 bytes, and an empty list takes 4
    // bytes holding zero.
    uint8_t* count = at;
    at += 4;
    int32_t n = 0;
    for (const Node* node = head; node != nullptr; node = node->next, at += entry, ++n) put(at, *node);
    Put(count, n);
    return at;
}

void BM_WalletWrite(benchmark::State& state) {
    Scene& scene = TheScene();
    std::vector<uint8_t> out(scene.block.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Wallets_WriteSaveBlocks(out.data(), uint32_t(out.size()), kWalletSaveAll));
        // Makes the compiler treat the buffer as read by someone, so the writes can't be dropped
        // or moved out of the loop.
        benchmark::ClobberMemory();
    }
    // Compared once, after the loop, so the check is not part of the measured time.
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

void BM_WalletWriteRequired(benchmark::State& state) {
    Scene& scene = TheScene();
    const ResourceWallet& hero = *scene.f.WalletNamed("HERO");
    // The first record is used as the base of an array below, which needs the recipe records to
    // lie side by side in index order.
    const RecipeRecord* recipes = Economy_Recipe(0);
    std::vector<uint8_t> out(scene.block.size());
    for (auto _ : state) {
        uint8_t* at = out.data();
        Put(at, hero.description->Name);
        // The three counts follow the 8-byte wallet name. They are known only after the walks, so
        // their 12 bytes are skipped now and filled at the end.
        uint8_t* counts = at + 8;
        at += 8 + 12;
        int32_t r = 0, c = 0, u = 0;
        // Rounds up to whole words: 200 bits need 7 words.
        for (uint32_t w = 0; w < (hero.ownedBits + 31) / 32; ++w)
            for (uint32_t bits = hero.owned[w]; bits != 0; bits &= bits - 1, ++r, at += 16) {
                // Each turn takes the lowest set bit, which the loop header then clears. Bit 3 of
                // word 1 gives record 35. Entries thus come out in rising index order, and the
                // comparison with the block depends on that order.
                const ResourceRecord& record = hero.records[w * 32 + uint32_t(std::countr_zero(bits))];
                Put(at, record.nameHash);
                Put(at + 8, record.amount);
                Put(at + 12, record.acquisitionOrder);
            }
        for (uint32_t w = 0; w < (hero.recipeBits + 31) / 32; ++w)
            for (uint32_t bits = hero.knownRecipes[w]; bits != 0; bits &= bits - 1, ++c, at += 8)
                Put(at, recipes[w * 32 + uint32_t(std::countr_zero(bits))].nameHash);
        // A rune is 72 fixed bytes followed by its three lists, so its size varies: 84 bytes with
        // empty lists, plus 4 for each name or perk and 12 for each improvement. One of each makes
        // 104. The lambda moves the shared cursor, so the next rune starts right behind.
        EachRune(hero, [&](const Rune& rune) {
            Put(at, rune.socketType);
            Put(at + 8, rune.socketPickup);
            std::memcpy(at + 16, rune.flags.words, 32);
            Put(at + 48, rune.id);
            Put(at + 52, rune.predefinedIndex);
            Put(at + 56, rune.socketIndex);
            // Widened so that the field fills its four bytes, up to the 8-byte recipe hash at
            // offset 64.
            Put(at + 60, uint32_t(rune.forHero));
            Put(at + 64, rune.sellRecipe);
            at = PutList(at + 72, rune.names, 4,
                         [](uint8_t* to, const RuneNameNode& n) { Put(to, n.textId); });
            at = PutList(at, rune.perks, 4, [](uint8_t* to, const RunePerkNode& n) { Put(to, n.pickup); });
            at = PutList(at, rune.improvements, 12, [](uint8_t* to, const RuneImprovementNode& n) {
                Put(to, n.attribute);
                Put(to + 8, n.amount);
            });
            ++u;
        });
        Put(counts, r);
        Put(counts + 4, c);
        Put(counts + 8, u);
        benchmark::ClobberMemory();
    }
    if (out != scene.block) state.SkipWithError("the gathered block is not the block");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.block.size()));
}
BENCHMARK(BM_WalletWriteRequired)->Name("WalletWrite/floor:required");

void BM_WalletRestore(benchmark::State& state) {
    Scene& scene = TheScene();
    bool restored = true;
    for (auto _ : state) {
        // The call stands on the left of && so that it runs in every pass. The other way round,
        // one failure would skip all later restores and the loop would time nothing.
        restored = Wallets_Restore(scene.block.data(), uint32_t(scene.block.size())) && restored;
        benchmark::ClobberMemory();
    }
    // The restored wallet is written out again and compared, which covers everything the block
    // records without looking into the wallet.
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
    // The search takes the number of slots in the index, which is read from the table itself and
    // not assumed to equal the number of entries.
    const auto resourceSlots = int32_t(resources->ResourceIds.SlotCount());
    const void* recipeIds = recipes->RecipeIds.Slots();
    const auto recipeSlots = int32_t(recipes->RecipeIds.SlotCount());
    std::vector<uint8_t> out(scene.block.size());
    // The entries are read from the copied bytes, as the restore reads them.
    constexpr size_t kResourcesAt = 8 + kWalletBlockHeader;
    // With 200 entries of 16 bytes, the recipes start 3,200 bytes after the first resource.
    constexpr size_t kRecipesAt = kResourcesAt + 16 * kResources;
    for (auto _ : state) {
        std::memcpy(out.data(), scene.block.data(), scene.block.size());
        int32_t found = 0;
        for (int32_t r = 0; r < kResources; ++r) {
            uint64_t hash;
            std::memcpy(&hash, out.data() + kResourcesAt + 16 * size_t(r), 8);
            // A hit is a slot number of zero or more, a miss is negative. Counting the hits gives
            // the lookups a result that the compiler must keep.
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

void BM_WalletRestoreRequired(benchmark::State& state) {
    Scene& scene = TheScene();
    const dc::tResourcesPerm* resources = Resources_GetPermData();
    const dc::tRecipesPerm* recipes = Recipes_GetPermData();
    // Here the slots are viewed with their entries' type, because Lookup has to give the
    // resource's own index, which the restore needs to store its amount.
    const SortedIdTable resourceIds{static_cast<const SortedIdEntry*>(resources->ResourceIds.Slots()),
                                    int32_t(resources->ResourceIds.SlotCount())};
    const SortedIdTable recipeIds{static_cast<const SortedIdEntry*>(recipes->RecipeIds.Slots()),
                                  int32_t(recipes->RecipeIds.SlotCount())};
    struct Amount {
        int32_t amount, order;
    };
    std::vector<Amount> amounts(static_cast<size_t>(Resources_Count()));
    // One word more than the whole words in the count, so a remainder has room: 50 recipes give 2
    // words.
    std::vector<uint32_t> owned(amounts.size() / 32 + 1), known(size_t(Recipes_Count()) / 32 + 1);
    // Room for any node counts the block can hold.
    std::vector<Rune> runes(kRunes);
    // A name or perk takes 4 bytes in the block and an improvement 12, so dividing the block's
    // size bounds each count. The vectors never grow afterwards, which keeps the node pointers
    // valid.
    std::vector<RuneNameNode> names(scene.block.size() / 4);
    std::vector<RunePerkNode> perks(scene.block.size() / 4);
    std::vector<RuneImprovementNode> improvements(scene.block.size() / 12);
    std::vector<uint8_t> in(scene.block.size());
    RuneLinks list{};
    // Kept outside the loop, so it carries over from pass to pass.
    uint32_t nextId = 0;
    int32_t made = 0;
    for (auto _ : state) {
        std::memcpy(in.data(), scene.block.data(), scene.block.size());
        // The bits must be cleared since a pass only sets them. The amounts are left as they are,
        // because the final check reads an amount only where its owned bit is set.
        std::memset(owned.data(), 0, owned.size() * 4);
        std::memset(known.data(), 0, known.size() * 4);
        const uint8_t* at = in.data() + 8;
        const int32_t r = Get<int32_t>(at), c = Get<int32_t>(at + 4), u = Get<int32_t>(at + 8);
        at += 12;
        for (int32_t i = 0; i < r; ++i, at += 16) {
            const uint64_t hash = Get<uint64_t>(at);
            uint32_t index = 0;
            // An unknown name or an index beyond the array is passed over. The loop header still
            // advances by 16 bytes, so the next entry is read from its proper place.
            if (!resourceIds.Lookup(hash, &index) || index >= amounts.size()) continue;
            amounts[index] = {Get<int32_t>(at + 8), Get<int32_t>(at + 12)};
            owned[index / 32] |= 1u << (index % 32);
            UINotification::Post({hash, kNotificationResource});
            // The post comes first and is then taken back for an amount of zero.
            if (amounts[index].amount == 0) UINotification::Clear({hash, kNotificationResource});
        }
        for (int32_t i = 0; i < c; ++i, at += 8) {
            const uint64_t hash = Get<uint64_t>(at);
            uint32_t index = 0;
            if (!recipeIds.Lookup(hash, &index) || index / 32 >= known.size()) continue;
            known[index / 32] |= 1u << (index % 32);
            UINotification::Post({hash, kNotificationRecipe});
        }
        const uint8_t* end = in.data() + in.size();
        // An empty circular list points at itself. It is reset in each pass because the same Rune
        // objects are linked again.
        list.next = list.prev = &list;
        // These count the nodes handed out so far. Starting again at zero reuses the same storage
        // in each pass, so nothing is allocated in the timed loop.
        size_t name = 0, perk = 0, improvement = 0;
        made = 0;
        for (int32_t i = 0; i < u && i < kRunes; ++i) {
            // Each list's count sits behind the entries of the one before it, so it can be found
            // only once the earlier counts are known. With one name and one perk the three counts
            // are at 72, 80 and 88.
            const int32_t n = Get<int32_t>(at + 72);
            const int32_t p = Get<int32_t>(at + 76 + 4 * n);
            const int32_t imp = Get<int32_t>(at + 80 + 4 * (n + p));
            if (n < 0 || p < 0 || imp < 0 || at + 84 + 4 * (n + p) + 12 * imp > end) break;
            Rune& rune = runes[size_t(i)];
            // Drops the list heads and links of the previous pass, which would otherwise show
            // through wherever a list is now empty.
            rune = Rune{};
            rune.socketType = Get<uint64_t>(at);
            std::memcpy(rune.flags.words, at + 16, 32);
            rune.id = Get<uint32_t>(at + 48);
            rune.predefinedIndex = Get<int32_t>(at + 52);
            // Set to -1 instead of being read from offset 56. The pickup at offset 8 isn't read
            // either and keeps its default.
            rune.socketIndex = -1;
            // Takes the lowest byte of the four-byte field, which comes first on a little-endian
            // machine.
            rune.forHero = at[60];
            rune.sellRecipe = Get<uint64_t>(at + 64);
            // Keeps the next id above each id met: reading id 41 makes it at least 42.
            if (rune.id >= nextId) nextId = rune.id + 1;
            const uint8_t* from = at + 76;
            // Points at the link to fill next, first the rune's own head and then the last node's
            // next. Nodes are thus appended in block order with no special case for the first.
            RuneNameNode** lastName = &rune.names;
            for (int32_t k = 0; k < n; ++k, from += 4) {
                RuneNameNode* node = &names[name++];
                *node = {nullptr, Get<int32_t>(from)};
                *lastName = node;
                lastName = &node->next;
            }
            // Steps over the perk count, which was already read above.
            from += 4;
            RunePerkNode** lastPerk = &rune.perks;
            for (int32_t k = 0; k < p; ++k, from += 4) {
                RunePerkNode* node = &perks[perk++];
                *node = {nullptr, Get<int32_t>(from)};
                *lastPerk = node;
                lastPerk = &node->next;
            }
            from += 4;
            RuneImprovementNode** lastImprovement = &rune.improvements;
            for (int32_t k = 0; k < imp; ++k, from += 12) {
                RuneImprovementNode* node = &improvements[improvement++];
                *node = {nullptr, Get<uint64_t>(from), Get<float>(from + 8)};
                *lastImprovement = node;
                lastImprovement = &node->next;
            }
            // Runes differ in length, so the next one begins where this one's last list ended.
            at = from;
            // Links the rune in just before the head, that is at the tail, so the list keeps the
            // order of the block.
            rune.links.prev = list.prev;
            rune.links.next = &list;
            list.prev->next = &rune.links;
            list.prev = &rune.links;
            UINotification::Post({rune.id, kNotificationRune});
            ++made;
        }
        benchmark::DoNotOptimize(nextId);
        benchmark::ClobberMemory();
    }
    // The same amounts, bits and runes the wallet holds after its own restore.
    const ResourceWallet& hero = *scene.f.WalletNamed("HERO");
    // The count is that of the last pass, and it must be full before anything else is compared.
    bool same = made == kRunes;
    // Ownership has to agree for every record, but amount and order are compared only for owned
    // ones. The loop stops at the first difference.
    for (int32_t i = 0; i < hero.recordCount && same; ++i)
        same = hero.IsOwned(i) == ((owned[size_t(i) / 32] >> (i % 32) & 1) != 0) &&
               (!hero.IsOwned(i) || (hero.records[i].Amount() == amounts[size_t(i)].amount &&
                                     hero.records[i].acquisitionOrder == amounts[size_t(i)].order));
    for (int32_t i = 0; i < Recipes_Count() && same; ++i)
        same = hero.IsRecipeKnown(i) == ((known[size_t(i) / 32] >> (i % 32) & 1) != 0);
    size_t k = 0;
    EachRune(hero, [&](const Rune& rune) {
        // The index test comes before the accesses to runes[k], so a longer wallet list can't read
        // past the vector. Runes are paired by position, and each needs at least one name and one
        // improvement because the first node of both lists is read.
        same = same && k < runes.size() && rune.id == runes[k].id &&
               rune.names->textId == runes[k].names->textId &&
               rune.improvements->amount == runes[k].improvements->amount;
        ++k;
    });
    // Also catches a wallet with fewer runes, for which every pair compared so far would have
    // matched.
    if (!same || k != runes.size())
        state.SkipWithError("the plain restore does not hold what the wallet holds");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.block.size()));
}
BENCHMARK(BM_WalletRestoreRequired)->Name("WalletRestore/floor:required");

} // namespace
