// The creature's movement overrides over recording doubles of its speed slots, locomotion
// controller, motion controller and traversal record: which slot decides the cap, what each
// request hands the controller, the forced path's ten points, and the argument errors.
#include "lua/api/creature/tests/creature_test_world.h"

#include "gameobjects/go_game_object.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using creaturetest::Brain;

// Everything the service doubles read or write for one test. Tests change the fields directly
// between scripts, so a script sees the new value on its next call.
struct MoveWorld {
    // A slot holding -1 counts as empty and is passed over. The scan runs from index 0 up, and the
    // first slot that isn't -1 ends it, even when its value is another negative number.
    float slots[7] = {-1, -1, -1, -1, -1, -1, -1};
    std::vector<LuaLocomotionChange> changes; // what reached the controller, in order
    // When false, the changeLocomotion double returns false and records nothing.
    bool hasController = true;
    bool priorityReady = false;
    uint8_t directAiming = 0;
    LuaCreatureTraversal traversal;
};
// The service lambdas capture nothing, so they reach the running test's state through this
// pointer. They don't check it for null, so it has to be set before a script can call them.
MoveWorld* g_move = nullptr;

class CreatureMovementTest : public creaturetest::CreatureTest {
protected:
    // The base world comes up first, then g_move, then the services, and the creature last, so the
    // doubles are in place before anything can use them.
    void SetUp() override {
        CreatureTest::SetUp();
        g_move = &world_;
        LuaCreatureServices s = creaturetest::Doubles::Services();
        // Hands out the live array rather than a copy, so a script's write shows up in
        // world_.slots.
        s.maxSpeedOverrides = [](goSoldier*) { return g_move->slots; };
        s.maxSpeed = [](goSoldier*) { return 6.5f; };
        s.changeLocomotion = [](goSoldier*, const LuaLocomotionChange& change) {
            if (!g_move->hasController) return false;
            g_move->changes.push_back(change);
            return true;
        };
        // Writes 7 even when it returns false. A caller that ignored the result would therefore
        // answer 7 instead of raising the error that the last test expects.
        s.movementPriority = [](goSoldier*, int32_t* out) {
            *out = 7;
            return g_move->priorityReady;
        };
        s.directAimingMode = [](goSoldier*) { return &g_move->directAiming; };
        s.traversal = [](goSoldier*) -> const LuaCreatureTraversal* { return &g_move->traversal; };
        // A NavPath stands in as a table marked navPath whose entries are Vectors.
        s.navPathPoints = [](lua_State* S, int index, float(*out)[4], int32_t capacity) -> int32_t {
            // Returns -1 for something that isn't a path, which keeps it apart from 0, a path with
            // no points. The table check comes first because lua_getfield raises an error on a
            // value that can't be indexed.
            if (!lua_istable(S, index)) return -1;
            lua_getfield(S, index, "navPath");
            const bool path = lua_toboolean(S, -1) != 0;
            lua_pop(S, 1);
            if (!path) return -1;
            int32_t n = 0;
            // Lua entries count from 1 and out counts from 0, so i stays at n + 1. With 12 Vectors
            // and a capacity of 10 the loop stops at n = 10; with one Vector, entry 2 is nil and n
            // stays 1.
            for (int i = 1; n < capacity; ++i, ++n) {
                lua_rawgeti(S, index, i);
                const bool point = LuaToVector(S, -1, out[n]);
                // Popped before the break, so the stack is level on both exits. A negative index
                // also keeps pointing at the path table on the next round.
                lua_pop(S, 1);
                if (!point) break;
            }
            return n;
        };
        LuaCreatureServices_Set(&s);
        draugr_ = Creature("Draugr", Brain::kAI, 0, 0, 0);
    }
    // The pointer is cleared before the base teardown, so the movement doubles must not be called
    // from here on.
    void TearDown() override {
        g_move = nullptr;
        CreatureTest::TearDown();
    }
    MoveWorld world_;
    goSoldier* draugr_ = nullptr;
};

