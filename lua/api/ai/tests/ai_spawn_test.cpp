// AI.Spawn and AI.AsyncSpawn over a package made by hand: the argument shapes, what a spawn
// record carries, the configuration's size limit and its pack, the ring's capacity and the
// errors, on and off the main thread.
#include "lua/api/ai/lua_ai.h"

#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/pickle/cmsgpack.h"
#include "resources/tests/resources_test_support.h"
#include "save/async_spawn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only its address matters: it stands as the one creature tweak that findTweak can return, and a
// non-null pointer is what counts as found.
constexpr int kTweak = 1;
// The spawnNow lambda captures nothing, so it records through this pointer into the fixture's
// spawned_.
std::vector<AsyncSpawnRecord>* g_spawned = nullptr;

class AISpawnTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        // Makes the thread that runs the tests the main one. AI.Spawn refuses any other thread,
        // which the std::thread case further down shows.
        Thread_RegisterMain();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaLevelClassInit();
        LuaAIClassInit();
        level_ = MakeContext("WAD_Shrine");
        ASSERT_NE(level_, nullptr);
        // An arbitrary id that comes back as ownerValue in the queued records, where it identifies
        // the level.
        level_->wadId = 41;
        g_spawned = &spawned_;
        LuaAIServices services{};
        services.findTweak = [](wadContext*, uint64_t hash) -> const void* {
            return hash == StringHash64NoCase("CRT_Sentinel") ? &kTweak : nullptr;
        };
        // Only "Heavy" is known, at index 3. Any other name gives -1, and the spawn record then
        // carries option 0, not -1.
        services.configurationIndex = [](const void*, uint64_t hash) {
            return hash == StringHash64NoCase("Heavy") ? 3 : -1;
        };
        // Keeps a copy of the record in place of creating anything. The null result is why a
        // successful AI.Spawn reads as "nil" throughout these tests.
        services.spawnNow = [](const AsyncSpawnRecord& record) -> goSoldier* {
            g_spawned->push_back(record);
            return nullptr;
        };
        LuaAIServices_Set(&services);
        // The queue outlives a single test, so it is emptied here and again in TearDown; the
        // counts expected below start from zero.
        AsyncSpawn_Reset();
        L = luaL_newstate();
        luaL_openlibs(L);
        // The last argument also makes the module a global, which a script can then replace; the
        // configuration test does so to show that spawning is not affected.
        luaL_requiref(L, kCmsgpackModuleName, &luaopen_cmsgpack, 1);
        lua_settop(L, 0);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassVector, L, -1);
        lua_settop(L, 0);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassAI, L, -1);
        lua_settop(L, 0);
        LuaPushLevel(L, level_->wadId);
        lua_setglobal(L, "level");
    }
    void TearDown() override {
        lua_close(L);
        AsyncSpawn_Reset();
        LuaAIServices_Set(nullptr);
        g_spawned = nullptr;
        PackageTest::TearDown();
    }
    // Returns the first result as text, an empty string when there is none, or "error: " and the
    // message. The stack is set back to its old height on both paths, so calls can follow one
    // another.
    std::string Run(const std::string& script) {
        std::string got;
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
            if (lua_gettop(L) > base) got = luaL_tolstring(L, base + 1, nullptr);
        } else {
            got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            // Lua puts the chunk and line in front of a message, as in [string "..."]:1: text.
            // Cutting after the first ": " leaves only the text, so expectations do not depend on
            // the script's wording.
            const size_t at = got.find(": ");
            if (got.rfind("[string", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
            got = "error: " + got;
        }
        lua_settop(L, base);
        return got;
    }
    // The bytes the project's pack makes of a Lua expression.
    std::string Packed(const std::string& expression) {
        // The pack function goes on the stack first, then the chunk. The first call replaces the
        // chunk with its value, and the second passes that value to pack. Using the C function
        // directly keeps this result independent of the global cmsgpack. The length is read along
        // with the bytes because packed data may hold zeros.
        lua_pushcfunction(L, &Cmsgpack_Pack);
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        std::string out(bytes, length);
        lua_pop(L, 1);
        return out;
    }
    static std::string Configuration(const AsyncSpawnRecord& record) {
        return std::string(reinterpret_cast<const char*>(record.arguments), record.argumentLength);
    }

    wadContext* level_ = nullptr;
    lua_State* L = nullptr;
    std::vector<AsyncSpawnRecord> spawned_;
};

