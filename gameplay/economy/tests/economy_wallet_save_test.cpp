/*
 * Covers writing wallets to save blocks and rebuilding them from those bytes. The usual path is to
 * change wallets, write a block, change them further, restore, and compare amounts, rune lists,
 * pool use or the bytes written afterwards. A block is a 20-byte header, made of an 8-byte name
 * hash and int32 counts of resources, recipes and runes, followed by the entries in that order.
 * Several tests build or patch such bytes by hand, so their offsets must follow any change of
 * layout. Rune pools, the id counter and the random generator are shared state outside the
 * wallets.
 */
#include "gameplay/economy/wallet_save.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using economytest::EconomyFixture;

uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

// The writer returns the size it needs, which can exceed the buffer. The size is therefore checked
// before the vector is cut to it; otherwise resize would pad the result with zeros and pass them
// off as saved data.
std::vector<uint8_t> Write(int32_t kind) {
    std::vector<uint8_t> out(4096);
    const uint32_t n = Wallets_WriteSaveBlocks(out.data(), uint32_t(out.size()), kind);
    EXPECT_LE(n, out.size());
    out.resize(n);
    return out;
}

// Appends the value's raw bytes without padding. The width comes from the argument's type, which
// is why callers spell out int32_t for four-byte fields.
template <class T> void Put(std::vector<uint8_t>& out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

class WalletSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes the rolled runes the same on each run.
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        f.Resource("Ore");
        f.Resource("Gem");
        f.Resource("Dust");
        f.Recipe("R_Blade", {}, {});
        f.Recipe("R_Shield", {}, {});
        // The three wallets differ in when they are saved: HERO goes out with kWalletSaveAll, CAMP
        // with kWalletSaveCheckpoint, and SHOP with neither.
        f.Wallet("HERO", true, false, true, kSaveAll);
        f.Wallet("CAMP", true, false, true, kSaveCheckpointOnly);
        f.Wallet("SHOP", true, false, true, kNoSave);
        f.RuneRoll("RR_Fixed", "Socket", {{f.ImprovementEntry(1, "Speed", 1.0f, 1.0f)}}, {}, 0);
        // A rune from this roll has three names, one perk and one improvement, and the sizes and
        // offsets in the tests below count on that. Both ends of the Speed range are 1.5, so the
        // value does not depend on the random draw.
        f.RuneRoll("RR_Free", "Socket",
                   {{f.PerkEntry(1, 3, {11})}, {f.ImprovementEntry(1, "Speed", 1.5f, 1.5f, false, {12})}},
                   {{1, 9}});
        f.runeCapacity = 6;
    }
    // Kept apart from SetUp so a test can still add resources or change the rune capacity before
    // the data is installed.
    void Start() {
        ASSERT_TRUE(f.Install());
        hero = f.WalletNamed("HERO");
        camp = f.WalletNamed("CAMP");
        shop = f.WalletNamed("SHOP");
    }
    void Change(ResourceWallet* wallet, const char* resource, int32_t delta) {
        ASSERT_TRUE(wallet->ChangeAmount(EconomyFixture::IndexOf(resource), delta, false, &why, true));
    }
    Rune* Roll() {
        Rune* rune = nullptr;
        EXPECT_TRUE(RuneRolls_GenerateRune(H("RR_Free"), &rune));
        return rune;
    }

    EconomyFixture f;
    ResourceWallet *hero = nullptr, *camp = nullptr, *shop = nullptr;
    ResourceChangeContext why{kChangeAcquired, "Test", "Test", nullptr};
};

