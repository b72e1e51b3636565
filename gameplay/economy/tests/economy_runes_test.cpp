/*
 * Checks how runes are rolled from weighted groups, numbered, kept in wallet lists and returned to
 * their pools. A test registers its rune rolls first, then calls Start, generates runes by roll
 * name and hands them to wallets. A rune belongs to one wallet's list at a time, and the pools and
 * the id counter are global, so the tests follow counts and ids from step to step.
 */
#include "gameplay/economy/runes.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "ui/ui_notification.h"

#include <gtest/gtest.h>

namespace {

using economytest::EconomyFixture;

uint64_t EconomyRunesH(const char* name) {
    return StringHash64NoCase(name);
}

class RunesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        f.Flag("Rare");
        f.Flag("Epic");
        f.Resource("Dust");
        f.Wallet("HERO");
        f.Wallet("SON");
    }
    void Start() { ASSERT_TRUE(f.Install()); }
    EconomyFixture f;
};

TEST_F(RunesTest, AGroupWhoseWeightsAreZeroAddsNothing) {
    f.RuneRoll("RR_Zero", "Socket",
               {{f.FlagsEntry(0, {"Rare"}), f.PerkEntry(0, 4)}, {f.FlagsEntry(1, {"Epic"})}}, {{0, 77}});
    Start();
    Rune* rune = nullptr;
    // Generation succeeds although the first group and the name list have no weight to draw from;
    // they are skipped, and the second group still gives its flag.
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Zero"), &rune));
    EXPECT_EQ(rune->perks, nullptr);
    EXPECT_EQ(rune->names, nullptr);
    const uint64_t epic = EconomyRunesH("Epic");
    // Equality with the Epic set alone also proves that Rare was not added.
    EXPECT_EQ(rune->flags, FlagSet_FromNames(&epic, 1));
    EXPECT_FALSE(RuneRolls_GenerateRune(EconomyRunesH("RR_None"), &rune));
}

TEST_F(RunesTest, AnImprovementRolledTwiceIsOneNodeWithTheSum) {
    f.RuneRoll("RR_Twice", "Socket",
               {{f.ImprovementEntry(1, "Strength", 2.0f, 2.0f, false, {5, 6})},
                {f.ImprovementEntry(1, "Strength", 1.4f, 1.4f, true, {-1})}},
               {{1, 42}});
    Start();
    Rune* rune = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Twice"), &rune));
    ASSERT_NE(rune->improvements, nullptr);
    EXPECT_EQ(rune->improvements->next, nullptr);
    // The amounts 2.0 and 1.4 end as 3.0, not 3.4, because the true on the second entry keeps the
    // value whole.
    EXPECT_FLOAT_EQ(rune->improvements->amount, 3.0f);
    // The name, then one text of the first group; -1 adds none.
    ASSERT_NE(rune->names, nullptr);
    EXPECT_EQ(rune->names->textId, 42);
    ASSERT_NE(rune->names->next, nullptr);
    EXPECT_EQ(rune->names->next->next, nullptr);
}

TEST_F(RunesTest, PredefinedRunesStayAllocatedAndRolledOnesReturnTheirBlocks) {
    f.RuneRoll("RR_Fixed", "Socket", {{f.ImprovementEntry(1, "Speed", 1.0f, 1.0f)}}, {}, 0);
    f.RuneRoll("RR_Free", "Socket", {{f.PerkEntry(1, 3)}, {f.ImprovementEntry(1, "Speed", 1.0f, 2.0f)}},
               {{1, 9}});
    f.runeCapacity = 4;
    Start();
    ASSERT_EQ(Runes_GetPredefinedCount(), 1);
    Rune* fixed = Runes_Predefined(0);
    ASSERT_NE(fixed, nullptr);
    ResourceWallet* hero = f.WalletNamed("HERO");
    ASSERT_TRUE(hero->AddRune(fixed, true));
    // The socket fields are set by hand to values that differ from the reset ones, so the checks
    // show that Release clears them. A predefined rune keeps its block and gives up its socket and
    // its wallet.
    fixed->socketPickup = EconomyRunesH("Axe");
    fixed->socketIndex = 1;
    fixed->Release();
    EXPECT_EQ(Runes_Predefined(0), fixed);
    EXPECT_EQ(fixed->socketPickup, 0u);
    EXPECT_EQ(fixed->socketIndex, -1);
    EXPECT_FALSE(hero->HasRune(fixed->id));
    Rune* rolled = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Free"), &rolled));
    int32_t runes, perks, improvements, names;
    Runes_PoolUse(&runes, &perks, &improvements, &names);
    // In use are the predefined rune with one improvement and the rolled rune with one perk, one
    // improvement and one name. After the release, the blocks of the predefined rune alone remain.
    EXPECT_EQ(runes, 2);
    EXPECT_EQ(perks, 1);
    EXPECT_EQ(improvements, 2);
    EXPECT_EQ(names, 1);
    rolled->Release();
    Runes_PoolUse(&runes, &perks, &improvements, &names);
    EXPECT_EQ(runes, 1);
    EXPECT_EQ(perks, 0);
    EXPECT_EQ(improvements, 1);
    EXPECT_EQ(names, 0);
}

