// Creature state, properties, availability, ranks, overrides, moods, warp, display setters and
// the Weapon class, called from scripts; requests run when the script's scope ends.
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "lua/api/creature/lua_creature_config.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/creature/tests/creature_test_world.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_controller.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_engine_module.h"
#include "resources/wad_data_view.h"

#include <cstring>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;
using creaturetest::Doubles;

// Calls creature and weapon functions from scripts and compares the returned text, or the
// creature's own fields, with expected values. Vec helps by turning an expression that gives a
// vector into a script returning its components to three decimals. Services come from the shared
// Doubles; a test that needs other answers copies them, replaces a callback and installs the copy.
// The callbacks capture nothing, so their data sits in statics or in Current() objects that a test
// fills before running its scripts. Run suits reads and setters that act at once, while RunScoped
// is needed for requests, whose effects show after the scope ends.
std::string Vec(const std::string& expression) {
    return "local v = " + expression + " return string.format('%.3f %.3f %.3f', v.x, v.y, v.z)";
}

TEST_F(CreatureTest, PropertiesAreReadOnlyAndReadTheirRecords) {
    goSoldier* grunt = Creature("grunt", Brain::kAI, 1, 2, 3);
    // The spawn position differs from the creature's own 1, 2, 3, so the SpawnPosition check shows
    // which of them is read.
    grunt->spawnTransform.r[3] = Vec4_Set(4, 5, 6, 1);
    // The health meter: 50 of an attribute-scaled maximum of 200 (the Max term's base here).
    static dc::tMeterBase health{};
    health.Max.Base = 200.0f;
    ms::MeterHooks meterHooks{};
    meterHooks.evaluate = [](const dc::tModFloat* value, goCreature*, goCreature*) { return value->Base; };
    ms::MeterHooks_Install(&meterHooks);
    // The record keeps a pointer to the definition and the creature outlives this test body, hence
    // the static definition.
    grunt->meterRecords[0].definition = &health;
    // With the maximum of 200 this gives the expected percentage: 50 / 200 = 25.
    grunt->meterRecords[0].value = 50;
    LuaCreatureServices services = Doubles::Services();
    services.probe = [](goSoldier*, LuaCreatureProbe* out) {
        out->wallJumpValid = true;
        out->forwardDistance = 2.5f;
        out->jumpDirection[1] = 1;
        return true;
    };
    LuaCreatureServices_Set(&services);
    // The DistanceToVault row compares two properties first and gives 2.5 only if they are equal;
    // otherwise "and" would give false.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return grunt.HitPoints", "50"},
        {"return grunt.MaxHitPoints", "200"},
        {"return grunt.PercentageOfHealth", "25"},
        {"return grunt.DistanceToVault == grunt.CollisionProbeDistance and grunt.DistanceToVault", "2.5"},
        {"return grunt.HasValidDistanceToLedge", "true"},
        {"return grunt.HasValidDistanceToTraverseDown", "false"},
        {"return grunt.GroundLevel", "nil"},
        {"return select('#', grunt.OwnedPOI)", "1"},
        {"grunt.HitPoints = 3", "error: cannot set member 'HitPoints'"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    EXPECT_EQ(Run(Vec("grunt.SpawnFacing")), "0.000 0.000 -1.000") << "identity rotation faces -z";
    EXPECT_EQ(Run(Vec("grunt.SpawnPosition")), "4.000 5.000 6.000");
    EXPECT_EQ(Run(Vec("grunt.JumpDirection")), "0.000 1.000 0.000");

    grunt->meterRecords[0].definition = nullptr; // no health record
    // The current value is still 50, but without a definition there is no maximum to divide by, so
    // both properties answer 0.
    EXPECT_EQ(Run("return grunt.MaxHitPoints .. ' ' .. grunt.PercentageOfHealth"), "0 0");
    ms::MeterHooks_Install(nullptr);
}

TEST_F(CreatureTest, StateQueriesReadTheMoveSystem) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    LuaCreatureMoveState move;
    move.groundState = 2;
    move.syncMaster = true;
    move.phaseBase = 0;
    move.defaultContext = 77;
    Doubles::Current().moves[grunt] = move;
    // GetContext and GetActiveMovePercent answer from the second move, the one with the drives
    // flag: 9 and 0.5, not the first move's 0 and 0.25 or the default context 77. IsPlayingMove
    // also finds the first move, which does not drive.
    Doubles::Current().activeMoves[grunt] = {{StringHash64NoCase("RUN"), 0, 0, 0.25f},
                                             {StringHash64NoCase("Swing"), 9, kLuaCreatureMoveDrives, 0.5f}};
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return grunt:IsOnGround()", "true"},
        {"return grunt:IsJumping()", "false"},
        {"return grunt:IsDoingSyncMove()", "true"},
        {"return grunt:IsSyncSlave()", "false"},
        {"return grunt:IsPlayingMove('run')", "true"},
        {"return grunt:IsPlayingMove('walk')", "false"},
        {"return grunt:GetActiveMovePercent()", "0.5"},
        {"return grunt:GetPhase()", "1"},
        {"return grunt:GetContext() == LargeIntegerOf(9)", "true"},
        {"return grunt:IsWeaponEmbedded()", "false"},
        {"return grunt:IsInVehicle()", "false"},
        {"return select('#', grunt:TriggerMoveEvent(''))", "0"},
    };
    // Gives the script a number in the same form as GetContext's result, so that == compares like
    // with like.
    lua_register(L, "LargeIntegerOf", [](lua_State* S) {
        LuaPushLargeInteger(S, uint64_t(luaL_checkinteger(S, 1)));
        return 1;
    });
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    // The override takes the place of the phase base, and scripts count phases from 1: a base of 0
    // read as 1 above, and 4 reads as 5.
    Doubles::Current().moves[grunt].phaseOverride = 4;
    Doubles::Current().moves[grunt].groundState = 0;
    EXPECT_EQ(Run("return grunt:GetPhase() .. tostring(grunt:IsOnGround())"), "5false");
    EXPECT_EQ(Run(Vec("grunt.DebugGetMotionDebuggerRecordLocation(nil)")), "0.000 0.000 0.000");
}