TEST_F(WalletSaveTest, EachKindWritesItsWalletsAndARestoreRebuildsThemFromAReset) {
    Start();
    Change(hero, "Gem", 0); // owned at 0
    Change(hero, "Ore", 5);
    hero->AddRecipe(EconomyFixture::RecipeIndexOf("R_Shield"));
    Rune* rolled = Roll();
    ASSERT_TRUE(hero->AddRune(rolled, false));
    // Taken by value because the rune is released before the restore, and the rebuilt one has to
    // be found by id.
    const uint32_t rolledId = rolled->id;
    ASSERT_TRUE(hero->AddRune(Runes_Predefined(0), true));
    Change(camp, "Dust", 2);
    Change(shop, "Ore", 7);

    const std::vector<uint8_t> all = Write(kWalletSaveAll);
    const std::vector<uint8_t> checkpoint = Write(kWalletSaveCheckpoint);
    uint64_t first = 0;
    std::memcpy(&first, all.data(), 8);
    EXPECT_EQ(first, H("HERO"));
    std::memcpy(&first, checkpoint.data(), 8);
    EXPECT_EQ(first, H("CAMP"));
    // Two resources, one recipe, two runes (a rolled one with a name, perk and improvement).
    const size_t runes = 2 * 84 + 4 * (3 + 1) + 12 * 2;
    // A resource takes 16 bytes (hash, amount, order) and a recipe 8. The runes take 168 for two
    // fixed parts, 16 for three names and a perk, and 24 for two improvements, which is 208. In
    // all, 20 + 32 + 8 + 208 = 268.
    EXPECT_EQ(all.size(), 20 + 2 * 16 + 8 + runes);
    EXPECT_EQ(checkpoint.size(), 20 + 16u);

    // Moved on after the save: a new resource, more ore, the rune gone, the shop spent.
    Change(hero, "Dust", 4);
    Change(hero, "Ore", 10);
    hero->AddRecipe(EconomyFixture::RecipeIndexOf("R_Blade"));
    // Gives the rune back to the pools, so the restore has to build it again from the bytes rather
    // than find it still in the wallet.
    rolled->Release();
    Change(shop, "Ore", -7);
    ASSERT_TRUE(Wallets_Restore(all.data(), uint32_t(all.size())));
    ASSERT_TRUE(Wallets_Restore(checkpoint.data(), uint32_t(checkpoint.size())));

    EXPECT_EQ(hero->GetAmount(EconomyFixture::IndexOf("Ore")), 5);
    EXPECT_EQ(hero->GetAmount(EconomyFixture::IndexOf("Gem")), 0);
    // Dust was first owned after the save. A restore that merely wrote the saved amounts over the
    // wallet would leave it in place.
    EXPECT_FALSE(hero->IsOwned(EconomyFixture::IndexOf("Dust")));
    EXPECT_TRUE(hero->IsRecipeKnownByHash(H("R_Shield")));
    EXPECT_FALSE(hero->IsRecipeKnownByHash(H("R_Blade")));
    // The flag has to be down again after a restore, because while it is set the wallet does not
    // announce newly owned resources.
    EXPECT_EQ(hero->restoring, 0);
    Rune* back = nullptr;
    ASSERT_TRUE(hero->FindRune(rolledId, &back));
    float speed = 0.0f;
    EXPECT_TRUE(back->FindImprovement(H("Speed"), &speed));
    EXPECT_FLOAT_EQ(speed, 1.5f);
    ASSERT_NE(back->perks, nullptr);
    EXPECT_EQ(back->perks->pickup, 3);
    EXPECT_TRUE(hero->HasRune(Runes_Predefined(0)->id));
    EXPECT_EQ(camp->GetAmount(EconomyFixture::IndexOf("Dust")), 2);
    EXPECT_EQ(shop->GetAmount(EconomyFixture::IndexOf("Ore")), 0); // never saved, kept
    // Written again, the restored wallets give the same bytes.
    EXPECT_EQ(Write(kWalletSaveAll), all);
    EXPECT_EQ(Write(kWalletSaveCheckpoint), checkpoint);
}

