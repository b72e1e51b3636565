// The "Cinematics" namespace's table: the published order by unsigned case-sensitive hash (the
// golden hashes), a second publication, the count running to the terminator past a named row
// without a function, and the density fades' clamp.
#include "lua/api/game/lua_cinematics.h"

#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected row; name and hash are compared separately, so a failure shows which of the two
// moved.
struct Golden {
    const char* name;
    uint64_t hash;
};
// Entry i must equal row i of the published table. The values rise as unsigned numbers, from
// 0x3b22... to 0xe78b..., which is not the alphabetical order of the names. A new function
// therefore goes in where its hash falls, and the literal 8s in the first test change with it.
constexpr Golden kOrder[] = {
    {"FadeInDensityMap", 0x3b22ce74d4158f99ull},          {"AlertCinematicViewed", 0x4589e59145a654b6ull},
    {"EnableCinematicMode", 0x4674c1dc1c194393ull},       {"DisableCinematicMode", 0xa830b15e826813e8ull},
    {"AlertCinematicSkipped", 0xc569f66600011d7bull},     {"SetLastSequenceBeginTime", 0xd18e332eb6ac8079ull},
    {"CorrectDensityAtFogLights", 0xda1852ce0b1c4604ull}, {"IsInCinematicMode", 0xe78bf4c831727805ull},
};

// Gives the probe rows a non-null function pointer; the tests never call it.
int Nop(lua_State*) {
    return 0;
}

TEST(CinematicsTable, PublishesTheEightRowsByUnsignedHashAndAgainTheSame) {
    LuaClassDesc* desc = LuaCinematics::GetLibraryDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->m_name, "Cinematics");
    EXPECT_EQ(desc->m_nameHash, StringHash64("Cinematics"));
    EXPECT_NE(StringHash64("Cinematics"), StringHash64("cinematics")) << "the hash keeps the case";
    // The second pass registers over rows that the first has already sorted.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        LuaCinematics::RegisterFunctions();
        EXPECT_EQ(LuaCinematics::GetLibraryDesc(), desc) << "one record for the program";
        // These two assertions stop the test on failure, because the loop and the terminator check
        // index rows 0 to 8 through this pointer.
        ASSERT_EQ(desc->m_staticFunctionCount, 8u);
        ASSERT_EQ(desc->m_staticFunctions, LuaCinematics::FunctionTable);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_STREQ(desc->m_staticFunctions[i].name, kOrder[i].name) << i;
            EXPECT_EQ(desc->m_staticFunctions[i].hash, kOrder[i].hash) << kOrder[i].name;
        }
        EXPECT_EQ(desc->m_staticFunctions[8].hash, 0u) << "the terminator stays last";
        EXPECT_EQ(desc->m_staticFunctions[8].function, nullptr);
    }
    // A signed order would put the five with the top bit first.
    int negative = 0;
    for (const Golden& g : kOrder) negative += static_cast<int64_t>(g.hash) < 0 ? 1 : 0;
    EXPECT_EQ(negative, 5);
}

// A named row without a function is no terminator: the rows after it are counted and sorted too.
TEST(CinematicsTable, TheCountRunsToTheTerminatorPastANamedNullFunction) {
    LuaClassDesc desc("CinematicsProbe", LuaClassDescUnregistered{});
    // Hash 1 is the lowest a real row can have, so "late" must travel from the fourth place to the
    // first. It can only do so if counting went past "z" and stopped at the zero hash.
    LuaClassFunctionEntry gap[] = {
        {StringHash64("b"), "b", &Nop},
        {StringHash64("a"), "a", &Nop},
        {StringHash64("z"), "z", nullptr},
        {1, "late", &Nop},
        {0, nullptr, nullptr},
    };
    LuaCinematics::PublishTable(&desc, gap);
    EXPECT_EQ(desc.m_staticFunctionCount, 4u);
    for (int i = 1; i < 4; ++i) EXPECT_LT(gap[i - 1].hash, gap[i].hash) << "all four sorted";
    EXPECT_STREQ(gap[0].name, "late") << "the row after the null function is counted";
    EXPECT_EQ(gap[4].name, nullptr) << "the terminator stays last";

    LuaClassFunctionEntry empty[] = {{0, nullptr, nullptr}};
    LuaCinematics::PublishTable(&desc, empty);
    EXPECT_EQ(desc.m_staticFunctionCount, 0u);
    EXPECT_EQ(desc.m_staticFunctions, empty) << "the address is stored all the same";
}

TEST(CinematicsTable, TheDensityFadesAreClampedAndTheSkipRecordsItsName) {
    // Static storage lets the lambdas reach the list without a capture. It also outlives one run
    // of the test, hence the clear.
    static std::vector<float> seen;
    seen.clear();
    // The second callback negates its value, so one list shows both which fade ran and what it
    // received.
    const LuaCinematics::DensityFades fades{[](float s) { seen.push_back(s); },
                                            [](float s) { seen.push_back(-s); }};
    LuaCinematics::InstallDensityFades(&fades);
    lua_State* L = luaL_newstate();
    // One value below the range, one inside and one above: 0 becomes 0.1, 5 stays as it is, and 50
    // becomes 20.
    for (double value : {0.0, 5.0, 50.0}) {
        // The functions are called directly rather than from a script, so the number has to be at
        // stack index 1. Both calls read the same pushed number.
        lua_settop(L, 0);
        lua_pushnumber(L, value);
        LuaCinematics::FadeInDensityMap(L);
        LuaCinematics::CorrectDensityAtFogLights(L);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.1f, -0.1f, 5.0f, -5.0f, 20.0f, -20.0f}));
    // The installed record is a local of this test and must not stay in use after it.
    LuaCinematics::InstallDensityFades(nullptr);

    LuaCinematics::SetLastSequenceBeginTime(L);
    lua_settop(L, 0);
    // The record keeps 63 characters of a name, so the last 17 of these 80 are dropped.
    const std::string longName(80, 'c');
    lua_pushstring(L, longName.c_str());
    LuaCinematics::AlertCinematicSkipped(L);
    EXPECT_EQ(std::string(LuaCinematics::LastSkipped().name), std::string(63, 'c'));
    EXPECT_GE(LuaCinematics::LastSkipped().seconds, 0.0);
    lua_close(L);
}

} // namespace
