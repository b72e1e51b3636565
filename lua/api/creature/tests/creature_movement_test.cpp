// The creature's movement overrides over recording doubles of its speed slots, locomotion
// controller, motion controller and traversal record: which slot decides the cap, what each
// request leaves on the controller, the forced path's ten points, and the argument errors.
#include "lua/api/creature/tests/creature_test_world.h"

#include "gameobjects/go_game_object.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using creaturetest::Brain;

struct MoveWorld {
    float slots[7] = {-1, -1, -1, -1, -1, -1, -1};
    LuaCreatureLocomotionOverrides locomotion;
    bool priorityReady = false;
    uint8_t directAiming = 0;
    LuaCreatureTraversal traversal;
};
MoveWorld* g_move = nullptr;

class CreatureMovementTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_move = &world_;
        LuaCreatureServices s = creaturetest::Doubles::Services();
        s.maxSpeedOverrides = [](goSoldier*) { return g_move->slots; };
        s.maxSpeed = [](goSoldier*) { return 6.5f; };
        s.locomotionOverrides = [](goSoldier*) { return &g_move->locomotion; };
        s.movementPriority = [](goSoldier*, int32_t* out) {
            *out = 7;
            return g_move->priorityReady;
        };
        s.directAimingMode = [](goSoldier*) { return &g_move->directAiming; };
        s.traversal = [](goSoldier*) -> const LuaCreatureTraversal* { return &g_move->traversal; };
        // A NavPath stands in as a table marked navPath whose entries are Vectors.
        s.navPathPoints = [](lua_State* S, int index, float(*out)[4], int32_t capacity) -> int32_t {
            if (!lua_istable(S, index)) return -1;
            lua_getfield(S, index, "navPath");
            const bool path = lua_toboolean(S, -1) != 0;
            lua_pop(S, 1);
            if (!path) return -1;
            int32_t n = 0;
            for (int i = 1; n < capacity; ++i, ++n) {
                lua_rawgeti(S, index, i);
                const bool point = LuaToVector(S, -1, out[n]);
                lua_pop(S, 1);
                if (!point) break;
            }
            return n;
        };
        LuaCreatureServices_Set(&s);
        draugr_ = Creature("Draugr", Brain::kAI, 0, 0, 0);
    }
    void TearDown() override {
        g_move = nullptr;
        CreatureTest::TearDown();
    }
    MoveWorld world_;
    goSoldier* draugr_ = nullptr;
};

TEST_F(CreatureMovementTest, TheFirstSetSpeedSlotDecidesAndANegativeOneGivesNoValue) {
    EXPECT_EQ(Run("return select('#', Draugr:GetMaxSpeedOverride())"), "0") << "every slot empty";
    world_.slots[2] = 3.0f;
    EXPECT_EQ(RunScoped("Draugr:SetMaxSpeedOverride(5)"), "");
    EXPECT_EQ(world_.slots[6], 5.0f) << "scripts write slot 6";
    EXPECT_EQ(Run("return Draugr:GetMaxSpeedOverride()"), "3");
    world_.slots[0] = -2.0f;
    EXPECT_EQ(Run("return select('#', Draugr:GetMaxSpeedOverride())"), "0") << "slot 0 holds -2";
    EXPECT_EQ(RunScoped("Draugr:ClearMaxSpeedOverride()"), "");
    EXPECT_EQ(world_.slots[6], -1.0f);
    EXPECT_EQ(Run("return Draugr:GetMaxSpeed()"), "6.5");
    const std::string wrong = Run("Draugr:SetMaxSpeedOverride('fast')");
    EXPECT_NE(wrong.find("number expected, got string"), std::string::npos) << wrong;
}

