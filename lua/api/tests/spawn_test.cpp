// The spawn methods' tables (defaults, key types, long names, Position without Facing), the
// spawn queue refusing a full queue, and the wildlife request's placement and start.
#include "lua/api/object/lua_spawn_requests.h"
#include "lua/api/tests/api_test_support.h"

#include <string>
#include <vector>

namespace {

using apitest::ApiTest;
using apitest::ExpectRow;

// The service doubles in SetUp are lambdas without captures, so what they record lives here at
// namespace scope. SetUp empties the three lists before each test.
std::vector<SpawnRecord> g_queue;
std::vector<SpawnWildlifeParams> g_wildlife;
std::vector<std::string> g_calls;
// What the wildlife double returns, whatever it is asked for. SetUp does not reset it, so a test
// that spawns wildlife assigns it first.
goGameObject* g_animal = nullptr;

// Puts recording doubles behind the spawn services, so each test compares what a script asked for
// with what arrived in the lists above.
class SpawnTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        g_queue.clear();
        g_wildlife.clear();
        g_calls.clear();
        LuaSpawnServices spawn{};
        spawn.appendSpawn = [](const SpawnRecord& r) {
            // A record is refused once 256 are held, so the 257th append is the first to return
            // false.
            if (g_queue.size() >= 256) return false;
            g_queue.push_back(r);
            return true;
        };
        spawn.spawnProp = [](uint64_t hash, Vec4, bool flag, wadContext*) {
            // Two digits follow the word: 1 when the hash is that of "Barrel" without regard to
            // case, then the flag. A barrel with the flag set gives "prop 11".
            g_calls.push_back("prop " + std::to_string(hash == StringHash64NoCase("Barrel")) +
                              std::to_string(flag));
        };
        spawn.spawnWildlife = [](goGameObject*, const SpawnWildlifeParams& p) {
            g_wildlife.push_back(p);
            return g_animal;
        };
        spawn.startMoving = [](goGameObject*) { g_calls.push_back("moving"); };
        LuaSpawnServices_Set(&spawn);
    }
    void TearDown() override {
        // The doubles are withdrawn before the base fixture is taken down, so they do not stay
        // installed for a later test.
        LuaSpawnServices_Set(nullptr);
        ApiTest::TearDown();
    }
};

TEST_F(SpawnTest, SpawnGameObjectReadsItsKeysWithTheirDefaults) {
    goGameObject* shrine = Spawn("goShrine");
    // The failing calls go from the outside in: no table, a table without SpawnObject, then a
    // SpawnStatic of the wrong type. In a method call luaL_argerror counts without self, so a
    // value read at stack index -1 is reported as argument #-2.
    EXPECT_EQ(RunScoped("goShrine:SpawnGameObject('x')"),
              "error: Expected parameter table as argument to gameObject:SpawnGameObject!");
    EXPECT_EQ(RunScoped("goShrine:SpawnGameObject({})"),
              "error: bad argument #-2 to 'SpawnGameObject' (string expected, got nil)");
    EXPECT_EQ(RunScoped("goShrine:SpawnGameObject({SpawnObject = 'goBell', SpawnStatic = true})"),
              "error: bad argument #-2 to 'SpawnGameObject' (number expected, got boolean)");
    // An error in any key keeps the whole spawn out of the queue, even when SpawnObject itself was
    // valid.
    EXPECT_TRUE(g_queue.empty());
    // Velocity is lenient where SpawnStatic is strict: a number in place of a Vector raises
    // nothing and reads as zero, as checked below.
    EXPECT_EQ(RunScoped("goShrine:SpawnGameObject({SpawnObject = 'goBell', Velocity = 3})"), "");
    ASSERT_EQ(g_queue.size(), 1u);
    // This refers into g_queue, and the next spawn may reallocate the vector. Every read of plain
    // therefore comes before the second script runs.
    const SpawnRecord& plain = g_queue[0];
    EXPECT_EQ(plain.objectHash, StringHash64NoCase("GOBELL"));
    EXPECT_EQ(plain.spawner, GameObjectId_Of(shrine));
    EXPECT_EQ(plain.cullDistance, -1.0f);
    EXPECT_EQ(plain.variant, 0);
    EXPECT_EQ(plain.spawnStatic, 0);
    EXPECT_EQ(plain.level, nullptr);
    EXPECT_STREQ(plain.hookName, "");
    ExpectRow(plain.offsetPosition, 0, 0, 0, "offset");
    // The default offset is a point, not a zero row: x, y and z are 0 but w is 1.
    EXPECT_EQ(Vec4_GetW(plain.offsetPosition), 1.0f);
    ExpectRow(plain.velocity, 0, 0, 0, "a velocity that is no Vector");
    // The second spawn sets nearly every key, some with a value of the wrong kind on purpose:
    // Level gets a GameObject and OnRoundRobinUpdate gets the number 1.
    EXPECT_EQ(
        RunScoped(
            "goShrine:SpawnGameObject({SpawnObject = 'goBell', SpawnStatic = 1, CullDistance = 40,\n"
            "  Variant = 3, HookName = string.rep('h', 200), Level = goShrine, OnRoundRobinUpdate = 1,\n"
            "  DisablePointTestMarkers = true, OffsetPosition = Vector.New(1, 2, 3),\n"
            "  WakePhysicsJoint = 'Rope'})"),
        "");
    ASSERT_EQ(g_queue.size(), 2u);
    const SpawnRecord& full = g_queue[1];
    EXPECT_EQ(full.spawnStatic, 1);
    EXPECT_EQ(full.cullDistance, 40.0f);
    EXPECT_EQ(full.variant, 3);
    EXPECT_EQ(std::string(full.hookName), std::string(63, 'h')) << "cut at 63";
    EXPECT_EQ(full.level, nullptr) << "no Level box";
    EXPECT_EQ(full.onRoundRobinUpdate, 0) << "only the boolean true";
    EXPECT_EQ(full.disablePointTestMarkers, 1);
    EXPECT_EQ(full.wakeJointHash, StringHash64NoCase("rope"));
    ExpectRow(full.offsetPosition, 1, 2, 3, "offset");
}

