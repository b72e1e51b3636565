// The "Pickup" module over a small database: the three forms of a pickup argument, slot listings
// filtered by tag bits only when asked, and neutral answers for missing pickups and stages.
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "lua/api/systems/tests/systems_lua.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Builds a small pickup database in memory, installs it as the live one and compares what scripts
// get back from it as text. SetUp fills the fixture, finishes it, copies its view into this global
// and only then starts the database; the host's viewOf lambda captures nothing, so the global is
// how it reaches the view. The tests pass Lua chunks to Run, which joins the results with commas
// or turns a raised error into text starting with "error: ". The database and the host hooks
// outlive a single test, so TearDown takes both down again.
WadDataView g_pickupLuaView{nullptr, nullptr};

// The fixture is declared before the Lua state, so the state is closed first and the pickup data
// is still there while it closes.
class PickupLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        PickupsHost host{};
        host.viewOf = [](const void*) { return g_pickupLuaView; };
        PickupsHost_Install(host);
        fixture.AddSlot("Rune", 2);
        fixture.AddSlot("Armor", 3);
        // Id 0, in slot 2 ("Rune"), character class 6, tag bits 0x1 | 0x4 = 5. A mask of 5
        // therefore matches this pickup but not Rune_Ash, which has 0x1 alone.
        dc::tPickup* stone = fixture.AddPickup("Rune_Stone", 0, 2, kPTPickup, 6, 0x1 | 0x4);
        stone->Button = 9;
        // Stage 0 stays without features. Calls that leave out the stage read this one, which is
        // why they answer 0 sockets, no gem attributes and a nil attribute while stage 1 has them.
        fixture.AddStage(stone, "", 1.0f);
        dc::tPickupStage* second = fixture.AddStage(stone, "", 2.0f);
        // Sockets are counted by feature, so two of the same kind make GetSocketCount answer 2 at
        // stage 1.
        fixture.AddFeature<dc::tSocketFeature>(second, kPickupFeatureRuneSocket);
        fixture.AddFeature<dc::tSocketFeature>(second, kPickupFeatureRuneSocket);
        auto* gem = fixture.AddFeature<dc::tGemAttributesFeature>(second, 3);
        auto* gems = fixture.New<dc::tGemAttributeData>(2);
        gems[0] = {StringHash64NoCase("Strength"), 1.5f};
        gems[1] = {StringHash64NoCase("Luck"), -2.0f};
        gem->Attributes.Set(gems, 2);
        fixture.AddFeature<dc::tGemAttributesFeature>(second, 3); // empty: adds nothing
        auto* give = fixture.AddFeature<dc::tGivePlayerPickupFeature>(second, 7);
        auto* given = fixture.New<dc::tPickupReference>(2);
        given[0].PickupId = 1;
        given[0].StageId = 0;
        // The stage of -1 has to reach the script unchanged, as "2@-1".
        given[1].PickupId = 2;
        given[1].StageId = -1;
        give->Pickups.Set(given, 2);
        auto* modify =
            fixture.AddFeature<dc::tModifyAttributesFeature>(second, kPickupFeatureModifyAttributes);
        // Rune_Ash's feature below points at this same array. Its nil for 'Strength' thus comes
        // from its Flags and not from a lack of data.
        auto* modifiers = fixture.New<dc::tAttributeData>(2);
        modifiers[0] = {StringHash64NoCase("Strength"), 3.5f};
        modifiers[1] = {StringHash64NoCase("Luck"), 0.25f};
        modify->Modifiers.Set(modifiers, 2);
        dc::tPickup* ash = fixture.AddPickup("Rune_Ash", 1, 2, kPTPickup, 1, 0x1);
        ash->Flags = 1; // its stages are not read for attributes
        auto* ashModify = fixture.AddFeature<dc::tModifyAttributesFeature>(fixture.AddStage(ash, "", 1.0f),
                                                                           kPickupFeatureModifyAttributes);
        ashModify->Modifiers.Set(modifiers, 2);
        fixture.AddPickup("Mail", 2, 3);
        fixture.Finish();
        // Taken after Finish and before PickupDb_Init, because viewOf answers with whatever the
        // global holds when it is called.
        g_pickupLuaView = fixture.View();
        // A fatal failure in SetUp makes gtest skip the test body, so no script runs against a
        // database that did not start.
        ASSERT_TRUE(PickupDb_Init(fixture.Source()));
    }
    void TearDown() override {
        // The database goes first, while the host it was started with is still installed; the
        // empty host then removes the lambda for the next test.
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
    }
    std::string Run(const std::string& script) { return lua.Run(script); }

    pickuptest::PickupFixture fixture;
    systemstest::SystemsLua lua;
};

