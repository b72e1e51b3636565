// The "Player" class over the creature tests' world: who counts as the player, the lock-on
// queries and requests, the counters over a one-counter record, the weapon name and the marked
// weapon mode, and the speed control's choice of speed and locks.
#include "lua/api/player/lua_player.h"

#include "core/math/cubic_curve.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/lua_box.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_clients.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using creaturetest::Brain;

// Records what the service hooks were told, in call order. It is reached through a static because
// the hooks are plain function pointers, so the lambdas that fill them cannot capture the fixture.
struct Seen {
    std::vector<std::string> lockOn;
    std::vector<uint64_t> restored;
    static Seen& Current() {
        static Seen seen;
        return seen;
    }
};

// Sets up a world with one creature driven by a player controller and one driven by AI, both known
// to scripts by name. Changes asked for from Lua end up in Seen, where a test compares them after
// the script has run.
class PlayerClassTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        // The recorder is static and outlives a single test, so it is emptied here or entries of
        // an earlier test would show up in this one.
        Seen::Current() = Seen{};
        // Comes after the base SetUp because the player class builds on the creature class, which
        // has to be initialised first.
        LuaPlayerClassInit();
        LuaPlayerServices services;
        // Each entry reads "change target flag", with the change as its enum number: clearing the
        // target gives "1 0 off".
        services.lockOn = [](eLuaLockOnChange change, uint64_t target, bool on) {
            Seen::Current().lockOn.push_back(std::to_string(int(change)) + " " + std::to_string(target) +
                                             " " + (on ? "on" : "off"));
        };
        services.restoreWeaponMode = [](goPlayer*, uint64_t mode) {
            Seen::Current().restored.push_back(mode);
        };
        LuaPlayerServices_Set(&services);
        // The global table is the parent the "Player" class table is installed in. Both pushes are
        // dropped by the settop, so scripts start from an empty stack.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassPlayer, L, -1);
        lua_settop(L, 0);
        hero = Creature("hero", Brain::kPlayer);
        grunt = Creature("grunt", Brain::kAI, 4, 0, 0, 2);
    }
    void TearDown() override {
        LuaPlayerServices_Set(nullptr);
        // The mark is not part of the fixture and would carry over into the next test. The script
        // needs the Lua state, so it runs before the base TearDown; it also shows that the call
        // works without a Player argument.
        RunScoped("Player.ClearMarkedWeapon()");
        CreatureTest::TearDown();
    }
    goSoldier* hero = nullptr;
    goSoldier* grunt = nullptr;
};

TEST_F(PlayerClassTest, FindPlayerAndTheChecksFollowThePlayerController) {
    // The comparison holds because the box is memoized: finding the player gives the value already
    // stored as hero.
    EXPECT_EQ(Run("return Player.FindPlayer() == hero"), "true");
    EXPECT_EQ(Run("return hero:IsLockedOnTarget()"), "false");
    // A Player value still answers the creature methods.
    EXPECT_EQ(Run("return hero:IsHostile(grunt)"), Run("return grunt:IsHostile(hero)"));
    // Called with a dot so that argument 1 can be chosen freely: a creature without a player
    // controller, nil, the class table itself and a plain number are all refused with the same
    // error.
    const char* const refused[] = {"hero.IsLockedOnTarget(grunt)", "hero.IsLockedOnTarget(nil)",
                                   "hero.GetLockOnTarget(Player)", "hero.GetLeashZone(7)"};
    for (const char* script : refused)
        EXPECT_NE(Run(script).find("unbox argument 1 as a 'Player'"), std::string::npos) << script;
    // Takes away the global player while the hero value stays usable in Lua. That separates
    // functions that read the global player from those that read argument 1.
    creaturetest::Doubles::Current().player = nullptr;
    EXPECT_EQ(Run("return Player.FindPlayer()"), "nil");
    EXPECT_EQ(Run("return hero:GetCurrentWeapon()"), "Bare") << "the global player's, not argument 1's";
}