// The camera's point on a creature: its registered camera target's, else the highest-priority
// target's own position, else 0.9 of its height above its object.
CameraTargetInfo g_targets[2];
// Kept apart from the array so that a count of 0 hides both targets while their data stays filled
// in.
int32_t g_targetCount = 0;

TEST_F(CreatureTest, CameraTargetPositionIsTheActiveTargetsPoint) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    // The middle extent, 2.0, serves as the height, so with no target the point is 0.9 * 2.0 = 1.8
    // above the object.
    grunt->bodyExtents = Vec4_Set(0.5f, 2.0f, 0.5f, 1.0f);
    CameraTargetAccess access{};
    // Writes no more than the caller's capacity and returns the number written.
    access.list = [](goGameObject*, CameraTargetInfo* out, int32_t capacity) {
        const int32_t n = g_targetCount < capacity ? g_targetCount : capacity;
        for (int32_t i = 0; i < n; ++i) out[i] = g_targets[i];
        return n;
    };
    CameraTargets_Install(&access);
    // Both targets carry a point of 9, 9, 9 that no check expects, so an answer taken from the
    // wrong field stands out. The priorities are 1 for Low and 5 for High.
    g_targets[0] = {nullptr, false, kCameraTargetOff,     "Low",
                    true,    1,     Vec4_Set(9, 9, 9, 1), Vec4_Set(1, 2, 3, 1)};
    g_targets[1] = {nullptr, false, kCameraTargetOff,     "High",
                    true,    5,     Vec4_Set(9, 9, 9, 1), Vec4_Set(4, 5, 6, 1)};
    g_targetCount = 0;
    EXPECT_EQ(Run(Vec("grunt:GetCameraTargetPosition()")), "0.000 1.800 0.000") << "no target";
    g_targetCount = 2;
    EXPECT_EQ(Run(Vec("grunt:GetCameraTargetPosition()")), "4.000 5.000 6.000") << "none registered";
    // Low is the one registered, so its point has to win although High has the greater priority.
    g_targets[0].registered = true;
    g_targets[0].targetPoint = Vec4_Set(7, 8, 9, 1);
    EXPECT_EQ(Run(Vec("grunt:GetCameraTargetPosition()")), "7.000 8.000 9.000") << "the registered one";
    CameraTargets_Install(nullptr);
}