TEST_F(CreatureMovementTest, TheFirstSetSpeedSlotDecidesAndANegativeOneGivesNoValue) {
    // select('#') counts results, so it tells returning nothing (0) from returning nil (1).
    EXPECT_EQ(Run("return select('#', Draugr:GetMaxSpeedOverride())"), "0") << "every slot empty";
    world_.slots[2] = 3.0f;
    EXPECT_EQ(RunScoped("Draugr:SetMaxSpeedOverride(5)"), "");
    EXPECT_EQ(world_.slots[6], 5.0f) << "scripts write slot 6";
    // Slot 2 holds 3 and slot 6 holds 5. The lower index wins, so the script's own override stays
    // hidden while an earlier slot is set.
    EXPECT_EQ(Run("return Draugr:GetMaxSpeedOverride()"), "3");
    // -2 isn't the empty mark, so the scan stops at slot 0. Being negative it yields no value, and
    // the 3 in slot 2 is never reached.
    world_.slots[0] = -2.0f;
    EXPECT_EQ(Run("return select('#', Draugr:GetMaxSpeedOverride())"), "0") << "slot 0 holds -2";
    EXPECT_EQ(RunScoped("Draugr:ClearMaxSpeedOverride()"), "");
    EXPECT_EQ(world_.slots[6], -1.0f);
    EXPECT_EQ(Run("return Draugr:GetMaxSpeed()"), "6.5");
    const std::string wrong = Run("Draugr:SetMaxSpeedOverride('fast')");
    EXPECT_NE(wrong.find("number expected, got string"), std::string::npos) << wrong;
}

TEST_F(CreatureMovementTest, RequestsHandTheirValuesToTheLocomotionControllerWhenTheScopeEnds) {
    // Refers to the vector itself, so it stays valid through clear() and later pushes; a reference
    // to an element would not.
    const std::vector<LuaLocomotionChange>& c = world_.changes;
    EXPECT_EQ(
        RunScoped("Draugr:SetAccelerationOverride(12) Draugr:SetDecelerationOverride(4) "
                  "Draugr:SetLocomotionSlowDownBehavior(1, 2, 3, 4, 5) Draugr:ClearAccelerationOverride() "
                  "Draugr:ClearLocomotionSlowDownBehavior()"),
        "");
    // An ASSERT, because the lines below index up to c[4] and would read past the end if a request
    // were lost.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].kind, kLuaLocoAcceleration);
    EXPECT_EQ(c[0].values[0], 12.0f);
    EXPECT_EQ(c[1].kind, kLuaLocoDeceleration);
    EXPECT_EQ(c[1].values[0], 4.0f);
    EXPECT_EQ(c[2].kind, kLuaLocoSlowDown);
    EXPECT_EQ(c[2].values[2], 3.0f);
    EXPECT_EQ(c[2].values[4], 5.0f);
    EXPECT_EQ(c[3].kind, kLuaLocoAcceleration);
    EXPECT_EQ(c[3].values[0], -1.0f) << "a clear is -1";
    // Clearing the slow-down has a kind of its own, unlike the acceleration clear, which reuses
    // the setter's kind with -1.
    EXPECT_EQ(c[4].kind, kLuaLocoClearSlowDown);

    world_.changes.clear();
    EXPECT_EQ(RunScoped("Draugr:SetNavCurve(nil)"), "");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, kLuaLocoNavCurve);
    EXPECT_EQ(c[0].curve, 0u);
    EXPECT_FLOAT_EQ(c[0].values[3], 3.1415927f) << "maxPadAngle defaults to a half-turn";
    EXPECT_EQ(
        RunScoped("Draugr:SetNavCurve(nil, {Radius = 2, MaxTranslationAngle = 90, MaxRotationAngle = 0, "
                  "MaxPadAngle = 180, TaperDistance = 1})"),
        "");
    ASSERT_EQ(c.size(), 2u);
    // 90 degrees times pi / 180 is 1.5707963.
    EXPECT_NEAR(c[1].values[1], 1.5707963f, 1e-6f) << "degrees to radians";
    EXPECT_EQ(c[1].values[0], 2.0f);
    EXPECT_EQ(c[1].values[4], 1.0f);
    // Defaults stand in only for an options table left out altogether. Once a table is given, a
    // field missing from it raises an error.
    const std::string missing = RunScoped("Draugr:SetNavCurve(nil, {Radius = 2})");
    EXPECT_NE(missing.find("number expected, got nil"), std::string::npos) << missing;
    const std::string slow = RunScoped("Draugr:SetLocomotionSlowDownBehavior(1, 2, 3, 4)");
    EXPECT_NE(slow.find("number expected, got no value"), std::string::npos) << slow;
    EXPECT_EQ(c.size(), 2u) << "a raised call posts nothing";
    EXPECT_EQ(Run("return Draugr:GetNavCurve()"), "nil");

    // The controller's refusal doesn't reach the script, so a creature without one ignores the
    // request quietly.
    world_.hasController = false;
    EXPECT_EQ(RunScoped("Draugr:SetDecelerationOverride(2)"), "") << "no controller: no error";
}