TEST_F(PlayerClassTest, TheLockOnTargetNeedsTheLockFlagAndAMoveTarget) {
    auto moves = std::make_unique<ms::MoveSystem>(hero);
    // The creature gets a raw pointer to an object owned by this test, so the pointer has to be
    // cleared before the test body ends.
    hero->moveSystem = moves.get();
    moves->target.handle = grunt->handle;
    goPlayer* player = creaturetest::Doubles::Current().player;
    // select('#') counts the returned values, which tells "returns nothing" apart from "returns
    // nil"; a plain comparison with nil would accept both.
    EXPECT_EQ(Run("return select('#', hero:GetLockOnTarget())"), "0") << "flag clear, target present";
    player->lockActive = 1;
    EXPECT_EQ(Run("return hero:GetLockOnTarget() == grunt"), "true");
    EXPECT_EQ(Run("return hero:IsLockedOnTarget()"), "true");
    // A zero handle stands for no target. The lock flag stays set, so this covers the other half
    // of the condition.
    moves->target.handle = 0;
    EXPECT_EQ(Run("return select('#', hero:GetLockOnTarget())"), "0") << "flag set, no target";
    // The fixture's creature outlives the local move system and must not keep pointing at it
    // during TearDown.
    hero->moveSystem = nullptr;
}

TEST_F(PlayerClassTest, LockOnRequestsReadTheirSwitchAsANumber) {
    const std::string gruntId = std::to_string(GameObjectId_Of(grunt->gameObject));
    // The switch is on for a number other than 0. Absent and nil count as off, 2 as on, and the
    // string '0' is converted to the number 0 and so is off.
    EXPECT_EQ(RunScoped("hero:EnableLockOnSystem() hero:EnableLockOnSystem(2) hero:EnableLockOnSystem('0') "
                        "hero:EnableLockOnCameraTracking(1) hero:EnableLockOnCreatureOverride(nil) "
                        "hero:SetLockOnTarget(grunt) hero:SetLockOnTarget(nil) hero:ClearLockOnTarget()"),
              "");
    // Camera tracking and the creature override report the same change, number 3. Setting a nil
    // target is still a set request, "0 0 on", and differs from a clear, "1 0 off".
    EXPECT_EQ(Seen::Current().lockOn,
              (std::vector<std::string>{"2 0 off", "2 0 on", "2 0 off", "3 0 on", "3 0 off",
                                        "0 " + gruntId + " on", "0 0 on", "1 0 off"}));
    Seen::Current().lockOn.clear();
    // Lua does not convert a boolean to a number, so true raises an error instead of switching the
    // system on, and no request is recorded.
    EXPECT_NE(RunScoped("hero:EnableLockOnSystem(true)").find("number expected"), std::string::npos);
    EXPECT_TRUE(Seen::Current().lockOn.empty());
}

TEST_F(PlayerClassTest, CountersGoByTheNoCaseHashAndAnAbsentOrZeroAmountPostsNothing) {
    pickuptest::PickupFixture f;
    auto* def = f.New<dc::tGlobal_tCounter>();
    // The record stores only the hash of the name, which is why scripts can write 'kills', 'KILLS'
    // or 'kIlLs' and reach the same counter.
    def->Name = StringHash64NoCase("Kills");
    def->Max = 100;
    f.global->PlayerCounter.Set(def, 1);
    f.Finish();
    // The database is filled before the counters are initialised over it.
    ASSERT_TRUE(PickupDb_Init(f.Source()));
    PlayerCounters_Init();
    // A sink that ignores its events; this test looks only at the counter values.
    PlayerCounters_SetEventSink([](int32_t, uint64_t, uint64_t, uint64_t) {});
    const uint64_t kills = StringHash64NoCase("Kills");

    EXPECT_EQ(RunScoped("hero:SetPlayerCounter('kills', 5)"), "");
    EXPECT_EQ(Run("return hero:GetPlayerCounter('KILLS')"), "5");
    // An unknown counter reads as 0 and raises no error.
    EXPECT_EQ(Run("return hero:GetPlayerCounter('deaths')"), "0");
    // An absent amount is not taken as 1: all three calls leave the counter at 5.
    RunScoped("hero:PlayerCounterAdd('Kills') hero:PlayerCounterAdd('Kills', nil) "
              "hero:PlayerCounterAdd('Kills', 0)");
    EXPECT_EQ(PlayerCounters_Get(kills), 5);
    // 5 - 2 + 1 = 4, so negative amounts are accepted and the increment adds one.
    RunScoped("hero:PlayerCounterAdd('Kills', -2) hero:IncrementPlayerCounter('kIlLs')");
    EXPECT_EQ(PlayerCounters_Get(kills), 4);

    // The name is tested with 7 > 3, a boolean, because Lua would accept a plain number as a
    // string.
    const std::string errors[][2] = {
        {"hero:SetPlayerCounter('Kills')", "number expected"},
        {"hero:PlayerCounterAdd('Kills', 'lots')", "number expected"},
        {"hero:GetPlayerCounter(7 > 3)", "string expected"},
        {"hero:IncrementPlayerCounter()", "string expected"},
    };
    for (const auto& [script, message] : errors)
        EXPECT_NE(RunScoped(script).find(message), std::string::npos) << script;
    // Still 4: the calls that raised an error changed nothing.
    EXPECT_EQ(PlayerCounters_Get(kills), 4);
    PlayerCounters_SetEventSink(nullptr);
    // The fixture f supplied the database's source and is a local, so the database is released
    // before f goes away. The counters are then initialised again without it, leaving nothing for
    // later tests.
    PickupDb_Release();
    PlayerCounters_Init();
}

