/*
 * Checks the lookups over the resource data: the search from name hash to index, the cap accessor,
 * flag matching, and the amount a replacement resource gives. Each test gets a fresh fixture with
 * four resources, and the queries go through free functions that read the installed tables. Those
 * functions remember what they loaded, so a test that alters the package in place has to call
 * ResourceTables_Forget before the change can be seen. The last test separates the two ways of
 * getting no table: an absent one is asked for again, a refused one is not.
 */
#include "gameplay/economy/resource_tables.h"

#include "core/text/string_hash.h"
#include "gameplay/economy/tests/economy_fixture.h"

#include <gtest/gtest.h>

namespace {

using economytest::EconomyFixture;

uint64_t EconomyTablesH(const char* name) {
    return StringHash64NoCase(name);
}

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "Unlisted" is left out of this list on purpose, so Silver, which names it below, ends up
        // with an empty flag set.
        for (const char* flag : {"Dummy", "Son", "Rare", "Epic"}) f.Flag(flag);
        f.Resource("Ore", -1, {"Rare"});
        f.Resource("Silver", 5, {"Unlisted"});
        f.Resource("Gem", 9, {"Epic", "Rare"});
        f.Resource("Dust", -1);
        // The base amount is 7, and the list gives 30 for Epic and 20 for Rare. List order
        // matters, because Gem carries both flags.
        f.Replacement("Dust", 7, "Son", {{"Epic", 30}, {"Rare", 20}});
        f.Wallet("HERO");
        f.Install();
    }
    EconomyFixture f;
};

TEST_F(TablesTest, AccessorsReadTheCapAndAnswerZeroForAbsentResources) {
    // A cap of -1 in the data means no limit and reads back as the largest int32, so callers can
    // compare against it directly.
    EXPECT_EQ(Resources_GetMax(EconomyTablesH("Ore")), 2147483647);
    EXPECT_EQ(Resources_GetMax(EconomyTablesH("Silver")), 5);
    EXPECT_EQ(Resources_GetMax(EconomyTablesH("Nothing")), 0);
    EXPECT_EQ(Resources_GetLamsNameId(EconomyTablesH("Silver")), 1001);
    EXPECT_EQ(Resources_GetLamsNameId(EconomyTablesH("Nothing")), 0);
    const char* pickup = nullptr;
    EXPECT_FALSE(Resources_GetNotifyPickupName(EconomyTablesH("Ore"), &pickup));
}

TEST_F(TablesTest, NameIndexMissesEndAtAnEmptySlotOrPastTheEnd) {
    int32_t index = 7;
    for (const char* name : {"Ore", "Silver", "Gem", "Dust"}) {
        EXPECT_TRUE(Resources_FindIndex(EconomyTablesH(name), &index)) << name;
        EXPECT_STREQ(Resources_At(index)->NameId, name);
    }
    // Keys between, below and above the stored ones.
    uint64_t keys[4] = {EconomyTablesH("Ore"), EconomyTablesH("Silver"), EconomyTablesH("Gem"),
                        EconomyTablesH("Dust")};
    std::sort(keys, keys + 4);
    // The four keys lie just above the lowest stored key, just below the third, under all of them
    // and over all of them. The last is one less than all ones, because all ones itself marks an
    // empty slot.
    for (uint64_t key : {keys[0] + 1, keys[2] - 1, uint64_t{0}, ~uint64_t{0} - 1}) {
        EXPECT_FALSE(Resources_FindIndex(key, &index));
        // A miss must overwrite the index left by the previous hit, so a caller that ignores the
        // result cannot go on with a stale one.
        EXPECT_EQ(index, -1);
    }
    // An all-ones entry ends the walk even when the key lies below it.
    auto* entries = static_cast<uint64_t*>(f.resources->ResourceIds.Slots());
    const uint64_t root = entries[1];
    // The key searched for is smaller than all ones, so an ordinary comparison would carry on into
    // the lower half. The marker has to be tested before the comparison.
    entries[1] = ~uint64_t{0};
    EXPECT_FALSE(Resources_FindIndex(root, &index));
    entries[1] = root;
}