TEST_F(CreatureTest, AvailabilityFollowsTheSoldierAndTheCombatSwitch) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    const char* kinds[] = {"IsAvailableForSync", "IsAvailableForBanter", "IsAvailableInLevel",
                           "IsAvailableForCombat", "IsUnoccupied"};
    for (const char* kind : kinds) EXPECT_EQ(Run(std::string("return grunt:") + kind + "()"), "true") << kind;
    grunt->availabilityFlags = 1u << 4; // raised, but no configuration to read it by
    EXPECT_EQ(Run("return grunt:IsAvailableForCombat()"), "true");
    Doubles::Current().combatSwitch = true;
    // Nothing but the switch has changed since the check above, so the raised flag alone does not
    // make the creature unavailable.
    EXPECT_EQ(Run("return grunt:IsAvailableForCombat()"), "false");
    EXPECT_EQ(Run("return grunt:IsAvailableForSync()"), "true") << "the switch is for combat only";
}

// Data behind the rank callbacks: ids in ordinal order, and a table from id to rank and zero-based
// ordinal. Both are filled together, so an id's ordinal is its index in the list.
struct Ranks {
    std::vector<uint64_t> ids;
    std::map<uint64_t, std::pair<uint8_t, int32_t>> table;
    static Ranks& Current() {
        static Ranks r;
        return r;
    }
};