// Pickups are named here by text in either letter case or by id. What stands for "missing" differs
// by getter: -1 for ids, types and stages, 0 for the class and the socket count, "Invalid" for a
// slot name, nil for a name or an attribute.
TEST_F(PickupLuaTest, GettersReadTheDefinitionAndGiveNeutralValuesForMissingPickupsAndStages) {
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"GetId('rune_stone')", "0"},
        {"GetId('Nothing')", "-1"},
        {"GetName(1)", "Rune_Ash"},
        {"GetType('Rune_Stone'), Pickup.GetSlotId('Rune_Stone')", "2,2"},
        {"GetSlotName('Mail')", "Armor"},
        {"GetIconId('Rune_Ash'), Pickup.GetDisplayNameId('Rune_Ash')", "101,201"},
        {"GetButton('Rune_Stone'), Pickup.GetCharacterClass('Rune_Stone')", "9,6"},
        {"GetMaxStage('Rune_Stone'), Pickup.GetDisplayStageId('Rune_Stone', 1)", "1,501"},
        {"GetSocketCount('Rune_Stone', 1), Pickup.GetSocketCount('Rune_Stone')", "2,0"},
        {"HasTags('Rune_Stone', 5), Pickup.HasTags('Rune_Ash', 5)", "true,false"},
        {"Exists('Nothing'), Pickup.Exists(2), Pickup.Exists(99)", "false,true,false"},
        {"GetName('Nothing')", "nil"},
        {"GetType('Nothing'), Pickup.GetSlotName('Nothing')", "-1,Invalid"},
        {"GetMaxStage('Nothing'), Pickup.GetCharacterClass('Nothing')", "-1,0"},
        {"GetDisplayStageId('Rune_Stone', 2), Pickup.GetSocketCount('Rune_Stone', 7)", "-1,0"},
        {"GetAttribute('Rune_Stone', 'strength', 1), Pickup.GetAttribute('Rune_Stone', 'Luck', 1)",
         "3.5,0.25"},
        {"GetAttribute('Rune_Stone', 'Strength'), Pickup.GetAttribute('Rune_Stone', 'Speed', 1)", "nil,nil"},
        {"GetAttribute('Rune_Ash', 'Strength'), Pickup.GetAttribute('Nothing', 'Strength')", "nil,nil"},
        {"GetAttribute('Rune_Stone', 'Strength', 5)", "nil"},
        {"GetAttribute('Rune_Stone', {}, 1)",
         "error: bad argument #2 to 'GetAttribute' (string expected, got table)"},
        {"GetProfileStageCooldown(5, 'Rune_Stone'), Pickup.GetProfileStageAdjustedCooldown(nil, 0, 1)",
         "0,0"},
        {"GetName()", "error: Failed to unbox argument 1 as a string hash during method call -- got a "
                      "'(no argument)' instead"},
    };
    for (const auto& c : cases) {
        // The prefix covers the first call of a row only, so a second call in the same row spells
        // out "Pickup." itself.
        const std::string answer = Run(std::string("return Pickup.") + c.call);
        EXPECT_EQ(answer, c.answer) << c.call;
    }
}

