// The traversal, locomotion and focus methods over movement records the test owns: the focus
// modes, the locomotion table's path fields, the slot count rule, nearby paths and links with
// their angle signs and link type names.
#include "lua/api/creature/tests/creature_test_world.h"

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Feeds the traversal and locomotion bindings from two records that the tests fill by hand. SetUp
// resets the records, installs services that hand out pointers to them and creates one AI creature
// at the origin. Focus calls from a script write into the same locomotion record that the tests
// read, while path and slot data go the other way, from the record to Lua. The records are static
// because the service lambdas capture nothing.
struct Records {
    LuaCreatureLocomotion locomotion;
    LuaCreatureTraversal traversal;
    static Records& Current() {
        static Records r;
        return r;
    }
};

class TraversalTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        Records::Current() = Records{};
        LuaCreatureServices services = creaturetest::Doubles::Services();
        services.locomotion = [](goSoldier*) -> const LuaCreatureLocomotion* {
            // Hands out the live record, so a field that a test changes between two scripts is
            // seen by the second.
            return &Records::Current().locomotion;
        };
        // Stands in for the creature's own focus change by storing the arguments unaltered; any
        // normalizing or defaulting the tests see was done by the binding before this call.
        services.setFocus = [](goSoldier*, int32_t mode, uint64_t target, const float vector[4]) {
            LuaCreatureLocomotion& loco = Records::Current().locomotion;
            loco.focusMode = mode;
            loco.focusTarget = target;
            for (int k = 0; k < 4; ++k) loco.focusVector[k] = vector[k];
        };
        services.traversal = [](goSoldier*) -> const LuaCreatureTraversal* {
            return &Records::Current().traversal;
        };
        LuaCreatureServices_Set(&services);
        Creature("grunt", Brain::kAI); // at the origin facing -z
        Spawn("rock");
    }
};

TEST_F(TraversalTest, FocusModes) {
    LuaCreatureLocomotion& loco = Records::Current().locomotion;
    Run("grunt:SetFocus(Vector.New(1, 2, 3))");
    EXPECT_EQ(loco.focusMode, 2);
    // A vector without the flag is a point, stored with w = 1.
    EXPECT_EQ(loco.focusVector[3], 1.0f);
    Run("grunt:SetFocus(Vector.New(0, 0, 0), true)");
    EXPECT_EQ(loco.focusMode, 3);
    EXPECT_EQ(loco.focusVector[2], 1.0f) << "a zero direction is (0, 0, 1)";
    Run("grunt:SetFocus(Vector.New(0, 3, 4), true)");
    // The direction is normalized: (0, 3, 4) has length 5, so y becomes 3 / 5 = 0.6.
    EXPECT_FLOAT_EQ(loco.focusVector[1], 0.6f);
    Run("grunt:SetFocus(rock)");
    EXPECT_EQ(loco.focusMode, 1);
    EXPECT_NE(loco.focusTarget, 0u);
    Run("grunt:SetFocus('nothing')");
    EXPECT_EQ(loco.focusTarget, 0u) << "mode 1 with the empty id";
    // The flag must be a real boolean; the number 1 is refused, not taken as true.
    EXPECT_NE(Run("grunt:SetFocus(Vector.New(1, 0, 0), 1)").find("Expected boolean."), std::string::npos);
    Run("grunt:ClearFocus()");
    EXPECT_EQ(loco.focusMode, 0);
}

TEST_F(TraversalTest, LocomotionInfoHasPathFieldsOnlyWithAPath) {
    LuaCreatureLocomotion& loco = Records::Current().locomotion;
    // The angle is set while hasPath is still false, which shows that the flag decides whether the
    // fields appear, not their values.
    loco.pathAngle = 1.0f;
    EXPECT_EQ(Run("local t = grunt:GetLocomotionInfo() return tostring(t.PathAngle) .. ' ' .. "
                  "tostring(t.PathDirection)"),
              "nil nil");
    loco.hasPath = true;
    // The record holds radians and the script gets degrees: 1 rad is 57.2958.
    EXPECT_EQ(Run("return string.format('%.4f', grunt:GetLocomotionInfo().PathAngle)"), "57.2958");
}

TEST_F(TraversalTest, SlotsPathsAndLinks) {
    // Only its address matters: a non-null first marks a slot as used. It is static because the
    // records keep the pointer after the test returns.
    static const int kRef = 0;
    LuaCreatureTraversal& t = Records::Current().traversal;
    auto fill = [&](int i, const char* name, bool link, float x, float y, float z) {
        t.slots[i].first = &kRef;
        t.slots[i].moveName = name;
        t.slots[i].link = link;
        t.slots[i].start[0] = x, t.slots[i].start[1] = y, t.slots[i].start[2] = z;
        // Each end lies one up and one along -z from its start, which gives a length of sqrt(2) =
        // 1.414 and a rise of 45 degrees.
        t.slots[i].end[0] = x, t.slots[i].end[1] = y + 1, t.slots[i].end[2] = z - 1;
        t.slots[i].linkType = 2;
    };
    fill(0, "Enter", false, 0, 0, -1);
    fill(1, "Ahead", true, 0, 0, -5);
    fill(2, "Right", true, 3, 0, 0);
    t.slots[3].first = &kRef;        // no move name: not filled
    fill(5, "Late", true, 0, 0, -2); // counted (four filled), but beyond the first four slots
    // Slots 0, 1, 2 and 5 have both a reference and a move name; slot 3 lacks the name and is not
    // counted.
    EXPECT_EQ(Run("return #grunt:GetTraversalInfo()"), "4");
    // The count sets how many leading slots are looked at: four filled means slots 0 to 3, of
    // which 0 and 3 are not links.
    EXPECT_EQ(Run("local p = grunt:GetNearbyTraversePaths() return #p .. ' ' .. p[1].MoveName .. ' ' .. "
                  "tostring(p[1].OnScreen)"),
              "2 Enter false")
        << "the unfilled fourth slot is within the first four and no link";
    // Slots 1 and 2 are the links in that range; slot 5 is one too but lies outside it. "Ahead"
    // starts at (0, 0, -5), level with the creature and straight in front, so both angles toward
    // it are 0.
    EXPECT_EQ(Run("local l = grunt:GetNearbyTraverseLinks() return #l .. ' ' .. l[1].MoveName .. ' ' .. "
                  "l[1].XZAngleToward .. ' ' .. l[1].YAngleToward .. ' ' .. l[1].TraverseLinkType .. ' ' .. "
                  "string.format('%.1f %.3f', l[1].YAngleStartToEnd, l[1].TraverseLength)"),
              "2 Ahead 0 0 kMantle 45.0 1.414");
    // "Right" starts at (3, 0, 0), a quarter turn from the -z facing.
    EXPECT_EQ(Run("return string.format('%.1f', grunt:GetNearbyTraverseLinks()[2].XZAngleToward)"), "-90.0")
        << "to the creature's right: negative";
    EXPECT_EQ(Run("return tostring(grunt:OnActiveTraversePath())"), "false");
}

} // namespace