// The call is left open on purpose: each use adds its remaining arguments and the closing bracket.
constexpr const char* kHead = "AI.Spawn(level, Vector.New(1, 2, 3), Vector.New(0, 0, 1), 'CRT_Sentinel'";

TEST_F(AISpawnTest, SpawnReadsItsFifthToSeventhArgumentsByTheirTypes) {
    struct Case {
        const char* tail;
        const char* branch; // null: none
        const char* table;  // the configuration, null: none
        uint32_t index;
    };
    // A table in fifth place is the configuration, and the name follows it. Otherwise the fifth
    // argument is the branch, with a number taken as text and nil as none, and the table and name
    // move to sixth and seventh. An unknown name such as 'Light' does not fail the spawn: it gives
    // index 0, the same as no name.
    const Case cases[] = {
        {")", nullptr, nullptr, 0},
        {", {hp = 3}, 'Heavy')", nullptr, "{hp = 3}", 3},
        {", 'BRA_Patrol', {hp = 3}, 'Heavy')", "BRA_Patrol", "{hp = 3}", 3},
        {", 'BRA_Patrol', {hp = 3})", "BRA_Patrol", "{hp = 3}", 0},
        {", 12)", "12", nullptr, 0},
        {", nil, {1, 2}, 'Heavy')", nullptr, "{1, 2}", 3},
        {", {hp = 3}, 'Light')", nullptr, "{hp = 3}", 0},
        {", {hp = 3}, '')", nullptr, "{hp = 3}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        spawned_.clear();
        ASSERT_EQ(Run(std::string("return ") + kHead + c.tail), "nil") << "the spawn made nothing";
        ASSERT_EQ(spawned_.size(), 1u);
        const AsyncSpawnRecord& record = spawned_[0];
        EXPECT_EQ(record.levelContext, level_);
        EXPECT_EQ(record.templateHash, StringHash64NoCase("CRT_Sentinel"));
        EXPECT_EQ(record.stateHash, c.branch != nullptr ? StringHash64NoCase(c.branch) : 0u);
        EXPECT_EQ(Configuration(record), c.table != nullptr ? Packed(c.table) : std::string());
        EXPECT_EQ(record.spawnOption, c.index);
        // AI.Spawn takes no callback id, and -1 is the value that marks its absence.
        EXPECT_EQ(record.callbackArgument, -1.0f);
        EXPECT_EQ(record.transform[3][0], 1.0f);
        EXPECT_EQ(record.transform[3][2], 3.0f);
    }
}

TEST_F(AISpawnTest, TheTransformFacesAlongTheDirectionAndAZeroDirectionFacesPlusZ) {
    struct Case {
        float d[3];
        float x[3], z[3];
    };
    // The direction is flattened to the ground and normalised, the third row is its negative, and
    // the first row is up crossed with the third. For (3, 4, 0) the 4 is dropped, leaving (1, 0,
    // 0): the third row is (-1, 0, 0) and the first (0, 0, 1), just as for (2, 0, 0). A zero
    // direction cannot be normalised and is treated as (0, 0, 1).
    const Case cases[] = {
        {{0, 0, 0}, {-1, 0, 0}, {0, 0, -1}},
        {{0, 0, 5}, {-1, 0, 0}, {0, 0, -1}},
        {{2, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{3, 4, 0}, {0, 0, 1}, {-1, 0, 0}}, // the vertical part leaves the axes
    };
    for (const Case& c : cases) {
        float m[4][4];
        const float at[3] = {4, 5, 6};
        LuaAI_SpawnTransform(at, c.d, m);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m[0][i], c.x[i], 1e-6f);
            EXPECT_NEAR(m[1][i], i == 1 ? 1.0f : 0.0f, 1e-6f);
            EXPECT_NEAR(m[2][i], c.z[i], 1e-6f);
            // The position goes into the fourth row unchanged, so it is compared exactly, while
            // the axes come from arithmetic and get a tolerance.
            EXPECT_EQ(m[3][i], at[i]);
        }
        EXPECT_EQ(m[3][3], 1.0f);
        EXPECT_EQ(m[0][3], 0.0f);
    }
}

