// The quest state names both ways and the combat library's blood-decay settings through Lua.
#include "gameplay/ai/ai_script_helpers.h"

#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AIScriptHelpers, QuestStateNamesBothWays) {
    EXPECT_STREQ(QuestState_GetName(0), "kQS_Inactive");
    EXPECT_STREQ(QuestState_GetName(5), "kQS_Fail");
    // Numbers on either side of 0 to 5 give an empty string, not null, so the result can be
    // compared or printed directly.
    EXPECT_STREQ(QuestState_GetName(6), "");
    EXPECT_STREQ(QuestState_GetName(-1), "");
    EXPECT_EQ(QuestState_FromName("kQS_Fail"), 5);
    // An unknown name falls back to 0, the number of kQS_Inactive, so a caller cannot tell a
    // misspelt name from a real inactive state.
    EXPECT_EQ(QuestState_FromName("kqs_fail"), 0) << "names are compared case-sensitively";
    EXPECT_EQ(QuestState_FromName("kQS_Complete"), 4);
    EXPECT_EQ(NonNull(nullptr), reinterpret_cast<const void*>(uintptr_t{1}));
}

TEST(AIScriptHelpers, BloodDecaySettingsFollowLuaTruthAndNumbers) {
    // The decay settings outlive the Lua state, so they are reset here and again at the end to
    // keep the tests independent.
    BloodDecay_Reset();
    lua_State* L = luaL_newstate();
    for (const LuaCombatLibraryRow* row = LuaCombat_LibraryRecord(); row->name != nullptr; ++row)
        lua_register(L, row->name, row->function);
    ASSERT_EQ(luaL_dostring(L, "SetBloodDecayMultiplier(2.5) ForceBloodDecayInCombat(0)"), 0)
        << lua_tostring(L, -1);
    EXPECT_FLOAT_EQ(BloodDecay_Multiplier(), 2.5f);
    EXPECT_TRUE(BloodDecay_ForcedInCombat()) << "0 is true in Lua";
    ASSERT_EQ(luaL_dostring(L, "ForceBloodDecayInCombat(nil)"), 0);
    EXPECT_FALSE(BloodDecay_ForcedInCombat());
    // The error is raised before the setting is written, which is why 2.5 still stands below.
    EXPECT_NE(luaL_dostring(L, "SetBloodDecayMultiplier({})"), 0) << "a number is required";
    EXPECT_FLOAT_EQ(BloodDecay_Multiplier(), 2.5f);
    LuaPushText(L, "kQS_Active");
    EXPECT_STREQ(lua_tostring(L, -1), "kQS_Active");
    lua_close(L);
    BloodDecay_Reset();
}

} // namespace