TEST_F(TablesTest, FlagSetsIgnoreUnlistedNamesAndMatchByKind) {
    const FlagSet silver = Resource_Flags(*Resources_At(EconomyFixture::IndexOf("Silver")));
    EXPECT_TRUE(silver.Empty());
    const FlagSet gem = Resource_Flags(*Resources_At(EconomyFixture::IndexOf("Gem")));
    const uint64_t rare = EconomyTablesH("Rare");
    const FlagSet rareSet = FlagSet_FromNames(&rare, 1);
    EXPECT_FALSE(FlagSet_Any(silver, rareSet));
    struct Case {
        int32_t kind;
        FlagSet query, exclusion;
        bool expected;
    };
    const uint64_t both[] = {EconomyTablesH("Rare"), EconomyTablesH("Epic")};
    const uint64_t dummy = EconomyTablesH("Dummy");
    const FlagSet bothSet = FlagSet_FromNames(both, 2);
    const FlagSet dummySet = FlagSet_FromNames(&dummy, 1);
    // Gem carries Epic and Rare. Kind 0 needs one shared flag, kind 1 needs all the queried flags,
    // and kind 2 needs equal sets. So {Rare} passes 0 and 1 but fails 2, and an empty query passes
    // 1 because nothing is missing. An exclusion that Gem carries turns a match into a miss, and
    // the unknown kind 3 matches nothing.
    const Case cases[] = {
        {0, rareSet, {}, true},   {1, rareSet, {}, true},       {2, rareSet, {}, false},
        {2, bothSet, {}, true},   {0, rareSet, rareSet, false}, {1, bothSet, dummySet, true},
        {0, dummySet, {}, false}, {1, FlagSet{}, {}, true},     {3, rareSet, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlagSet_Matches(gem, c.kind, c.query, c.exclusion), c.expected) << c.kind;
}

TEST_F(TablesTest, ReplacementTakesTheFirstListedFlagTheSetCarries) {
    EXPECT_EQ(Resources_GetReplacementIndex(), EconomyFixture::IndexOf("Dust"));
    EXPECT_EQ(Resources_GetReplacementAmountOf(EconomyFixture::IndexOf("Gem")), 30); // Epic listed first
    EXPECT_EQ(Resources_GetReplacementAmountOf(EconomyFixture::IndexOf("Ore")), 20);
    // Silver's flag set is empty, so no list entry applies and the base amount of 7 is used.
    EXPECT_EQ(Resources_GetReplacementAmountOf(EconomyFixture::IndexOf("Silver")), 7);
    EXPECT_FALSE(Resources_NeedsReplacement(EconomyTablesH("Ore"))); // not a New Game Plus run
}

TEST_F(TablesTest, AnAbsentTableIsAskedForAgainAndABrokenOneIsRefused) {
    // Drops the loaded table, since otherwise the hidden resources would go unnoticed.
    ResourceTables_Forget();
    f.hideResources = true;
    EXPECT_EQ(Resources_GetPermData(), nullptr);
    EXPECT_EQ(Resources_Count(), 0);
    f.hideResources = false;
    // No Forget call stands between the failed request and this one: a missing table is not
    // remembered as a failure.
    EXPECT_NE(Resources_GetPermData(), nullptr);
    // A resource name outside the package.
    ResourceTables_Forget();
    auto* first = const_cast<dc::tResource*>(f.resources->Resources.Data());
    const char* name = first->NameId;
    static const char outside[] = "Outside";
    // The text is harmless; what gets the table refused is that the pointer leads outside the
    // package's memory.
    first->NameId = outside;
    EXPECT_EQ(Resources_GetPermData(), nullptr);
    first->NameId = name;
    EXPECT_EQ(Resources_GetPermData(), nullptr); // the refused record stays refused
    ResourceTables_Forget();
    EXPECT_NE(Resources_GetPermData(), nullptr);
}

} // namespace