TEST_F(PlayerClassTest, TheWeaponNameAndTheMarkedWeaponMode) {
    // The mode is matched by its case-insensitive hash, but the answer has fixed spelling:
    // "RIDARE" gives "Ridare". A mode outside the known ones, such as "Bow", falls back to "Bare".
    const struct {
        const char* mode;
        const char* name;
    } names[] = {{"Axe", "Axe"}, {"RIDARE", "Ridare"}, {"Bare", "Bare"}, {"Bow", "Bare"}};
    for (const auto& row : names) {
        hero->currentWeaponId = StringHash64NoCase(row.mode);
        EXPECT_EQ(Run("return hero:GetCurrentWeapon()"), row.name) << row.mode;
    }

    hero->currentWeaponId = StringHash64NoCase("Axe");
    RunScoped("hero:MarkCurrentWeaponMode()");
    // Changing the weapon after marking shows that the mark keeps the mode it was given, Axe, and
    // does not follow the creature.
    hero->currentWeaponId = StringHash64NoCase("Bare");
    EXPECT_EQ(LuaPlayer_MarkedWeaponMode(), StringHash64NoCase("Axe"));
    RunScoped("hero:RestoreMarkedWeapon() hero:RestoreMarkedWeapon()");
    EXPECT_EQ(Seen::Current().restored, std::vector<uint64_t>{StringHash64NoCase("Axe")})
        << "a restore uses the mark up";
    EXPECT_EQ(LuaPlayer_MarkedWeaponMode(), 0u);
    // This marks Bare and clears it again, so the restore finds 0 and the hook is not called; the
    // count stays at the one entry from before.
    RunScoped("hero:MarkCurrentWeaponMode() hero:ClearMarkedWeapon() hero:RestoreMarkedWeapon()");
    EXPECT_EQ(Seen::Current().restored.size(), 1u) << "nothing marked: nothing restored";
    EXPECT_EQ(LuaPlayer_MarkedWeaponMode(), 0u);
}

TEST_F(PlayerClassTest, SpeedControlChecksThePlayerAndTheCurve) {
    // Arguments are checked from the left. The first script fails on the player although the rest
    // is missing too; the second has a valid player and numbers and fails on the curve.
    const struct {
        const char* script;
        const char* message;
    } errors[] = {
        {"hero.SpeedControl_DetermineSplineSpeedAndInputLocks(grunt)", "unbox argument 1 as a 'Player'"},
        {"hero:SpeedControl_DetermineSplineSpeedAndInputLocks(grunt, grunt, 1, 2, 3, 4)",
         "unbox argument 2 as a 'NavCurve'"},
    };
    for (const auto& row : errors)
        EXPECT_NE(Run(row.script).find(row.message), std::string::npos) << row.script;
}