// The writer fills each list while it walks it: a buffer too short at any byte gets the size it
// needs and nothing past its end; lists of several nodes come back in their order.
TEST_F(WalletSaveTest, AShortBufferGetsTheSizeAndNothingPastItsEndAndListsKeepTheirOrder) {
    Start();
    Change(hero, "Ore", 5);
    hero->AddRecipe(EconomyFixture::RecipeIndexOf("R_Blade"));
    Rune* rune = Roll();
    rune->AddNameId(5);
    rune->AddNameId(6);
    // The roll already gave perk 3, so this makes a list of two nodes whose order can be checked
    // as 3, 7.
    rune->AddPerk(7);
    rune->AddImprovement(H("Power"), 2.0f);
    ASSERT_TRUE(hero->AddRune(rune, false));
    ASSERT_TRUE(hero->AddRune(Roll(), false));
    const std::vector<uint8_t> all = Write(kWalletSaveAll);
    for (uint32_t capacity = 0; capacity < all.size(); ++capacity) {
        // Eight bytes beyond the full size are filled with a marker as well, so a write past the
        // capacity shows up even when the capacity is nearly large enough.
        std::vector<uint8_t> out(all.size() + 8, 0xCD);
        ASSERT_EQ(Wallets_WriteSaveBlocks(out.data(), capacity, kWalletSaveAll), all.size()) << capacity;
        for (size_t at = capacity; at < out.size(); ++at) ASSERT_EQ(out[at], 0xCD) << capacity << " " << at;
    }
    // Serves all three node types by testing which field the node has. The parameter is generic,
    // so the branches that do not fit a type are discarded and need not compile for it.
    const auto listed = [](const auto* node) {
        std::vector<int64_t> values;
        for (; node != nullptr; node = node->next) {
            if constexpr (requires { node->textId; })
                values.push_back(node->textId);
            else if constexpr (requires { node->pickup; })
                values.push_back(node->pickup);
            else
                values.push_back(int64_t(node->attribute));
        }
        return values;
    };
    const uint32_t id = rune->id;
    // The values are copied out before the restore, because the restore rebuilds the hero's runes
    // and the old nodes can no longer be relied on.
    const std::vector<int64_t> names = listed(rune->names), perks = listed(rune->perks),
                               improvements = listed(rune->improvements);
    ASSERT_GE(names.size(), 3u);
    ASSERT_TRUE(Wallets_Restore(all.data(), uint32_t(all.size())));
    Rune* back = nullptr;
    ASSERT_TRUE(hero->FindRune(id, &back));
    EXPECT_EQ(listed(back->names), names);
    EXPECT_EQ(listed(back->perks), (std::vector<int64_t>{3, 7}));
    EXPECT_EQ(listed(back->perks), perks);
    EXPECT_EQ(listed(back->improvements), improvements);
    EXPECT_EQ(Write(kWalletSaveAll), all);
}

TEST_F(WalletSaveTest, NamesNoLongerInTheDataAreSkippedAndTheOtherEntriesKeepTheirOrders) {
    Start();
    Change(shop, "Gem", 3);
    std::vector<uint8_t> block;
    // A wallet the data lost: its rune record is stepped over, not made.
    Put(block, H("GONE"));
    // The counts stand for no resources, no recipes and one rune, so the 84-byte record follows
    // directly.
    for (int32_t count : {0, 0, 1}) Put(block, count);
    // The three list counts lie inside these 84 bytes. With all of them zero nothing trails the
    // record, and the next block starts right behind it.
    std::vector<uint8_t> rune(84, 0); // no names, perks or improvements
    block.insert(block.end(), rune.begin(), rune.end());
    Put(block, H("HERO"));
    for (int32_t count : {3, 1, 0}) Put(block, count);
    // "Removed" sits between two known names, so a reader that skipped the wrong number of bytes
    // would spoil Gem.
    const std::pair<const char*, int32_t> entries[] = {{"Ore", 7}, {"Removed", 8}, {"Gem", 9}};
    for (auto [name, order] : entries) {
        Put(block, H(name));
        Put(block, int32_t(2));
        Put(block, order);
    }
    Put(block, H("R_Removed"));
    // A never-saved wallet named by a block keeps what it has.
    Put(block, H("SHOP"));
    // Zero counts would empty a wallet that takes part in saving. SHOP does not, so its 3 Gem must
    // survive.
    for (int32_t count : {0, 0, 0}) Put(block, count);

    int32_t used = 0, perks = 0, improvements = 0, names = 0;
    Runes_PoolUse(&used, &perks, &improvements, &names);
    ASSERT_TRUE(Wallets_Restore(block.data(), uint32_t(block.size())));
    // Orders 7 and 9 stay as saved; the gap left by the dropped entry with order 8 is not closed.
    EXPECT_EQ(hero->records[EconomyFixture::IndexOf("Ore")].acquisitionOrder, 7);
    EXPECT_EQ(hero->records[EconomyFixture::IndexOf("Gem")].acquisitionOrder, 9);
    EXPECT_EQ(hero->OwnedCount(), 2);
    EXPECT_EQ(shop->GetAmount(EconomyFixture::IndexOf("Gem")), 3);
    int32_t usedAfter = 0;
    Runes_PoolUse(&usedAfter, &perks, &improvements, &names);
    // The lost wallet's rune must not take a pool block, since no wallet would own it.
    EXPECT_EQ(usedAfter, used);
}