TEST_F(RunesTest, WalletsRefuseListedIdsAndRunesInAnotherList) {
    f.RuneRoll("RR_Free", "Socket", {{f.FlagsEntry(1)}});
    Start();
    ResourceWallet* hero = f.WalletNamed("HERO");
    ResourceWallet* son = f.WalletNamed("SON");
    Rune* a = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Free"), &a));
    EXPECT_TRUE(hero->AddRune(a, false));
    EXPECT_FALSE(son->AddRune(a, false)); // it is in the hero's list: moving is the way
    ResourceWallet::MoveRune(a, *son);
    EXPECT_TRUE(son->HasRune(a->id));
    EXPECT_FALSE(hero->HasRune(a->id));
    EXPECT_EQ(ResourceWallet::FindByRuneId(a->id), son);
    // Takes the rune off the list without freeing it, so its id can still be read, and the test
    // has to release it afterwards.
    a->RemoveFromWallet();
    EXPECT_EQ(ResourceWallet::FindByRuneId(a->id), nullptr);
    a->Release();
}

// The duplicate check skips its walk for ids above the list's highest, so every way an id
// enters a list (adding, moving, renumbering) must raise that bound.
TEST_F(RunesTest, AnIdListedByAddingMovingOrRenumberingIsRefusedAgain) {
    f.RuneRoll("RR_Fixed", "Socket", {{f.FlagsEntry(1)}}, {}, 0);
    f.RuneRoll("RR_Free", "Socket", {{f.FlagsEntry(1)}});
    f.runeCapacity = 8;
    Start();
    ASSERT_EQ(Runes_GetPredefinedCount(), 1);
    ResourceWallet* hero = f.WalletNamed("HERO");
    ResourceWallet* son = f.WalletNamed("SON");
    const auto roll = [] {
        Rune* rune = nullptr;
        EXPECT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Free"), &rune));
        return rune;
    };
    Rune* high = roll();
    Rune* reserved = roll();
    reserved->id = 0; // a rolled rune on a predefined id, as an old save leaves it
    ASSERT_TRUE(hero->AddRune(high, false));
    ASSERT_TRUE(hero->AddRune(reserved, false));
    Runes_RenumberReservedIds();
    ASSERT_GT(reserved->id, high->id);
    ResourceWallet::MoveRune(high, *son);

    Rune* copy = roll();
    // The reserved rune covers renumbering, since its new id became the hero's highest, and the
    // high one covers moving into the son's empty list. The copy is refused each time, so it stays
    // in no list and its id may be changed again.
    for (const Rune* listed : {reserved, high}) {
        ResourceWallet* owner = listed == high ? son : hero;
        copy->id = listed->id;
        EXPECT_FALSE(owner->AddRune(copy, false)) << "id " << listed->id;
    }
    // One past the highest id is free, so accepting it shows that the refusals came from the ids.
    copy->id = reserved->id + 1;
    EXPECT_TRUE(hero->AddRune(copy, false));
}

TEST_F(RunesTest, IdsStopBelowTheTopOfTheRange) {
    f.RuneRoll("RR_Free", "Socket", {{f.FlagsEntry(1)}});
    Start();
    Runes_SetNextId(0xFFFFFFFDu);
    Rune* a = nullptr;
    Rune* b = nullptr;
    Rune* c = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Free"), &a));
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Free"), &b));
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRunesH("RR_Free"), &c));
    EXPECT_EQ(a->id, 0xFFFFFFFDu);
    EXPECT_EQ(b->id, 0xFFFFFFFEu);
    // The counter stays at 0xFFFFFFFE instead of running on and wrapping to 0, which is a
    // predefined id, so the second and third runes share one id.
    EXPECT_EQ(c->id, 0xFFFFFFFEu);
    EXPECT_NE(Runes_NextId(), 0u);
}

TEST_F(RunesTest, PoolsBeyondAMillionBlocksAreRefused) {
    f.RuneRoll("RR_Big", "Socket",
               {{f.PerkEntry(1, 3)}, {f.PerkEntry(1, 3)}, {f.PerkEntry(1, 3)}, {f.PerkEntry(1, 3)}});
    f.runeCapacity = 300000; // four perk groups: 1.2 million perk nodes
    Start();
    // An oversized pool does not make Start fail; the economy installs without a usable rune slot,
    // and generating then returns false.
    EXPECT_FALSE(Runes_HasFreeSlot());
    Rune* rune = nullptr;
    EXPECT_FALSE(RuneRolls_GenerateRune(EconomyRunesH("RR_Big"), &rune));
}

} // namespace
