// The "Combat" library in a bare VM that holds its 21 rows as the table "Combat": the sorted
// table, the blood-decay settings, the combat-status truth table, the difficulty cut and refusal, and
// "KillPlayer" without a player or without a soldier.
#include "lua/api/combat/lua_combat.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/ai/ai_script_helpers.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/tests/lua_test_support.h"
#include "save/game_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Read by the player seam each time it is called, so a test can change the player after SetUp has
// installed the seam. Null at the start of a test means there is no player. TearDown clears it
// because the KillPlayer test points it at a local that is gone by then.
goPlayer* g_luaCombatPlayer = nullptr;

class LuaCombatTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        OpenVM();
        const LuaClassDesc* desc = LuaCombat_GetDescriptor();
        lua_newtable(L);
        // The pushed function sits on top, so the table is at -2. lua_setfield pops the function
        // again, which leaves the table on top for the next row and for lua_setglobal.
        for (uint32_t i = 0; i < desc->m_staticFunctionCount; ++i) {
            lua_pushcfunction(L, desc->m_staticFunctions[i].function);
            lua_setfield(L, -2, desc->m_staticFunctions[i].name);
        }
        lua_setglobal(L, "Combat");
        CombatStatus_Reset();
        CombatStatus_SetSuspended(false);
        // The difficulty outlives the fixture, and the difficulty test leaves its own level
        // behind, so the level found here is put back in TearDown.
        difficulty_ = Difficulty_Get();
        goCreatureSeamHooks seams{};
        seams.currentPlayer = [] { return g_luaCombatPlayer; };
        goCreatureSeams_Install(&seams);
    }
    void TearDown() override {
        goCreatureSeams_Install(nullptr);
        g_luaCombatPlayer = nullptr;
        Difficulty_Set(difficulty_);
        CombatStatus_Reset();
        CombatStatus_SetSuspended(false);
        CloseVM();
    }
    // Tells only whether some decision is forced, not which one, which is all the truth table
    // needs.
    static bool Forced() { return CombatStatus_ForcedDecision() != kCombatDecisionNone; }
    int32_t difficulty_ = 0;
};