TEST_F(WalletSaveTest, AMalformedBlockStopsTheRestoreBeforeItsWalletIsTouched) {
    Start();
    Change(camp, "Dust", 2);
    Change(hero, "Ore", 1);
    ASSERT_TRUE(hero->AddRune(Roll(), false));
    // A valid block for another wallet, placed ahead of the damaged one to show how far a restore
    // gets before it stops.
    const std::vector<uint8_t> camped = Write(kWalletSaveCheckpoint);
    const std::vector<uint8_t> good = Write(kWalletSaveAll);
    Change(camp, "Dust", 5);
    Change(hero, "Gem", 1);
    // The hero block holds one resource, so its rune starts at 20 + 16 = 36. The name count is 72
    // bytes into the rune, and the perk count comes after that count and three 4-byte names, at 36
    // + 76 + 12 = 124. The two huge counts also test the arithmetic: 2^28 entries of 16 bytes and
    // 2^30 names of 4 bytes both come to 2^32, which is 0 in 32 bits and would seem to fit.
    struct Case {
        const char* what;
        size_t offset; // into the hero's block (after the camp block)
        int32_t value;
    } cases[] = {
        {"negative R", 8, -1},
        {"R past the end", 8, 1 << 28},
        {"negative U", 16, -3},
        {"U past the end", 16, 2},
        {"a rune's N past the end", 20 + 16 + 72, 1 << 30},
        {"a rune's negative P", 20 + 16 + 76 + 4 * 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = camped;
        std::vector<uint8_t> hurt = good;
        std::memcpy(hurt.data() + c.offset, &c.value, 4);
        data.insert(data.end(), hurt.begin(), hurt.end());
        EXPECT_FALSE(Wallets_Restore(data.data(), uint32_t(data.size())));
        EXPECT_EQ(camp->GetAmount(EconomyFixture::IndexOf("Dust")), 2); // the block before it held
        // The saved hero block has no Gem, so a wallet reset before the bad count was noticed
        // would have lost this one.
        EXPECT_EQ(hero->GetAmount(EconomyFixture::IndexOf("Gem")), 1);  // untouched
        EXPECT_EQ(hero->restoring, 0);
        EXPECT_EQ(hero->RuneCount(), 1);
    }
    // Cut at every byte: each cut either restores whole blocks or stops, never reads past.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Each cut is copied into a vector of its own, so its data really ends there instead of
        // running on into the rest of the good block.
        const std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        // Zero bytes hold no blocks and count as success. There is just one block here, so each
        // other cut falls inside it and must fail.
        EXPECT_EQ(Wallets_Restore(part.data(), uint32_t(part.size())), cut == 0) << cut;
    }
}