TEST_F(CreatureTest, ActionRanks) {
    goSoldier* self = Creature("self", Brain::kAI, 0, 0, 0);
    goSoldier* near = Creature("near", Brain::kAI, 1, 0, 0);
    goSoldier* far = Creature("far", Brain::kAI, 5, 0, 0);
    Creature("unranked", Brain::kAI);
    // The object is static and keeps its contents between runs, so it is emptied before it is
    // filled.
    Ranks::Current() = Ranks{};
    // The loop order sets the ordinals: far 0, self 1, near 2. Self gets rank 1 and the other two
    // rank 0, while the creature called unranked is left out of both containers.
    for (goSoldier* c : {far, self, near}) {
        const uint64_t id = GameObjectId_Of(c->gameObject);
        Ranks::Current().table[id] = {uint8_t(c == self ? 1 : 0), int32_t(Ranks::Current().ids.size())};
        Ranks::Current().ids.push_back(id);
    }
    LuaCreatureServices services = Doubles::Services();
    services.actionRank = [](uint64_t id, uint8_t* rank, int32_t* ordinal) {
        auto it = Ranks::Current().table.find(id);
        // An id missing from the table has no rank; the script function then returns no value at
        // all, not nil, which select('#') shows as 0.
        if (it == Ranks::Current().table.end()) return false;
        *rank = it->second.first, *ordinal = it->second.second;
        return true;
    };
    // Hands out the vector's own storage, so the list must not grow or shrink while scripts use
    // it.
    services.rankedIds = [](const uint64_t** ids) {
        *ids = Ranks::Current().ids.data();
        return int32_t(Ranks::Current().ids.size());
    };
    LuaCreatureServices_Set(&services);
    // Script ordinals start at 1, so with three ranked creatures 0 and 4 are out of range. The
    // rank argument is cut to a byte: 256 becomes 0 and finds near, at distance 1, ahead of far at
    // 5. A creature may be its own nearest match, as the rank 1 row shows.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return far:GetActionRank() .. ' ' .. far:GetActionRankOrdinal()", "0 1"},
        {"return select('#', unranked:GetActionRank())", "0"},
        {"return Creature.GetCreatureWithOrdinalRank(1) == far", "true"},
        {"return Creature.GetCreatureWithOrdinalRank(0)", "nil"},
        {"return Creature.GetCreatureWithOrdinalRank(4)", "nil"},
        {"return self:GetNearestCreatureWithActionRank(0) == near", "true"},
        {"return self:GetNearestCreatureWithActionRank(256) == near", "true"},
        {"return self:GetNearestCreatureWithActionRank(1) == self", "true"},
        {"return self:GetNearestCreatureWithActionRank(2)", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

TEST_F(CreatureTest, CombatOverridesKeepTheLowSixteenBitsOfTheUnsignedValue) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    // Values lose their fraction, wrap to 32 unsigned bits and keep the low sixteen: 70000 - 65536
    // = 4464, while -2.9 becomes -2 and then 65534. A string that holds a number is converted by
    // Lua first.
    const struct {
        const char* value;
        uint16_t expected;
    } cases[] = {{"65536", 0}, {"-1", 65535}, {"2.7", 2}, {"70000", 4464}, {"-2.9", 65534}, {"'12'", 12}};
    for (const auto& c : cases) {
        // Cleared for each row, so a flag or value left by the row before cannot satisfy the
        // checks.
        grunt->aiOverrides = CreatureAIOverrides{};
        EXPECT_EQ(RunScoped(std::string("grunt:SetProximityWeight(") + c.value +
                            ") grunt:SetFightWeightLimit(" + c.value + ")"),
                  "")
            << c.value;
        EXPECT_EQ(grunt->aiOverrides.proximityWeight.set, 1) << c.value;
        EXPECT_EQ(grunt->aiOverrides.proximityWeight.value, c.expected) << c.value;
        // The fight weight limit is stored as a float, but it goes through the same sixteen-bit
        // cut first.
        EXPECT_EQ(grunt->aiOverrides.fightWeightLimit.value, float(c.expected)) << c.value;
    }
    // The fight weight limit is still set from the last row of the loop, so its revert has
    // something to clear. The priority is set and reverted within one scope, in that order.
    RunScoped(
        "grunt:SetAggressivePriority(5) grunt:RevertAggressivePriority() grunt:RevertFightWeightLimit()");
    EXPECT_EQ(grunt->aiOverrides.aggressivePriority.set, 0) << "a set then a revert leaves the data's value";
    EXPECT_EQ(grunt->aiOverrides.aggressivePriority.value, 0);
    EXPECT_EQ(grunt->aiOverrides.fightWeightLimit.set, 0);
    EXPECT_NE(Run("grunt:SetProjectileWeightLimit('x')").find("number expected"), std::string::npos);
    EXPECT_EQ(LuaNumberToUnsigned32(-1.0), 4294967295u);
    // Whole multiples of 2 to the 32nd drop out, which leaves the 5.
    EXPECT_EQ(LuaNumberToUnsigned32(4294967296.0 * 3 + 5), 5u);
}

TEST_F(CreatureTest, AMoodChangeStartsMove110OnlyWhenTheMaskChanges) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    // An implicit tree of three moods: root ANGRY, left and right children by hash order.
    static const uint32_t kMasks[] = {0x1, 0x2, 0x4};
    uint64_t keys[] = {StringHash64NoCase("ANGRY"), StringHash64NoCase("CALM"), StringHash64NoCase("SAD")};
    // Sorting makes the middle hash the root whatever its name: index 0 holds keys[1], and its
    // children at 1 and 2 hold keys[0] and keys[2]. The masks are laid out in the same order,
    // because a key and its mask share an index.
    std::sort(keys, keys + 3);
    Doubles& d = Doubles::Current();
    d.moodKeys = {keys[1], keys[0], keys[2]};
    d.moodMasks = {&kMasks[1], &kMasks[0], &kMasks[2]};
    const uint64_t hashes[] = {StringHash64NoCase("ANGRY"), StringHash64NoCase("CALM"),
                               StringHash64NoCase("SAD")};
    for (uint64_t hash : hashes)
        EXPECT_NE(LuaCreature_FindMood(d.moodKeys.data(), d.moodMasks.data(), 3, hash), nullptr);
    // A hash that is not in the tree ends the search with null.
    EXPECT_EQ(LuaCreature_FindMood(d.moodKeys.data(), d.moodMasks.data(), 3, 12345), nullptr);

    // Which mask a mood gets depends on how the hashes sort, so the expected mask is looked up,
    // not written as a constant.
    const uint32_t angry = *LuaCreature_FindMood(d.moodKeys.data(), d.moodMasks.data(), 3, hashes[0]);
    RunScoped("grunt:SetMood('angry')");
    EXPECT_EQ(grunt->moodMask, angry);
    // Three requests that leave the mask alone: a mood already set, the clearing of one not set,
    // and a name not in the tree.
    RunScoped("grunt:SetMood('ANGRY') grunt:ClearMood('calm') grunt:SetMood('nothing')");
    EXPECT_EQ(grunt->moodMask, angry) << "no change";
    RunScoped("grunt:ClearMood('Angry')");
    EXPECT_EQ(grunt->moodMask, 0u);
    // Two entries for five requests: the first set and the last clear changed the mask, and the
    // three in between started no move.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"move 110 grunt", "move 110 grunt"}));
}