TEST_F(SpawnTest, AFullSpawnQueueRefusesTheNextSpawn) {
    Spawn("goShrine");
    // One call more than the double's limit of 256. The script still ends without an error, so a
    // caller in Lua gets no sign of the refusal.
    EXPECT_EQ(
        RunScoped(
            "for i = 1, 257 do goShrine:SpawnGameObject({SpawnObject = 'goBell', HookName = 'OnBell'}) end"),
        "");
    EXPECT_EQ(g_queue.size(), 256u) << "the 257th is refused (and logged), the call goes on";
}

TEST_F(SpawnTest, SpawnWildlifeNeedsBothPositionAndFacingOrNeither) {
    Spawn("goNest");
    g_animal = Spawn("goDeer");
    // Keys shared by all cases. Speed is text that is no number, so the run also shows that such a
    // value reads as 0 rather than raising.
    const std::string keys =
        "Character = 'Deer', Curve = 'Path', SpawnMove = 'Run', Speed = 'fast', BankLimit = 2";
    // The first three cases raise before the service is called, and the other four reach it. An
    // animal starts moving when it was given a place and StartIdle is not true.
    const struct {
        const char* extra;
        const char* result;
        bool moved;
    } cases[] = {
        {"Position = Vector.New(1, 0, 0)", "error: Missing 'Position' or 'Facing' value.", false},
        {"Facing = Vector.New(1, 0, 0)", "error: Missing 'Position' or 'Facing' value.", false},
        {"Character = string.rep('c', 200)",
         "error: bad argument #1 to 'SpawnWildlife' ('Character' is longer than 127 characters)", false},
        {"Curve = 5", "", false},
        {"", "", false},
        {"Position = Vector.New(4, 0, 2), Facing = Vector.New(0, 0, 1)", "", true},
        {"Position = Vector.New(4, 0, 2), Facing = Vector.New(0, 0, 1), StartIdle = 0", "", false},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        // Reset for each case, so the rows checked after the loop come from the last case alone
        // and not from an earlier placement.
        g_animal->transform.local = Mat44_Identity();
        const std::string script =
            "goNest:SpawnWildlife({" + std::string(c.extra) + (c.extra[0] ? ", " : "") + keys + "})";
        // Later keys of the same name win in a Lua table constructor: the extra ones go last.
        const std::string ordered =
            "goNest:SpawnWildlife({" + keys + (c.extra[0] ? ", " : "") + c.extra + "})";
        EXPECT_EQ(RunScoped(ordered), c.result) << script;
        // The only double this script can reach that writes to g_calls is startMoving, so a list
        // that is not empty means the animal was set moving.
        EXPECT_EQ(!g_calls.empty(), c.moved) << c.extra;
    }
    // Seven cases less the three that raise. Index 0 is the Curve = 5 case, 1 the plain one, 2 the
    // placed one and 3 the one with StartIdle.
    ASSERT_EQ(g_wildlife.size(), 4u);
    EXPECT_STREQ(g_wildlife[0].curve, "5") << "a number reads as its text";
    EXPECT_EQ(g_wildlife[1].speed, 0.0f) << "a number key that is no number reads 0";
    EXPECT_EQ(g_wildlife[1].bankLimit, 2.0f);
    // The facing was (0, 0, 1), so the matrix's z row points the other way, while the translation
    // row takes the position as given.
    ExpectRow(g_animal->transform.local.r[2], 0, 0, -1, "the z row is the negated facing");
    ExpectRow(g_animal->transform.local.r[3], 4, 0, 2, "placed");
    EXPECT_EQ(g_wildlife[3].startIdle, 1) << "Lua truth: 0 is true";
}

TEST_F(SpawnTest, SpawnPropTakesANameAVectorAndAFlag) {
    Spawn("goShrine");
    EXPECT_EQ(RunScoped("goShrine:SpawnProp(nil, Vector.New(0, 0, 0))"),
              "error: bad argument #1 to 'SpawnProp' (string expected, got nil)");
    // This message counts the Lua stack as it is, with self as 1 and the name as 2, so the Vector
    // is argument 3. The check above leaves self out and calls the name #1.
    EXPECT_EQ(RunScoped("goShrine:SpawnProp('Barrel', 1)"),
              "error: Failed to unbox argument 3 as a 'Vector' during method call -- got a 'number' instead");
    // The flag goes by Lua truth, so 1 sets it. SpawnGameObject's OnRoundRobinUpdate differs, as
    // it wants the boolean true.
    EXPECT_EQ(RunScoped("goShrine:SpawnProp('Barrel', Vector.New(0, 0, 0), 1)"), "");
    // One entry for three calls: the two that raised never got as far as the service.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "prop 11");
}

} // namespace