// x = s along [0, length] (an arc-length parameter).
CubicCurve* StraightCurve(float length) {
    // Row 2 is the coefficient of s and row 3 the constant, which gives x = s with w = 1. The knot
    // holds the end of the single segment and is written before UpdateEnd. The caller releases the
    // curve.
    CubicCurve* c = CubicCurve_Create(1, 4, 0);
    c->Rows()[2] = Vec4_Set(1, 0, 0, 0);
    c->Rows()[3] = Vec4_Set(0, 0, 0, 1);
    c->Knots()[0] = length;
    c->UpdateEnd();
    return c;
}

void PlaceAt(goSoldier* creature, float x, float z) {
    Mat44 world = Mat44_Identity();
    // Row 3 of the matrix holds the translation; the height stays 0.
    world.r[3] = Vec4_Set(x, 0, z, 1);
    creature->gameObject->transform.SetWorldMatrix(world);
}

// A "NavCurve" value over a 10 m straight curve client: the call measures it at the player's and
// the creature's objects.
TEST_F(PlayerClassTest, SpeedControlMeasuresTheCurveAtThePlayerAndTheCreature) {
    constexpr uint64_t kRail = 0x5eed'0000'0000'0001ull;
    testsupport::StartHashIdNodePool();
    NameRegistry* registry = NameRegistry_New();
    NameRegistry_Push(registry);
    // The curve is found through its hash: the header names kRail, the registry maps kRail to the
    // object, and this resolver turns the object into a CubicCurve. The cast is valid because the
    // registered object is the curve itself.
    wypCurveClient_SetResolver([](void* object) { return static_cast<const CubicCurve*>(object); });
    CubicCurve* line = StraightCurve(10.0f);
    ASSERT_TRUE(registry->AddHash(kRail, line));
    wypCurveHeader header{};
    header.nameHash = kRail;
    char name[] = "Rail";
    wypCurveClientParm parm;
    parm.curve = &header;
    parm.name = name;
    goGameObject* owner = Spawn("Rail");
    auto client = std::make_unique<wypCurveClient>(&parm, owner);
    // Keeps the type word from construction so that it can be put back before the client is
    // destroyed.
    const uint32_t born = client->typeWord;
    client->typeWord = kWypServerId | (uint32_t(kWypKindCurve) << kSvrKindShift); // as the server adds it
    client->clientIndex = 0;
    // The owner is given a pointer to this local array, so it has to be detached again before the
    // test ends.
    goClient* subObjects[1] = {client.get()};
    owner->subObjects = subObjects;
    owner->subObjectCount = 1;
    // The type word, the index and the owner's list are set before the client is turned into a Lua
    // value.
    LuaPushScriptObject(L, client.get());
    lua_setglobal(L, "rail");

    const char* const kCall =
        "local s, a, b, c = hero:SpeedControl_DetermineSplineSpeedAndInputLocks(rail, grunt, "
        "2, 1, 10, 20) return string.format('%g %s %s %s', s, a, b, c)";
    // The player is at 5 / 10 = 0.5 and the creature at 2 / 10 = 0.2. The lower parameter puts the
    // creature behind, which gives 0.2 and all three locks.
    PlaceAt(hero, 5, 0);
    PlaceAt(grunt, 2, 1);
    EXPECT_EQ(Run(kCall), "0.2 true true true") << "behind the player";
    // Now the creature is ahead at 0.9, and its distance to the player's point (5, 0, 0) is
    // sqrt(16 + 625), about 25.3, which exceeds the limit of 20.
    PlaceAt(grunt, 9, 25);
    EXPECT_EQ(Run(kCall), "10000 false false false") << "past the largest distance from the player's point";

    // Taken down in reverse: the owner lets go of the array, the client is destroyed with its
    // first type word, the resolver and registry go, and the curve is released last because the
    // registry still pointed at it.
    owner->subObjects = nullptr;
    owner->subObjectCount = 0;
    client->typeWord = born;
    client.reset();
    wypCurveClient_SetResolver(nullptr);
    NameRegistry_Pop();
    NameRegistry_Delete(registry);
    CubicCurve_Release(line);
}

// 70 zones "z0".."z69"; the player stands in those whose number the filter accepts.
bool (*g_zoneHolds)(uint64_t) = nullptr;