TEST_F(AISpawnTest, ArgumentErrorsNameTheirArgumentsAndTheTweakErrorTheLevel) {
    struct Case {
        const char* script;
        const char* error;
    };
    // The tweak message names the level as Shrine although its context is WAD_Shrine: the prefix
    // is dropped. Spawn and AsyncSpawn must give the same text.
    const Case cases[] = {
        {"AI.Spawn(5, Vector.New(), Vector.New(), 'CRT_Sentinel')",
         "bad argument #1 to '?' (Should be a Level)"},
        {"AI.Spawn(level, 5, Vector.New(), 'CRT_Sentinel')", "bad argument #2 to '?' (Should be Position)"},
        {"AI.Spawn(level, Vector.New(), {}, 'CRT_Sentinel')", "bad argument #3 to '?' (Should be Direction)"},
        {"AI.Spawn(level, Vector.New(), Vector.New(), 'CRT_Missing')",
         "Couldn't find creature tweak named 'CRT_Missing'.Ensure that the name is correct, and the "
         "creature's "
         "resource WAD is listed in Shrine's waddef file."},
        {"AI.AsyncSpawn(level, 'OnSpawned', Vector.New(), Vector.New(), 'CRT_Missing')",
         "Couldn't find creature tweak named 'CRT_Missing'.Ensure that the name is correct, and the "
         "creature's "
         "resource WAD is listed in Shrine's waddef file."},
        {"AI.PoolCount(5, 'CRT_Sentinel')", "bad argument #1 to '?' (Should be a Level)"},
    };
    // Argument errors as "bad argument #N to '<name>' (<message>)", whatever name Lua finds.
    for (const Case& c : cases) {
        const std::string got = Run(c.script);
        const std::string error = c.error;
        if (error.rfind("bad argument", 0) == 0) {
            const size_t open = error.find('(');
            // The first 15 characters are "bad argument #N", which fixes the argument's number.
            // The text from the bracket on fixes the reason, and the function name between them is
            // left unchecked.
            EXPECT_EQ(got.rfind("error: " + error.substr(0, 15), 0), 0u) << got;
            EXPECT_NE(got.find(error.substr(open)), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, "error: " + error);
        }
    }
    EXPECT_EQ(Run("return AI.PoolCount(level, 'CRT_Sentinel')"), "0") << "no spawn pool";
    // A refused call must leave no trace on either path, neither a direct spawn nor a queued
    // record.
    EXPECT_TRUE(spawned_.empty());
    EXPECT_TRUE(AsyncSpawn_Queue().Empty());

    std::string offMain;
    // The arguments are valid, so the thread alone causes the error. The other thread uses the
    // same Lua state, so it is joined before this one touches the state again.
    std::thread other([&] { offMain = Run(std::string(kHead) + ")"); });
    other.join();
    EXPECT_EQ(offMain, "error: Spawn must occur on main thread");
    EXPECT_TRUE(spawned_.empty());
}