// The two lists treat bad input differently. Gem attributes raise an error for an unknown pickup
// and for stage 2, one past the last; given pickups answer with nothing for an unknown pickup and
// with an empty list for stage 9.
TEST_F(PickupLuaTest, StageListsOfGemAttributesAndGivenPickupsRunOverEveryFeatureOfTheirKind) {
    EXPECT_EQ(Run("local out = {} for _, g in ipairs(Pickup.GetGemAttributes('Rune_Stone', 1)) do "
                  "out[#out + 1] = tostring(g.Value) end return #out, table.concat(out, ' ')"),
              "2,1.5 -2");
    EXPECT_EQ(Run("return #Pickup.GetGemAttributes('Rune_Stone')"), "0");
    EXPECT_EQ(Run("return Pickup.GetGemAttributes('Rune_Stone', 2)"),
              "error: Stage list overflow when accessing gem attributes.");
    EXPECT_EQ(Run("return Pickup.GetGemAttributes('Nothing')"), "error: Invalid pickup ID requested.");
    EXPECT_EQ(Run("local out = {} for _, p in ipairs(Pickup.GetGivePlayerPickupAtStage('Rune_Stone', 1)) do "
                  "out[#out + 1] = p.PickupId .. '@' .. p.StageId end return table.concat(out, ' ')"),
              "1@0 2@-1");
    // Run writes a nil result as the text "nil", so the empty answer shows that the call did not
    // return nil.
    EXPECT_EQ(Run("return Pickup.GetGivePlayerPickupAtStage('Nothing', 1)"), "");
    EXPECT_EQ(Run("return #Pickup.GetGivePlayerPickupAtStage('Rune_Stone', 9)"), "0");
}

TEST_F(PickupLuaTest, NewGamePlusClearsAProfileRowByNameAndNeedsAPlayerToRelinquish) {
    Inventory_Reset();
    // Row 1 is Rune_Ash's because its id is 1. GetProfileStage reads 0 from this row before the
    // clear and -1 after it.
    Profile_GetForChange()->upgrades[1] = {4, 5, 6, 0, 1};
    EXPECT_EQ(Run("return Pickup.GetProfileStage('Rune_Ash'), Pickup.GetProfileStage('Nothing')"), "0,-1");
    EXPECT_EQ(Run("Pickup.NGP_ClearProfile('rune_ash') return Pickup.GetProfileStage('Rune_Ash')"), "-1");
    // -1 is also the stage of an unknown pickup, so the row is read directly to show that its
    // numbers were cleared too.
    EXPECT_EQ(Profile_Get().upgrades[1].xp, 0);
    EXPECT_EQ(Profile_Get().upgrades[1].shards, 0);
    EXPECT_EQ(Run("Pickup.NGP_ClearProfile('Nothing')"),
              "error: Invalid pickup-name Nothing when attempting to relinquish pickup");
    // The name is a known one, so the call gets past the name check and stops at the player, which
    // this fixture does not set up.
    EXPECT_EQ(Run("Pickup.NGP_RelinquishPickupAndClearProfile('Rune_Ash')"),
              "error: Invalid player pointer when attempting to relinquish and clear pickup from profile");
}

// With mask 5, Rune_Stone (5 & 5 = 5) is listed and Rune_Ash (1 & 5 = 1) is not: sharing one bit
// is not enough. A mask of -1 lists both, so it counts as no filter and not as a demand for all
// bits.
TEST_F(PickupLuaTest, ASlotListsItsPickupsAndTheThirdArgumentFiltersByTagBits) {
    // This is a printf format as well as Lua: %s takes the arguments of the row, and a literal
    // percent sign added to the chunk would have to be doubled.
    const char* list = "local out = {} for _, p in ipairs(Pickup.GetPickupsInSlot(%s)) do "
                       "out[#out + 1] = p.Name .. '#' .. p.ID end return table.concat(out, ' ')";
    const struct {
        const char* arguments;
        const char* names;
    } cases[] = {
        {"'Rune'", "Rune_Stone#0 Rune_Ash#1"},          {"'rune', 0, 5", "Rune_Stone#0"},
        {"'Rune', 5", "Rune_Stone#0 Rune_Ash#1"}, // the second argument is not a filter
        {"'Rune', nil, -1", "Rune_Stone#0 Rune_Ash#1"}, {"'Nowhere'", ""},
    };
    for (const auto& c : cases) {
        char script[512];
        // snprintf cuts at the buffer's size, so a chunk grown beyond 511 characters would reach
        // Lua incomplete and show up as a mismatch.
        std::snprintf(script, sizeof script, list, c.arguments);
        EXPECT_EQ(Run(script), c.names) << c.arguments;
    }
}

} // namespace
