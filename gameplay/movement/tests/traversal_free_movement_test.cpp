// The traversal controller's free movement and guided path as the game reaches them: the creature
// frame's hook, the player's guidance, and the controller made and freed with its soldier.
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/poi_feature_context.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_guidance.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <gtest/gtest.h>

namespace {

using namespace mvtest;

// An unrotated placement faces -Z, because a creature faces against the third row of its matrix.
Mat44 Placed(float x, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
    return m;
}

class FreeMovementTest : public MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        // Installs the movement system's hooks into several global tables, the player's guidance
        // among them, so the tests go in through the same entries as the game.
        ms::Movement_InstallCoreHooks();
        // The fixture's soldier was made before the hooks: its controller by hand.
        controller = ms::TraversalController::Create(soldier);
        ASSERT_NE(controller, nullptr);
    }
    // The installed tables are global and would stay in place for later tests, so each one is
    // taken out again. The first test has already destroyed the controller by then, so Destroy
    // must accept a soldier that has none.
    void TearDown() override {
        ms::TraversalController::Destroy(soldier);
        PlayerGuidance_Install(nullptr);
        goObjectSeams_Install(nullptr);
        goWeaponSeams_Install(nullptr);
        goSupportSeams_Install(nullptr);
        CreatureFrameSeams_Install(nullptr);
        MotionCrowdHooks_Install(nullptr);
        MoveWorld::TearDown();
    }
    ms::TraversalController* controller = nullptr;
};

TEST_F(FreeMovementTest, SwitchingOnFromOffKeepsThePositionAndOtherFlagsStay) {
    // An unrelated bit is set beforehand. Free movement is bit 0x2, so on reads 0xA and off reads
    // 0x8; a switch that wrote the whole field would lose the 0x8.
    controller->traversalFlags = 0x8;
    struct Step {
        bool on;
        float x;
        bool expectOn;
        float expectReferenceX;
    };
    // Only the change from off to on stores the position. The second step asks for on again at x =
    // 5 and must keep 1, otherwise a caller that repeats the request every frame would drag the
    // reference along with the creature.
    const Step steps[] = {
        {true, 1.0f, true, 1.0f},   // on from off: stored
        {true, 5.0f, true, 1.0f},   // on from on: kept
        {false, 7.0f, false, 1.0f}, // off: cleared, the reference left
        {true, 9.0f, true, 9.0f},   // on again: the new position
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        soldier->SetWorldTransform(Placed(s.x, 2.0f));
        TraversalController_SetFreeMovement(soldier, s.on); // the creature frame's entry
        EXPECT_EQ(controller->FreeMovement(), s.expectOn);
        EXPECT_EQ(controller->traversalFlags, s.expectOn ? 0xA : 0x8);
        // The player's guidance asks through its own hook and has to see the same state as the
        // controller.
        EXPECT_EQ(PlayerGuidance_Installed().freeMovement(soldier), s.expectOn);
        EXPECT_FLOAT_EQ(Vec4_GetX(controller->freeMovementReference), s.expectReferenceX);
        EXPECT_FLOAT_EQ(Vec4_GetZ(controller->freeMovementReference), 2.0f);
    }
    // The heading reads the input against the facing kept at the switch.
    Mat44 turned = Placed(0.0f, 0.0f);
    // A quarter turn with rows 0 and 2 changed together, so the matrix remains a proper rotation.
    turned.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    turned.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f); // facing -X
    soldier->SetWorldTransform(turned);
    Vec4 facing = Vec4_Zero();
    ASSERT_TRUE(TraversalController_FreeMovementFacing(soldier, &facing));
    EXPECT_FLOAT_EQ(Vec4_GetZ(facing), -1.0f) << "still the facing when it went on";
    // Going off and on again is what takes a new facing; turning while it stays on does not.
    TraversalController_SetFreeMovement(soldier, false);
    TraversalController_SetFreeMovement(soldier, true);
    ASSERT_TRUE(TraversalController_FreeMovementFacing(soldier, &facing));
    EXPECT_FLOAT_EQ(Vec4_GetX(facing), -1.0f);
    TraversalController_SetFreeMovement(soldier, false);
    EXPECT_FALSE(TraversalController_FreeMovementFacing(soldier, &facing));
    // A creature without a controller: nothing to switch, and never in free movement.
    ms::TraversalController::Destroy(soldier);
    TraversalController_SetFreeMovement(soldier, true);
    EXPECT_FALSE(ms::TraversalController_FreeMovement(soldier));
}