TEST_F(PlayerClassTest, LeashZonesListTheFirst64ContainingZonesInSearchOrder) {
    // Static so that the lambda can use it without a capture. The zones hand out pointers into
    // these strings, so the list is complete before the service is set and does not change
    // afterwards.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 70; ++i) names.push_back("z" + std::to_string(i));
    LuaAIServices ai{};
    ai.leashZones = [](LuaAILeashZone* out, int32_t capacity) {
        int32_t n = 0;
        // Ids are the zone number plus one, which keeps 0 out of use; zoneContains subtracts the
        // one again. The capacity bounds the writes to out.
        for (; n < 70 && n < capacity; ++n) out[n] = {uint64_t(n + 1), names[size_t(n)].c_str()};
        return n;
    };
    ai.zoneContains = [](uint64_t zone, const float*) { return g_zoneHolds(zone - 1); };
    LuaAIServices_Set(&ai);

    g_zoneHolds = [](uint64_t) { return false; };
    EXPECT_EQ(Run("return #hero:GetLeashZone()"), "0");
    EXPECT_EQ(Run("return hero:IsInsideLeashZone()"), "false");
    // Every odd zone holds the player, so t[k] is z(2k - 1) and t[35] is z69. Its place beyond the
    // 64th zone shows that the limit counts zones containing the player, not zones searched.
    g_zoneHolds = [](uint64_t n) { return n % 2 == 1; };
    EXPECT_EQ(Run("local t = hero:GetLeashZone() return #t .. ' ' .. t[1] .. ' ' .. t[35]"), "35 z1 z69");
    // With all 70 zones containing the player the list stops at 64 entries, z0 to z63.
    g_zoneHolds = [](uint64_t) { return true; };
    EXPECT_EQ(Run("local t = hero:GetLeashZone() return #t .. ' ' .. t[64]"), "64 z63");
    g_zoneHolds = [](uint64_t n) { return n == 5; };
    EXPECT_EQ(Run("return hero:IsInsideLeashZone()"), "true");
    // z6 exists but does not hold the player, "Z5" shows that zone names are case-sensitive, and
    // an unknown name answers false without an error.
    const struct {
        const char* name;
        const char* inside;
    } named[] = {{"z5", "true"}, {"z6", "false"}, {"Z5", "false"}, {"nowhere", "false"}};
    for (const auto& row : named)
        EXPECT_EQ(Run(std::string("return hero:IsInsideNamedLeashZone('") + row.name + "')"), row.inside)
            << row.name;
    EXPECT_NE(Run("return hero:IsInsideNamedLeashZone()").find("string expected"), std::string::npos);
    LuaAIServices_Set(nullptr);
}