TEST_F(WalletSaveTest, SavedRuneIdsRaiseTheCounterAndADuplicateGoesBackToThePools) {
    Start();
    Rune* rune = Roll();
    ASSERT_TRUE(hero->AddRune(rune, false));
    const std::vector<uint8_t> one = Write(kWalletSaveAll);
    // This hero has no resources or recipes, so the rune record starts right behind the 20-byte
    // header.
    const size_t record = 20;
    // One hero block holding the record three times: id 40, 40 again, and the last id.
    std::vector<uint8_t> data(one.begin(), one.begin() + long(record));
    const int32_t three = 3;
    // Overwrites the rune count, which follows the name hash and the two other counts at offset
    // 16.
    std::memcpy(data.data() + 8 + 8, &three, 4);
    for (uint32_t id : {40u, 40u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> r(one.begin() + long(record), one.end());
        // The rune's id is 48 bytes into its record.
        std::memcpy(r.data() + 48, &id, 4);
        data.insert(data.end(), r.begin(), r.end());
    }
    // Returns the original to the pools first, so the use measured next does not include it.
    rune->Release();
    int32_t used = 0, perks = 0, improvements = 0, names = 0;
    Runes_PoolUse(&used, &perks, &improvements, &names);
    ASSERT_TRUE(Wallets_Restore(data.data(), uint32_t(data.size())));
    EXPECT_EQ(hero->RuneCount(), 2);
    EXPECT_TRUE(hero->HasRune(40));
    EXPECT_TRUE(hero->HasRune(0xFFFFFFFFu));
    // One past the highest saved id would wrap to 0, and new runes would then start to reuse low
    // ids.
    EXPECT_EQ(Runes_NextId(), 0xFFFFFFFEu); // raised, never wrapped past the last id
    int32_t usedAfter = 0, perksAfter = 0, improvementsAfter = 0, namesAfter = 0;
    Runes_PoolUse(&usedAfter, &perksAfter, &improvementsAfter, &namesAfter);
    // Three records were read, but the second id 40 must hand back its rune and its list nodes.
    // That leaves two runes, with one perk and three names each.
    EXPECT_EQ(usedAfter, used + 2);
    EXPECT_EQ(perksAfter, perks + 2);
    EXPECT_EQ(namesAfter, names + 6);
}

// Saved entries are matched against the next record's hash before the id index is searched;
// names sharing a hash ("ORE" after "Ore") must still land where the index says.
TEST_F(WalletSaveTest, EntriesWhoseNamesShareAHashGoWhereTheIndexSends) {
    // The hash ignores case, so this gives the table two records with the same key. It is added
    // last and gets index 3, while "Ore" has index 0.
    f.Resource("ORE");
    Start();
    int32_t named = -1;
    ASSERT_TRUE(Resources_FindIndex(H("Ore"), &named));
    // Which of the two the index returns is not fixed here, so the other one is worked out from
    // the result.
    const int32_t other = named == 0 ? 3 : 0;
    std::vector<uint8_t> block;
    Put(block, H("HERO"));
    for (int32_t count : {3, 0, 0}) Put(block, count);
    // Ore first, then Dust and Ore again, so the next record in order is each of the two.
    const std::pair<const char*, int32_t> entries[] = {{"Ore", 4}, {"Dust", 1}, {"Ore", 5}};
    for (auto [name, amount] : entries) {
        Put(block, H(name));
        Put(block, amount);
        Put(block, int32_t(0));
    }
    ASSERT_TRUE(Wallets_Restore(block.data(), uint32_t(block.size())));
    // Amounts for a repeated name add up: 4 + 5 = 9. The record that shares the hash must stay
    // unowned at -1.
    EXPECT_EQ(hero->GetAmount(named), 9);
    EXPECT_EQ(hero->GetAmount(other), -1);
    EXPECT_EQ(hero->GetAmount(EconomyFixture::IndexOf("Dust")), 1);
}

TEST_F(WalletSaveTest, ARuneThePoolsCannotHoldIsSkipped) {
    // The hero's rolled rune takes the other block, which leaves none for the restore.
    f.runeCapacity = 2; // the predefined rune takes one block
    Start();
    Rune* a = Roll();
    ASSERT_TRUE(hero->AddRune(a, false));
    const std::vector<uint8_t> one = Write(kWalletSaveAll);
    // Two copies of the rolled rune for the camp, while the hero still holds its rune.
    std::vector<uint8_t> data(one.begin(), one.end());
    const uint64_t campName = H("CAMP");
    // The name hash is the first field of a block, so overwriting it sends the hero's saved
    // contents to the camp.
    std::memcpy(data.data(), &campName, 8);
    // Running out of pool blocks drops the rune but is no error in the data, so the restore still
    // reports success.
    ASSERT_TRUE(Wallets_Restore(data.data(), uint32_t(data.size())));
    EXPECT_EQ(camp->RuneCount(), 0);
    EXPECT_EQ(hero->RuneCount(), 1);
}

} // namespace