TEST_F(LuaCombatTest, TheTableHoldsTwentyOneRowsSortedByHash) {
    const LuaClassDesc* desc = LuaCombat_GetDescriptor();
    EXPECT_EQ(desc, &g_LuaClassCombat);
    ASSERT_EQ(desc->m_staticFunctionCount, kLuaCombatFunctionCount);
    EXPECT_EQ(desc->m_staticFunctions, LuaCombat_Rows());
    std::set<std::string> names;
    for (uint32_t i = 0; i < kLuaCombatFunctionCount; ++i) {
        const LuaClassFunctionEntry& row = desc->m_staticFunctions[i];
        EXPECT_EQ(row.hash, StringHash64(row.name)) << row.name;
        // Strictly less, so two rows with the same hash fail here as well as rows out of order.
        if (i > 0) EXPECT_LT(desc->m_staticFunctions[i - 1].hash, row.hash) << row.name;
        names.insert(row.name);
    }
    // The array holds one row more than the count: an end row whose function is null.
    EXPECT_EQ(desc->m_staticFunctions[kLuaCombatFunctionCount].function, nullptr);
    for (const char* name : {"CreateBeam", "CreatePendulum", "PushPendulum", "EmitArrow", "KillPlayer",
                             "SetBloodDecayMultiplier", "InteractOverrideCombatStatus"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // The blood-decay rows set the settings the blood-decay effect reads.
    BloodDecay_Reset();
    RunCases({{"Combat.ForceBloodDecayInCombat(0) Combat.SetBloodDecayMultiplier('2.5')", ""}});
    EXPECT_TRUE(BloodDecay_ForcedInCombat()) << "0 is true in Lua";
    EXPECT_FLOAT_EQ(BloodDecay_Multiplier(), 2.5f);
    // One script tests two things in order. The nil call clears the flag before the second call
    // raises, so the flag must read false afterwards while the multiplier keeps its 2.5.
    EXPECT_NE(RunScript("Combat.ForceBloodDecayInCombat(nil) Combat.SetBloodDecayMultiplier({})")
                  .find("number expected, got table"),
              std::string::npos);
    EXPECT_FALSE(BloodDecay_ForcedInCombat());
    EXPECT_FLOAT_EQ(BloodDecay_Multiplier(), 2.5f) << "a refused number changes nothing";
    BloodDecay_Reset();
    // CreateBeam needs an object before anything else.
    RunCases({{"return Combat.CreateBeam()", "Failed to unbox argument 1 as a 'GameObject' during method "
                                             "call -- got a '(no argument)' instead"}});
}

TEST_F(LuaCombatTest, TheStatusFlagsFollowLuaTruth) {
    const struct {
        const char* script;
        bool forced;
    } rows[] = {
        {"Combat.SetCombatStatus(0)", true},          {"Combat.SetCombatStatus()", false},
        {"Combat.SetCombatStatus('')", true},         {"Combat.SetCombatStatus(nil)", false},
        {"Combat.TurnOnAndLockCombatStatus()", true}, {"Combat.SetCombatStatus(false)", false},
        {"Combat.TurnOnAndLockCombatStatus()", true}, {"Combat.UnlockCombatStatus()", false},
    };
    // The rows share one state and must run in this order. Each false row follows a true one, so
    // it proves that the call cleared the status and not merely that nothing had been set. An
    // empty string and 0 count as true, a missing argument as nil.
    for (const auto& row : rows) {
        EXPECT_EQ(RunScript(row.script), "") << row.script;
        EXPECT_EQ(Forced(), row.forced) << row.script;
    }
    EXPECT_EQ(RunScript("return Combat.GetCombatStatus()"), "false");
    ASSERT_TRUE(CombatStatus_Set(1, kCombatDecisionEnter));
    EXPECT_EQ(RunScript("return Combat.GetCombatStatus()"), "true");
    // 0 is true in Lua, so this suspends. The decision set above stays in place but reads as false
    // until the call without an argument lifts the suspension.
    EXPECT_EQ(RunScript("Combat.InteractOverrideCombatStatus(0)"), "");
    EXPECT_TRUE(CombatStatus_GetSuspended());
    EXPECT_EQ(RunScript("return Combat.GetCombatStatus()"), "false") << "suspended";
    EXPECT_EQ(RunScript("Combat.InteractOverrideCombatStatus()"), "");
    EXPECT_FALSE(CombatStatus_GetSuspended());
}

// 65538 is 0x10002, whose low sixteen bits are 2. It comes after '3', so a call that was ignored
// would still read 3.
TEST_F(LuaCombatTest, TheDifficultyIsCutToSixteenBitsAndMustNameALevel) {
    const struct {
        const char* value;
        const char* error; // "" when set
        int32_t level;
    } rows[] = {
        {"2", "", 2},
        {"0", "", 0},
        {"2.9", "", 2},
        {"'3'", "", 3},
        {"65538", "", 2},
        {"7", "outside", 2},
        {"-1", "outside", 2},
        {"{}", "number expected", 2},
        {"nil", "number expected", 2},
    };
    for (const auto& row : rows) {
        const std::string got = RunScript(std::string("Combat.SetDifficulty(") + row.value + ")");
        if (*row.error == '\0')
            EXPECT_EQ(got, "") << row.value;
        else
            EXPECT_NE(got.find(row.error), std::string::npos) << row.value << ": " << got;
        // Read back after refusals too: the last four rows expect the 2 that 65538 left behind, so
        // a refused value must not change the level.
        EXPECT_EQ(RunScript("return Combat.GetDifficulty()"), std::to_string(row.level)) << row.value;
    }
    // The pairs loop counts all keys while table.concat walks the sequence from 1. A count of 4
    // with four names therefore rules out extra keys as well as gaps.
    EXPECT_EQ(
        RunScript("local t = Combat.GetDifficulties(); local n = 0; for _ in pairs(t) do n = n + 1 end; "
                  "return n .. ' ' .. table.concat(t, ',')"),
        "4 kEasy,kNormal,kHard,kImpossible");
}

TEST_F(LuaCombatTest, KillPlayerNeedsAPlayerAndDoesNothingWithoutItsSoldier) {
    EXPECT_EQ(RunScript("Combat.KillPlayer()"), "trying to kill an invalid player");
    goPlayer player;
    g_luaCombatPlayer = &player;
    // With a player but no soldier the call ends quietly, whether the argument is missing, nil or
    // a number.
    RunCases({{"Combat.KillPlayer()", ""}, {"Combat.KillPlayer(nil)", ""}, {"Combat.KillPlayer(2)", ""}});
    // Unlike the '2.5' given to the blood-decay row, 'x' does not convert to a number, so it is
    // refused even though there is no soldier to kill.
    EXPECT_NE(RunScript("Combat.KillPlayer('x')").find("number expected"), std::string::npos);
}

} // namespace