TEST_F(AISpawnTest, AConfigurationOfMoreThan1023BytesIsRefusedBeforeAnythingIsQueued) {
    // One string in an array: 1 byte of array, 3 of str16 header, then the text.
    const std::string fits = "{string.rep('x', 1019)}", over = "{string.rep('x', 1020)}";
    // The sizes are checked first so that the cases sit exactly on the limit: 1 + 3 + 1019 is
    // 1023, and one more character gives 1024.
    ASSERT_EQ(Packed(fits).size(), 1023u);
    ASSERT_EQ(Packed(over).size(), 1024u);
    EXPECT_EQ(Run(std::string("return ") + kHead + ", " + fits + ")"), "nil");
    ASSERT_EQ(spawned_.size(), 1u);
    EXPECT_EQ(spawned_[0].argumentLength, 1023u);
    // The terminating zero takes the byte after the 1023 of data, which is why a configuration of
    // 1024 bytes cannot be accepted.
    EXPECT_EQ(spawned_[0].arguments[1023], 0) << "the terminating zero";
    EXPECT_EQ(Run(std::string(kHead) + ", " + over + ")"),
              "error: AI spawn configuration of 1024 bytes exceeds 1023");
    EXPECT_EQ(Run("return AI.AsyncSpawn(level, 'OnSpawned', Vector.New(), Vector.New(), 'CRT_Sentinel', "
                  "{configTable = " +
                  over + "})"),
              "error: AI spawn configuration of 1024 bytes exceeds 1023");
    // The one record is that of the configuration that fitted; neither refused call added another.
    EXPECT_EQ(spawned_.size(), 1u);
    EXPECT_TRUE(AsyncSpawn_Queue().Empty());

    // A script's own cmsgpack does not reach the record.
    spawned_.clear();
    EXPECT_EQ(Run("cmsgpack = {pack = function() return 'forged' end} return " + std::string(kHead) +
                  ", {hp = 3})"),
              "nil");
    ASSERT_EQ(spawned_.size(), 1u);
    EXPECT_EQ(Configuration(spawned_[0]), Packed("{hp = 3}"));
}

TEST_F(AISpawnTest, AsyncSpawnQueuesForTheLevelByDefaultTakesItsOptionsAndReportsAFullRing) {
    ASSERT_EQ(
        Run("return AI.AsyncSpawn(level, 'OnSpawned', Vector.New(1, 2, 3), Vector.New(), 'CRT_Sentinel')"),
        "true");
    ASSERT_EQ(AsyncSpawn_Queue().Count(), 1u);
    // Taken from the head, the oldest record. Without options the owner defaults to the level
    // passed as first argument, the callback argument to -1, and branch and option to 0.
    AsyncSpawnRecord first = AsyncSpawn_Queue().records[AsyncSpawn_Queue().head];
    EXPECT_EQ(first.ownerKind, uint32_t(kLuaTargetLevel));
    EXPECT_EQ(first.ownerValue, 41u);
    EXPECT_STREQ(first.callbackName, "OnSpawned");
    EXPECT_EQ(first.callbackArgument, -1.0f);
    EXPECT_EQ(first.stateHash, 0u);
    EXPECT_EQ(first.spawnOption, 0u);
    EXPECT_EQ(first.status, kAsyncSpawnComplete);
    // The direction was zero, so the transform faces plus Z and its third row holds -1 there.
    EXPECT_EQ(first.transform[2][2], -1.0f);

    ASSERT_EQ(Run("return AI.AsyncSpawn(level, 'OnSpawned', Vector.New(), Vector.New(), 'CRT_Sentinel', "
                  "{branchName = 'BRA_Patrol', id = 7, configString = 'Heavy', configTable = {hp = 3}, "
                  "callbackTarget = level})"),
              "true");
    // Records follow the head in order and wrap at the ring's 64 slots, hence the remainder.
    const AsyncSpawnRecord& second = AsyncSpawn_Queue().records[(AsyncSpawn_Queue().head + 1) % 64];
    EXPECT_EQ(second.stateHash, StringHash64NoCase("BRA_Patrol"));
    // The id option becomes the callback argument, stored as a float.
    EXPECT_EQ(second.callbackArgument, 7.0f);
    EXPECT_EQ(second.spawnOption, 3u);
    EXPECT_EQ(Configuration(second), Packed("{hp = 3}"));
    EXPECT_EQ(second.ownerKind, uint32_t(kLuaTargetLevel));

    // Two records are already queued, so the loop from 3 to 64 adds 62 and fills the ring. The
    // next call reports the full ring by returning false and raises no error, and the count stays
    // at 64.
    EXPECT_EQ(Run("for i = 3, 64 do assert(AI.AsyncSpawn(level, 'OnSpawned', Vector.New(), Vector.New(), "
                  "'CRT_Sentinel')) "
                  "end return AI.AsyncSpawn(level, 'OnSpawned', Vector.New(), Vector.New(), 'CRT_Sentinel')"),
              "false");
    EXPECT_EQ(AsyncSpawn_Queue().Count(), 64u);
}

} // namespace