TEST_F(CreatureMovementTest, AForcedPathCarriesTenPointsItsOptionsAndThePause) {
    const std::vector<LuaLocomotionChange>& c = world_.changes;
    // Each point's x is its own index, so the points that survive the cut can be recognised:
    // points[9] must have x = 10, and 11 and 12 are dropped.
    EXPECT_EQ(RunScoped("local p = {navPath = true} for i = 1, 12 do p[i] = Vector.New(i) end "
                        "Draugr:SetForcedPath(2, 3.5, p, {AllowCloseRangePathfind = true}) "
                        "Draugr:SetForcedPath(1.9, 2, {navPath = true, Vector.New(7)}) "
                        "Draugr:PauseForcedPath(1) Draugr:PauseForcedPath() Draugr:ClearForcedPath()"),
              "");
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].kind, kLuaLocoForcedPath);
    EXPECT_EQ(c[0].count, 10) << "the first ten only";
    EXPECT_EQ(c[0].points[9][0], 10.0f);
    EXPECT_EQ(c[0].repeatMode, 2);
    EXPECT_EQ(c[0].speed, 3.5f);
    EXPECT_EQ(c[0].arrivalDistance, -1.0f);
    // AllowCloseRangePathfind turns into a distance of 0.5. The arrival distance isn't among the
    // options given, so it keeps its unset value of -1.
    EXPECT_EQ(c[0].closeRangeDistance, 0.5f);
    EXPECT_EQ(c[1].count, 1);
    EXPECT_EQ(c[1].repeatMode, 1) << "an integer truncated toward zero";
    EXPECT_EQ(c[1].closeRangeDistance, -1.0f) << "no options table";
    // The path has one point, so index 1 is the first slot past its count.
    EXPECT_EQ(c[1].points[1][3], 1.0f) << "slots not given hold (0, 0, 0, 1)";
    EXPECT_EQ(c[2].kind, kLuaLocoPauseForcedPath);
    EXPECT_EQ(c[2].paused, 1);
    EXPECT_EQ(c[3].paused, 0) << "a missing argument is false";
    EXPECT_EQ(c[4].kind, kLuaLocoClearForcedPath);
    // rfind from position 0 that returns 0 is a starts-with test. A table without the navPath mark
    // makes the double return -1, which ends in this error.
    EXPECT_EQ(Run("Draugr:SetForcedPath(1, 2, {})").rfind("error: Failed to unbox argument", 0), 0u);
    const std::string speed = Run("Draugr:SetForcedPath(1, 'fast', {navPath = true})");
    EXPECT_NE(speed.find("number expected, got string"), std::string::npos) << speed;
}

TEST_F(CreatureMovementTest, DirectSettersPriorityAndNearbyTraversalMoves) {
    // Setter and getter share one script and the value is read straight back, so these setters
    // write at once instead of waiting for a scope to end.
    EXPECT_EQ(Run("Draugr:SetPathingCutOutRadius(3) return Draugr:GetPathingCutOutRadius()"), "0")
        << "not a soldier: nothing";
    draugr_->gameObject->flags |= kGoFlagSoldier;
    EXPECT_EQ(Run("Draugr:SetPathingCutOutRadius(3) return Draugr:GetPathingCutOutRadius()"), "3");
    // In Lua the number 0 is true, so passing 0 enables the mode.
    EXPECT_EQ(Run("Draugr:SetDirectAimingModeIsEnabled(0) return Draugr:GetDirectAimingModeIsEnabled()"),
              "true");
    EXPECT_EQ(Run("return Draugr:GetMovementPriority()"),
              "error: Unable to retrieve movement priority: creature's motion controller is missing!");
    world_.priorityReady = true;
    EXPECT_EQ(Run("return Draugr:GetMovementPriority()"), "7");

    static int s_ref = 0;
    // A reference into the record the traversal double returns, so the edits below are what the
    // query reads.
    LuaCreatureTraversalSlot& slot = world_.traversal.slots[0];
    slot.first = &s_ref;
    slot.moveName = "TRV_Vault";
    slot.start[0] = 3.0f;
    slot.start[1] = 1.0f;
    // The creature stands at the origin, so the move starts 3 away horizontally and 1 vertically.
    // 3 < 3.5 and 1 < 2 both hold, and the name matches whatever its case.
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('trv_vault', 3.5, 2)"), "true");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 3, 2)"), "false") << "strictly nearer";
    // The vertical limit is strict too: 1 < 1 fails although 3 < 4 holds.
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 4, 1)"), "false");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Jump', 9, 9)"), "false");
    // The argument number leaves out the creature before the colon, so the distance after the name
    // is #2.
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 'x', 2)"),
              "error: bad argument #2 to 'IsNearTraversalMove' (Expected maxDistanceXZ.)");
    EXPECT_EQ(Run("return Draugr:IsNearTraversalMove('TRV_Vault', 1)"),
              "error: bad argument #3 to 'IsNearTraversalMove' (Expected maxDistanceY.)");
}

} // namespace