TEST(SplineSpeed, TheCurveIsMeasuredAtTheClosestPointsAndTheStickTurnedByTheCamera) {
    CubicCurve* line = StraightCurve(10.0f);
    // With length 0 the parameters cannot be divided by the length; both are expected to be 0.
    CubicCurve* dot = StraightCurve(0.0f);
    const Mat44 facing = Mat44_Identity(); // x side, z back: the stick's up looks along -z
    // Turned a quarter to the right and pitched down: the stick's up looks along +x.
    const Mat44 turned = Mat44_FromRows(Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 1, 0, 0),
                                        Vec4_Set(-0.8f, 0.6f, 0, 0), Vec4_Set(0, 0, 0, 1));
    // In the first row the player's closest point is (2, 0, 0), so the creature at (5, 0, 4) is
    // sqrt(9 + 16) = 5 away; measured from the player itself it would be about 4.24. In the row
    // past both ends, the stick points back, but the player at x = 14 remains beyond the end, so
    // the parameter does not drop and the test is false.
    const struct {
        const char* what;
        const CubicCurve* curve;
        Vec4 player, creature;
        float x, up;
        const Mat44* camera;
        float tP, tQ, d;
        bool backward;
    } rows[] = {
        {"ahead, stick at rest", line, Vec4_Set(2, 0, 1, 1), Vec4_Set(5, 0, 4, 1), 0, 0, &facing, 0.2f, 0.5f,
         5, false},
        {"stick left: back along x", line, Vec4_Set(2, 0, 1, 1), Vec4_Set(5, 0, 4, 1), -1, 0, &facing, 0.2f,
         0.5f, 5, true},
        {"stick right", line, Vec4_Set(2, 0, 1, 1), Vec4_Set(5, 0, 4, 1), 0.5f, 0, &facing, 0.2f, 0.5f, 5,
         false},
        {"stick up across the curve", line, Vec4_Set(2, 0, 1, 1), Vec4_Set(5, 0, 4, 1), 0, 1, &facing, 0.2f,
         0.5f, 5, false},
        {"turned camera, stick up: ahead", line, Vec4_Set(2, 0, 0, 1), Vec4_Set(1, 2, 0, 1), 0, 1, &turned,
         0.2f, 0.1f, 2.236f, false},
        {"turned camera, stick down: back", line, Vec4_Set(2, 0, 0, 1), Vec4_Set(1, 2, 0, 1), 0, -0.2f,
         &turned, 0.2f, 0.1f, 2.236f, true},
        {"past both ends: held at the end", line, Vec4_Set(14, 0, 0, 1), Vec4_Set(-3, 0, 0, 1), -1, 0,
         &facing, 1, 0, 13, false},
        {"a curve without length", dot, Vec4_Set(2, 0, 0, 1), Vec4_Set(0, 3, 4, 1), -1, 0, &facing, 0, 0, 5,
         false},
    };
    for (const auto& r : rows) {
        const LuaSplineGeometry g =
            LuaPlayer_MeasureSpline(*r.curve, r.player, r.creature, r.x, r.up, *r.camera);
        EXPECT_NEAR(g.playerParam, r.tP, 1e-3f) << r.what;
        EXPECT_NEAR(g.creatureParam, r.tQ, 1e-3f) << r.what;
        // A wider tolerance than for the parameters, as 2.236 is the rounded square root of 5.
        EXPECT_NEAR(g.distance, r.d, 1e-2f) << r.what;
        EXPECT_EQ(g.backward, r.backward) << r.what;
    }
    CubicCurve_Release(line);
    CubicCurve_Release(dot);
}

TEST(SplineSpeed, TheBandsAndTheirLocks) {
    // Comparisons with NaN are false, so such input passes by the other bands and ends in the
    // middle one, at its lower bound of 1.0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // near 2 (alt 1), far 10, max 20 unless the row says otherwise.
    const struct {
        // The middle rows fit a ramp from 1 at near to 3 at far: distance 6 gives 1 + 2 * (6 - 2)
        // / (10 - 2) = 2. The far rows continue from 3 to 4 at max: 15 gives 3.5. Equal parameters
        // do not count as behind. At 1.5 the alternative near distance of 1 is already passed, so
        // lock A is off; with near 2 in use it is on.
        const char* what;
        float tP, tQ, d;
        bool backward, useAlt;
        float far, max;
        float speed;
        bool a, b, c;
    } rows[] = {
        {"behind the player", 0.5f, 0.4f, 15, false, true, 10, 20, 0.2f, true, true, true},
        {"behind, stick back", 0.5f, 0.4f, 15, true, true, 10, 20, 3.0f, true, true, true},
        {"within the alt near", 0.4f, 0.5f, 1, false, true, 10, 20, 0.2f, true, true, true},
        {"beyond max at the same param", 0.5f, 0.5f, 25, false, true, 10, 20, 10000, false, false, false},
        {"far band", 0.4f, 0.5f, 15, false, true, 10, 20, 3.5f, false, true, false},
        {"far band at max", 0.4f, 0.5f, 20, false, true, 10, 20, 4.0f, false, true, false},
        {"between alt near and near", 0.4f, 0.5f, 1.5f, false, true, 10, 20, 0.2f, false, true, true},
        {"within near, alt unused", 0.4f, 0.5f, 1.5f, true, false, 10, 20, 3.0f, true, true, true},
        {"middle band", 0.4f, 0.5f, 6, false, true, 10, 20, 2.0f, false, true, true},
        {"middle band, stick back", 0.4f, 0.5f, 6, true, true, 10, 20, 3.0f, false, true, true},
        {"far distance NaN: middle band bound", 0.4f, 0.5f, 6, false, true, nan, 20, 1.0f, false, true, true},
        {"distance NaN: middle band bound", 0.4f, 0.5f, nan, false, true, 10, 20, 1.0f, false, true, true},
    };
    for (const auto& r : rows) {
        LuaSplineSpeedInput in;
        in.playerParam = r.tP;
        in.creatureParam = r.tQ;
        in.distance = r.d;
        in.backward = r.backward;
        in.nearDistance = 2;
        in.nearDistanceAlt = 1;
        in.farDistance = r.far;
        in.maxDistance = r.max;
        in.useAlt = r.useAlt;
        const LuaSplineSpeed out = LuaPlayer_ChooseSplineSpeed(in);
        // Compares with a tolerance of a few float steps, since the ramps are computed and need
        // not hit the literal exactly.
        EXPECT_FLOAT_EQ(out.speed, r.speed) << r.what;
        EXPECT_EQ(out.lockA, r.a) << r.what;
        EXPECT_EQ(out.lockB, r.b) << r.what;
        EXPECT_EQ(out.lockC, r.c) << r.what;
    }
}

} // namespace