TEST_F(CreatureTest, HalfFloatsTruncateSaturateAndKeepNaNQuiet) {
    // Bits that do not fit are cut off, not rounded: 1.0009765 lies just under the next half above
    // 1 and stays 0x3C00. 65519 still gives the largest finite half, 0x7BFF, while 65520 and
    // beyond become infinity with the sign kept. 6.1035156e-5 is the smallest normal half, 0x0400.
    const struct {
        float value;
        uint16_t half;
    } cases[] = {{1.0f, 0x3C00},     {-1.0f, 0xBC00},      {65519.0f, 0x7BFF},
                 {65520.0f, 0x7C00}, {-1e9f, 0xFC00},      {std::nanf(""), 0x7E00},
                 {0.0f, 0x0000},     {1.0009765f, 0x3C00}, {6.1035156e-5f, 0x0400}};
    for (const auto& c : cases) EXPECT_EQ(LuaCreature_HalfFromFloat(c.value), c.half) << c.value;
}

TEST_F(CreatureTest, WarpFacingCases) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    Doubles::Current().vehicle = true; // the matrix goes to the vehicle double
    // A vector loses its height first, so 1, 5, 0 faces along x, and one with nothing left on the
    // ground plane falls back to -z. A plain number is an angle in degrees from -z: 90 faces -x
    // and 180 faces +z.
    const struct {
        const char* facing;
        float x, z; // the facing the matrix gives (-z row)
    } cases[] = {
        {"Vector.New(0, 1, 0)", 0, -1},
        {"Vector.New(0, 0, 0)", 0, -1},
        {"Vector.New(1, 5, 0)", 1, 0},
        {"0", 0, -1},
        {"90", -1, 0},
        {"180", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunScoped(std::string("grunt:Warp(Vector.New(1, 2, 3), ") + c.facing + ")"), "")
            << c.facing;
        const Mat44& m = Doubles::Current().warped;
        // Forward is the negative of the matrix's third row, so the row is negated before it is
        // compared.
        EXPECT_NEAR(-Vec4_GetX(m.r[2]), c.x, 1e-5f) << c.facing;
        EXPECT_NEAR(-Vec4_GetZ(m.r[2]), c.z, 1e-5f) << c.facing;
        EXPECT_NEAR(Vec4_GetY(m.r[1]), 1.0f, 1e-6f) << "up is world up";
        EXPECT_NEAR(Vec4_GetY(m.r[3]), 2.0f, 1e-6f);
    }
    // The creature is argument 1, so the position is argument 2; a number there is refused,
    // although a number is accepted for the facing.
    EXPECT_EQ(Run("grunt:Warp(5, 0)").rfind("error: Failed to unbox argument 2 as a 'Vector'", 0), 0u);

    // No vehicle: a teleport. Mode 1 keeps the collision mode; the flag (only the boolean true)
    // asks mode 8, whose collision reset sets mode 4.
    Doubles::Current().vehicle = false;
    const struct {
        const char* flag;
        int32_t mode;
    } flags[] = {{"1", 2}, {"false", 2}, {"'yes'", 2}, {"true", kCollisionModeReset}};
    for (const auto& f : flags) {
        // Set again for each row, so that a mode the warp left alone reads 2 and cannot be taken
        // for the reset mode.
        grunt->collisionMode = 2;
        RunScoped(std::string("grunt:Warp(Vector.New(7, 0, 0), 90, ") + f.flag + ")");
        EXPECT_EQ(grunt->collisionMode, f.mode) << f.flag;
        // The move itself does not depend on the flag: the creature ends up at x = 7 in each row.
        EXPECT_NEAR(Vec4_GetX(grunt->WorldRow(3)), 7.0f, 1e-5f) << f.flag;
    }
    EXPECT_NE(Run("grunt:Warp(Vector.New(1, 2, 3), 'x')").find("number expected"), std::string::npos);
}