TEST_F(CreatureMovementTest, RequestsLeaveTheirValuesOnTheLocomotionController) {
    const LuaCreatureLocomotionOverrides& o = world_.locomotion;
    EXPECT_EQ(RunScoped("Draugr:SetAccelerationOverride(12) Draugr:SetDecelerationOverride(4) "
                        "Draugr:SetLocomotionSlowDownBehavior(1, 2, 3, 4, 5)"),
              "");
    EXPECT_EQ(o.accelerationOverride, 12.0f);
    EXPECT_EQ(o.decelerationOverride, 4.0f);
    EXPECT_EQ(o.slowDownEnabled, 1);
    EXPECT_EQ(o.slowDownParams[4], 5.0f);
    EXPECT_EQ(RunScoped("Draugr:ClearAccelerationOverride() Draugr:ClearLocomotionSlowDownBehavior()"), "");
    EXPECT_EQ(o.accelerationOverride, -1.0f);
    EXPECT_EQ(o.slowDownEnabled, 0);
    EXPECT_EQ(o.slowDownParams[4], 5.0f) << "the values stay";

    EXPECT_EQ(RunScoped("Draugr:SetNavCurve(nil)"), "");
    EXPECT_EQ(o.navCurveId, 0u);
    EXPECT_FLOAT_EQ(o.navCurveParams[3], 3.1415927f) << "maxPadAngle defaults to a half-turn";
    EXPECT_EQ(
        RunScoped("Draugr:SetNavCurve(nil, {Radius = 2, MaxTranslationAngle = 90, MaxRotationAngle = 0, "
                  "MaxPadAngle = 180, TaperDistance = 1})"),
        "");
    EXPECT_NEAR(o.navCurveParams[1], 1.5707963f, 1e-6f);
    EXPECT_EQ(o.navCurveParams[0], 2.0f);
    const std::string missing = RunScoped("Draugr:SetNavCurve(nil, {Radius = 2})");
    EXPECT_NE(missing.find("number expected, got nil"), std::string::npos) << missing;
    EXPECT_EQ(Run("return Draugr:GetNavCurve()"), "nil");
}

TEST_F(CreatureMovementTest, AForcedPathKeepsTenPointsAndPausesOnlyWhileSet) {
    LuaCreatureLocomotionOverrides& o = world_.locomotion;
    EXPECT_EQ(RunScoped("Draugr:PauseForcedPath(true)"), "");
    EXPECT_EQ(o.forcedPathPaused, 0) << "no forced path: nothing";
    EXPECT_EQ(
        RunScoped(
            "local p = {navPath = true} for i = 1, 12 do p[i] = Vector.New(i) end "
            "Draugr:ClearForcedPath() Draugr:SetForcedPath(2, 3.5, p, {AllowCloseRangePathfind = true})"),
        "");
    EXPECT_EQ(o.forcedPathCount, 10);
    EXPECT_EQ(o.forcedPathPoints[9][0], 10.0f);
    EXPECT_EQ(o.forcedPathRepeatMode, 2);
    EXPECT_EQ(o.forcedPathSpeed, 3.5f);
    EXPECT_EQ(o.closeRangePathfindDistance, 0.5f);
    EXPECT_EQ(o.forcedPathActive, 1);
    EXPECT_EQ(RunScoped("Draugr:PauseForcedPath(1)"), "");
    EXPECT_EQ(o.forcedPathPaused, 1);
    EXPECT_EQ(RunScoped("Draugr:ClearForcedPath()"), "");
    EXPECT_EQ(o.forcedPathCount, 0);
    EXPECT_EQ(o.forcedPathSpeed, 4.0f);
    EXPECT_EQ(o.forcedPathPoints[0][3], 1.0f);
    EXPECT_EQ(o.closeRangePathfindDistance, 0.5f) << "a clear leaves it";
    EXPECT_EQ(Run("Draugr:SetForcedPath(1, 2, {})").rfind("error: Failed to unbox argument", 0), 0u);
}

TEST_F(CreatureMovementTest, DirectSettersPriorityAndNearbyTraversalMoves) {
    EXPECT_EQ(Run("Draugr:SetPathingCutOutRadius(3) return Draugr:GetPathingCutOutRadius()"), "0")
        << "not a soldier: nothing";
    draugr_->gameObject->flags |= kGoFlagSoldier;
    EXPECT_EQ(Run("Draugr:SetPathingCutOutRadius(3) return Draugr:GetPathingCutOutRadius()"), "3");
    EXPECT_EQ(Run("Draugr:SetDirectAimingModeIsEnabled(0) return Draugr:GetDirectAimingModeIsEnabled()"),
              "true");
    EXPECT_EQ(Run("return Draugr:GetMovementPriority()"),
              "error: Unable to retrieve movement priority: creature's motion controller is missing!");
    world_.priorityReady = true;
    EXPECT_EQ(Run("return Draugr:GetMovementPriority()"), "7");

    static int s_ref = 0;
    LuaCreatureTraversalSlot& slot = world_.traversal.slots[0];
    slot.first = &s_ref;
    slot.moveName = "TRV_Vault";
    slot.start[0] = 3.0f;
    slot.start[1] = 1.0f;
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('trv_vault', 3.5, 2)"), "true");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 3, 2)"), "false") << "strictly nearer";
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 4, 1)"), "false");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Jump', 9, 9)"), "false");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 'x', 2)"),
              "error: bad argument #2 to 'IsNearTraversalMove' (Expected maxDistanceXZ.)");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 1)"),
              "error: bad argument #3 to 'IsNearTraversalMove' (Expected maxDistanceY.)");
}

} // namespace