namespace {

// Aiming is blocked by the move flag 8 of the move system or of an active move; the reticle
// table copies the reticle's interface state; the properties that ask other systems answer
// through the services, nothing without them.
TEST_F(PlayerClassTest, AimTheReticleTableAndTheProperties) {
    EXPECT_EQ(Run("return hero:CanAim()"), "true") << "no move system: nothing blocks";
    auto moves = std::make_unique<ms::MoveSystem>(hero);
    hero->moveSystem = moves.get();
    // 8 | 16 blocks and 4 does not, so the flag is tested as a bit and not by comparing the whole
    // word.
    const struct {
        uint32_t flags;
        const char* canAim;
    } aims[] = {{0, "true"}, {4, "true"}, {8, "false"}, {8 | 16, "false"}};
    for (const auto& a : aims) {
        moves->activeList.stanceFlags = a.flags;
        EXPECT_EQ(Run("return hero:CanAim()"), a.canAim) << a.flags;
    }
    hero->moveSystem = nullptr;

    // The booleans go through tostring because Lua cannot concatenate them. Without reticle state
    // the table is still returned, filled with defaults.
    EXPECT_EQ(Run("local r = hero:GetReticleState() return r.HitType .. ' ' .. r.Mechanic .. ' ' .. "
                  "tostring(r.IsAiming) .. ' ' .. tostring(r.InvalidTarget) .. ' ' .. tostring(r.IsInRange)"),
              "None None false false false");
    EXPECT_EQ(Run("return hero.Axe == nil and hero.Ridare == nil and hero.ReticleTargetCreature == nil"),
              "true")
        << "no attachments, no reticle target";
    EXPECT_EQ(Run("local d = hero.SonReticleHitData return d.HitJointId .. ' ' .. tostring(d.HitGameObject)"),
              "-1 nil");
    // SetUp installs only the lock-on and restore hooks, so these three read null entries and give
    // their default answers.
    EXPECT_EQ(Run("return tostring(hero.Pad) .. ' ' .. tostring(hero.CurrentLevelWadName) .. ' ' .. "
                  "tostring(hero:IsUnderPOIControl())"),
              "nil nil false");

    // Starts from a copy of the current services so that the hooks from SetUp stay in place when
    // the changed set is installed.
    LuaPlayerServices services = LuaPlayerServices_Get();
    services.underPoiControl = [](goSoldier*) { return true; };
    services.levelWadName = [](goSoldier*) -> const char* { return "WAD_Zez100_Uzazi"; };
    LuaPlayerServices_Set(&services);
    EXPECT_EQ(Run("return hero.CurrentLevelWadName .. ' ' .. tostring(hero:IsUnderPOIControl())"),
              "WAD_Zez100_Uzazi true");
    // The hook would answer true for any creature, so this error shows that argument 1 is checked
    // as a player before the hook's answer counts.
    EXPECT_NE(Run("return hero.IsUnderPOIControl(grunt)").find("unbox argument 1 as a 'Player'"),
              std::string::npos);
}

} // namespace