TEST_F(CreatureTest, DisplaySettersActOnSoldiersAtOnce) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    goSoldier* statue = Creature("statue", Brain::kNone);
    // Marks the grunt's object as a soldier. The statue's object is left without the flag, so the
    // same setter does nothing there.
    grunt->gameObject->flags |= kGoFlagSoldier;
    Run("grunt:ForceShowHealthBar() grunt:ForceShowHealthBar() grunt:ClearForceShowHealthBar() "
        "grunt:ClearForceHideHealthBar() statue:ForceShowHealthBar() "
        "grunt:SetOverrideStatusEffectIconParent('Ice')");
    // Show and clear count up and down rather than switch: 1 + 1 - 1 = 1, so the bar stays forced
    // until each request has been matched by a clear.
    EXPECT_EQ(grunt->healthBar.forceShow, 1);
    EXPECT_EQ(grunt->healthBar.forceHide, -1) << "not clamped";
    EXPECT_EQ(grunt->healthBar.statusIconParent, StringHash64NoCase("ICE"));
    EXPECT_EQ(statue->healthBar.forceShow, 0) << "not a soldier";
    // The decay is cut to a whole number, 2.9 to 2. Leaving out the argument of
    // SetInfluenceConeIsEnabled counts as false and undoes the true before it.
    Run("grunt:SetInfluenceCircleDecay(2.9) grunt:SetInfluenceConeIsEnabled(true) "
        "grunt:SetInfluenceConeIsEnabled()");
    EXPECT_EQ(Run("return grunt:GetInfluenceCircleDecay()"), "2");
    EXPECT_EQ(Run("return grunt:GetInfluenceConeIsEnabled()"), "false");
    EXPECT_EQ(Run("return select('#', grunt:SetPhotoModeFace('not read'))"), "0") << "photo mode is off";
    EXPECT_EQ(Run("return grunt:IsFootIKLocked()"), "false");
    // These two are requests, unlike the setters above, so they need a scope that ends before the
    // fields are read.
    RunScoped("grunt:SetTimeScaleMultiplier(0.5) grunt:ForceOverrideLastWeapon('Axe')");
    EXPECT_EQ(grunt->timeScaleFactors[kLuaTimeScaleMultiplierFactor], 0.5f);
    // Forcing the last weapon writes both the current and the previous weapon id.
    EXPECT_EQ(grunt->currentWeaponId, StringHash64NoCase("AXE"));
    EXPECT_EQ(grunt->previousWeaponId, StringHash64NoCase("AXE"));
}

TEST_F(CreatureTest, AttributeValuesAreBasePlusBonus) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    // Base and bonus share the index that the service gives for the name: 2 + 0.5 = 2.5.
    grunt->attributeBase[3] = 2, grunt->attributeBonus[3] = 0.5f;
    LuaCreatureServices services = Doubles::Services();
    // An index of -1 means there is no such attribute, which the script sees as an error naming
    // the attribute and the creature.
    services.attributeIndex = [](uint64_t hash) { return hash == StringHash64NoCase("STRENGTH") ? 3 : -1; };
    LuaCreatureServices_Set(&services);
    EXPECT_EQ(Run("return grunt:AttributeGetValue('Strength')"), "2.5");
    EXPECT_EQ(Run("return grunt:AttributeGetValue('')"), "error: Failed to find attribute  for grunt");
    EXPECT_EQ(Run("return grunt:AttributeGetValue('Luck')"),
              "error: Failed to find attribute Luck for grunt");
}

TEST_F(CreatureTest, TheContextConfigurationIsReadInsideItsDataOnly) {
    // The record and all that it points to sit in one block, so a single address range can stand
    // for the data and be cut short below.
    struct Block {
        LuaBanterContextConfig record;
        const char* loop[2];
        uint8_t weights[2];
        char texts[64];
    };
    alignas(8) static Block block{};
    // Three texts of five letters and a terminator make 18 bytes, so they start at offsets 0, 6
    // and 12.
    std::memcpy(block.texts, "Hello\0Loop1\0Loop2", 18);
    block.record.oneOffTimer = 1.5f;
    block.record.enterBanter = block.texts;
    block.loop[0] = block.texts + 6, block.loop[1] = block.texts + 12;
    block.record.loopBanter = block.loop;
    block.record.loopBanterCount = 2;
    block.weights[0] = 3, block.weights[1] = 7;
    block.record.oneOffWeights = block.weights;
    block.record.oneOffWeightCount = 2;
    block.record.contextType = 4;
    const auto* begin = reinterpret_cast<const uint8_t*>(&block);
    const WadDataView view{begin, begin + sizeof block};
    ASSERT_TRUE(LuaCreature_PushContextConfig(L, view, &block.record, "CFG_Camp"));
    // A successful push leaves the table on the stack; naming it as a global pops it and lets the
    // script read it.
    lua_setglobal(L, "config");
    // Lists are indexed from 1 in the script, so entry 2 is "Loop2" and the weight 7. Members left
    // unset differ by kind: a list becomes an empty table of length 0, a single text becomes nil.
    // The context name is the one passed in, not part of the record.
    EXPECT_EQ(
        Run("return config.EnterBanter .. ' ' .. config.LoopBanter[2] .. ' ' .. config.OneOffWeights[2] .. ' "
            "' "
            ".. config.OneOffWeightCount .. ' ' .. config.ContextType .. ' ' .. config.OneOffTimer .. ' ' .. "
            "config.BehaviorContextName .. ' ' .. #config.OneOffBanter .. tostring(config.ExitBanter)"),
        "Hello Loop2 7 2 4 1.5 CFG_Camp 0nil");

    // Eight bytes of text remain: "Hello" takes six with its terminator, so "Loop1" is cut after
    // two letters. One text that does not fit is enough to refuse the whole record.
    const WadDataView shorter{begin, begin + offsetof(Block, texts) + 8}; // "Loop2" lies outside
    EXPECT_FALSE(LuaCreature_PushContextConfig(L, shorter, &block.record, "CFG_Camp"));
    // At 8 bytes a pointer this count asks for 2 to the 33rd bytes, which would wrap to 0 in 32
    // bits, so the range check must not multiply in that width.
    block.record.loopBanterCount = 1u << 30;
    EXPECT_FALSE(LuaCreature_PushContextConfig(L, view, &block.record, "CFG_Camp"))
        << "a count beyond the data";
}