TEST_F(FreeMovementTest, TheControllerIsMadeAndFreedWithItsSoldier) {
    const int32_t before = ms::TraversalController::Count();
    // This soldier is made after the hooks were installed, so creating it also makes its
    // controller, and deleting it must free that one and no other.
    goSoldier* other = MakeSoldier("other", &creature);
    ASSERT_NE(other, nullptr);
    ms::TraversalController* made = ms::TraversalController::Find(other);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ms::TraversalController::Count(), before + 1);
    EXPECT_NE(made, controller);
    delete other;
    EXPECT_EQ(ms::TraversalController::Count(), before);
    EXPECT_EQ(ms::TraversalController::Find(soldier), controller) << "the list still holds the first";
}

// What the replaced guidance services answer. It is static because the lambdas capture nothing,
// and the address of client serves only as a non-null handle.
struct Poi {
    int client = 0;
    PoiFeatureContext answer;
    bool held = true;
    static Poi& Get() {
        static Poi p;
        return p;
    }
};

TEST_F(FreeMovementTest, GuidanceLaysItsPathIntoTheHerosControllerAndLetsGoWithoutATarget) {
    Poi::Get() = Poi{};
    // Starts from the installed services and replaces two of them, so the calls that reach the
    // traversal controller remain the real ones.
    PlayerGuidanceServices s = PlayerGuidance_Installed();
    s.findHeldBy = [](goSoldier*) -> void* { return Poi::Get().held ? &Poi::Get().client : nullptr; };
    s.evaluate = [](void*, PoiFeatureContext* c) {
        // The answer overwrites the whole context, including the creature the caller filled in, so
        // that one is saved and put back.
        goSoldier* creature = c->creature;
        *c = Poi::Get().answer;
        c->creature = creature;
    };
    PlayerGuidance_Install(&s);
    PoiFeatureContext& c = Poi::Get().answer;
    c.hasTarget = 1;
    c.targetPosition = Vec4_Set(10.0f, 0.0f, 10.0f, 1.0f);
    c.targetDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    // The fields cross over under other names: value arrives as the path's arrival, approachValue2
    // as its value and approachByte2 as approach[0]. The numbers all differ, so a mix-up shows.
    c.value = 0x3F800000u;
    c.approachValue2 = 0.5f;
    c.approachByte2 = 7;
    c.withinRange = 1;
    // Stale values from an earlier guidance are replaced.
    controller->guidedPath.counter = 12;
    controller->guidedPath.arrivalByte = 3;
    controller->guidedPath.approach[1] = 4;

    goPlayer player;
    player.creature = soldier;
    soldier->SetWorldTransform(Placed(0.0f, 0.0f));
    player.UpdateGuidedMovement();
    const ms::TraversalGuidedPath& path = controller->guidedPath;
    EXPECT_TRUE(controller->FreeMovement());
    EXPECT_EQ(path.set, 1);
    // The count is checked against both ends first, because the last point is read at count - 1.
    ASSERT_GE(path.count, 1);
    ASSERT_LE(path.count, ms::TraversalGuidedPath::kPoints);
    EXPECT_EQ(path.straight, 0);
    EXPECT_FLOAT_EQ(Vec4_GetX(path.points[path.count - 1]), 10.0f) << "the path ends at the target";
    EXPECT_FLOAT_EQ(Vec4_GetZ(path.points[path.count - 1]), 10.0f);
    EXPECT_FLOAT_EQ(path.value, 0.5f);
    EXPECT_EQ(path.arrival, 0x3F800000u);
    EXPECT_EQ(path.counter, 0u);
    EXPECT_EQ(path.arrivalByte, 0);
    EXPECT_EQ(path.approach[0], 7);
    EXPECT_EQ(path.approach[1], 0);
    EXPECT_EQ(path.withinRange[0], 1);
    EXPECT_EQ(path.withinRange[1], 0);

    // Losing the target is enough to end free movement; the point of interest is still held.
    c.hasTarget = 0;
    player.UpdateGuidedMovement();
    EXPECT_FALSE(controller->FreeMovement()) << "no target hands the hero back";
    // The soldier belongs to the fixture, so the player lets go of it before going out of scope.
    player.creature = nullptr;
}

} // namespace