// A Weapon box of the object (its memo is the object's box).
int WeaponBox(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(L, kLuaBoxSize));
    // The tag is made from the box's address as well as its class, so it can be computed only once
    // the box has been allocated.
    body->tag = LuaBox_Tag(body, &g_LuaClassWeapon);
    // The box holds an id, not a pointer, so a box that outlives its object can be found empty
    // later. No object is stored as 0.
    body->word1 = object != nullptr ? GameObjectId_Of(object) : 0;
    body->word2 = 0;
    LuaPushClassMetatable(L, &g_LuaClassWeapon);
    // The metatable lies on top of the box, hence -2. Setting it pops it and leaves the box as the
    // function's single result.
    lua_setmetatable(L, -2);
    return 1;
}

TEST_F(CreatureTest, WeaponStatusIsReadForThrownWeaponsOnly) {
    goGameObject* axe = Spawn("axe");
    goGameObject* bow = Spawn("bow");
    static goGameObject* s_axe = axe;
    LuaCreatureServices services = Doubles::Services();
    // Axe and bow get the same status, stuck state and velocity and differ in kind alone, so the
    // bow's nil answers come from its kind being 2.
    services.throwable = [](goGameObject* object, int32_t* kind, int32_t* status, int32_t* stuck,
                            float v[3]) {
        *kind = object == s_axe ? 1 : 2;
        *status = 3, *stuck = 2;
        v[0] = 1, v[1] = 2, v[2] = 3;
        return true;
    };
    LuaCreatureServices_Set(&services);
    lua_register(L, "weapon", &WeaponBox);
    (void)bow;
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return weapon(axe).ThrowOutStatus .. ' ' .. weapon(axe).StuckState", "3 2"},
        {"return weapon(bow).ThrowOutStatus", "nil"},
        {"return select('#', weapon(axe):Retain())", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    EXPECT_EQ(Run(Vec("weapon(axe).Velocity")), "1.000 2.000 3.000");
    // Velocity has no nil answer: a weapon that is not of the thrown kind gives a zero vector,
    // unlike the two status members.
    EXPECT_EQ(Run(Vec("weapon(bow).Velocity")), "0.000 0.000 0.000");
    Destroy(axe);
    EXPECT_EQ(Run("return weapon(bow).StuckState"), "nil");
}

// Throwable and chained by the weapon description's kind and flag bytes; equality and nil by the
// weapon controller the box names.
TEST_F(CreatureTest, WeaponBoxesNameTheirWeaponController) {
    // A bare controller bound as the object's weapon controller, which is what weapon boxes look
    // for when they are compared or tested for nil.
    struct Weapon : goGameObjectController {
        explicit Weapon(goGameObject* o) { Bind(o, kGoControllerWeapon); }
    };
    goGameObject* axe = Spawn("axe");
    goGameObject* chain = Spawn("chain");
    goGameObject* bow = Spawn("bow");
    Spawn("rock"); // no controller
    Weapon axeWeapon(axe), chainWeapon(chain), bowWeapon(bow);
    static goGameObject* s_bow = bow;
    static goGameObject* s_chain = chain;
    LuaCreatureServices services = Doubles::Services();
    // The bow has the chain's flags, 0x10, but kind 2, so its two false answers show that the kind
    // is tested first. The rock would be described like the axe, yet it reads as not throwable
    // because it has no controller.
    services.weaponDescription = [](goGameObject* object, uint8_t* kind, uint8_t* flags) {
        *kind = object == s_bow ? 2 : 1;
        *flags = object == s_chain || object == s_bow ? 0x10 : 0x01;
        return true;
    };
    LuaCreatureServices_Set(&services);
    lua_register(L, "weapon", &WeaponBox);
    // Each weapon(...) call makes a new box, so the equal axes show that controllers are compared
    // and not the boxes themselves. The rock has no controller, so it is not even equal to itself
    // and counts as nil.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return tostring(weapon(axe).Throwable) .. tostring(weapon(axe).Chained)", "truefalse"},
        {"return tostring(weapon(chain).Throwable) .. tostring(weapon(chain).Chained)", "truetrue"},
        {"return tostring(weapon(bow).Throwable) .. tostring(weapon(bow).Chained)",
         "falsefalse"}, // not kind 1
        {"return tostring(weapon(rock).Throwable) .. tostring(weapon(rock).Chained)", "falsefalse"},
        {"return weapon(axe) == weapon(axe)", "true"},
        {"return weapon(axe) == weapon(chain)", "false"},
        {"return weapon(rock) == weapon(rock)", "false"}, // no weapon controller to be the same
        {"local w = weapon(axe) return tostring(debug.getmetatable(w).__isnil(w))", "false"},
        {"local w = weapon(rock) return tostring(debug.getmetatable(w).__isnil(w))", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    lua_pushnil(L);
    EXPECT_EQ(LuaToWeaponGameObject(L, -1), nullptr);
    lua_pop(L, 1);
    // A global keeps one box alive, so that the same box can be tested again after the controller
    // has gone.
    EXPECT_EQ(Run("held = weapon(axe)"), "");
    lua_getglobal(L, "held");
    EXPECT_EQ(LuaToWeaponGameObject(L, -1), axe);
    lua_pop(L, 1);
    // The object itself stays alive; just its weapon controller is unbound. The old box then turns
    // nil because the controller is looked up at each use.
    axe->controller->Unbind();
    EXPECT_EQ(Run("return tostring(debug.getmetatable(held).__isnil(held)) .. tostring(held.Throwable)"),
              "truefalse")
        << "once the object holds no weapon";
}

} // namespace

namespace {

// The list behind the activeWeapons callback. The test empties it at the end, so no pointers to
// its spawned objects stay in the static.
struct WeaponSet {
    std::vector<goGameObject*> objects;
    static WeaponSet& Current() {
        static WeaponSet w;
        return w;
    }
};

TEST_F(CreatureTest, ActiveWeaponsAreASnapshotReResolvedAtEachStep) {
    Creature("grunt", Brain::kAI);
    WeaponSet::Current().objects = {Spawn("axe"), Spawn("bow"), Spawn("spear")};
    LuaCreatureServices services = Doubles::Services();
    // Fills the caller's arrays up to their capacity and returns the count; the tweak pointers
    // stay null here.
    services.activeWeapons = [](goSoldier*, goGameObject** objects, const void** tweaks, int32_t capacity) {
        int32_t n = 0;
        for (goGameObject* o : WeaponSet::Current().objects)
            if (n < capacity) objects[n] = o, tweaks[n++] = nullptr;
        return n;
    };
    LuaCreatureServices_Set(&services);
    // A C function for Lua cannot capture, so the fixture travels as the closure's upvalue and is
    // read back inside it.
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(
        L,
        [](lua_State* S) {
            auto* self = static_cast<CreatureTest*>(lua_touserdata(S, lua_upvalueindex(1)));
            self->DestroyObject(WeaponSet::Current().objects[1]);
            return 0;
        },
        1);
    lua_setglobal(L, "dropBow");
    // The bow is destroyed during the first step, after the list was taken, so the loop still
    // makes three steps. A generic for stops at the first nil, so the second step must give a
    // value that is not nil and whose Weapon is nil; otherwise the spear would not be reached.
    EXPECT_EQ(Run("local out = {} for w in grunt:IterateActiveWeapons() do out[#out + 1] = tostring(w.Weapon "
                  "~= nil) "
                  "if #out == 1 then dropBow() end end return table.concat(out, ' ')"),
              "true false true")
        << "the destroyed bow is no object; the walk goes on";
    WeaponSet::Current() = WeaponSet{};
}

} // namespace
