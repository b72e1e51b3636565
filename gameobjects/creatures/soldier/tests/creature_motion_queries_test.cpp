// The movement queries of a creature: the movement-state flag word by collision mode and state,
// the settled-for-save tests in their order, the rider look-up (the first vehicle in the handle
// list wins), the attribute sum.
#include "gameobjects/creatures/soldier/creature_motion_queries.h"

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

namespace {

using namespace gotest;

// Soldiers are built in raw blocks, their mode, flag and state fields are written directly, and
// the movement queries are checked against them. The hooks that SetUp installs read two globals,
// so a test changes an answer of the query seams by assigning the global before it asks. The rider
// test registers vehicle controllers in the global handle list, whose order decides which vehicle
// answers for a rider.
bool g_sync = false;
int32_t g_vehicleState = -1;

class MotionQueriesTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // The hooks capture nothing and read these globals at call time, so a value left by the
        // previous test would leak into this one without the reset.
        g_sync = false;
        g_vehicleState = -1;
        CreatureQuerySeamHooks hooks{};
        hooks.syncParticipant = [](goSoldier*) { return g_sync; };
        hooks.vehicleState = [](goSoldier*) { return g_vehicleState; };
        CreatureQuerySeams_Install(&hooks);
    }
    void TearDown() override {
        CreatureQuerySeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        // Each soldier gets its own heap block, so pointers handed out earlier stay valid when
        // blocks_ grows. Freeing a block releases raw bytes and runs no goSoldier destructor.
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

TEST_F(MotionQueriesTest, MovementStateFlagsByModeAndState) {
    goSoldier* s = Soldier("Runner");
    struct Case {
        int32_t mode;
        uint32_t soldierFlags;
        uint32_t stateWord;
        int32_t deathState;
        bool sync;
        int32_t want;
    };
    // Mode 0 answers -1, whereas mode 6 answers 0, an empty flag word. The attached bit needs just
    // one of three causes: the carried flag, the passenger state or taking part in a synchronised
    // move.
    const Case cases[] = {
        {0, 0, 0, 0, false, -1},
        {1, 0, 0, 0, false, kMoveStateGrounded},
        {2, 0, 0, 0, false, kMoveStateGrounded},
        {3, 0, 0, 0, false, kMoveStateMode3},
        {4, 0, 0, 0, false, kMoveStateMode4},
        {5, 0, 0, 0, false, kMoveStateMode5},
        {6, 0, 0, 0, false, 0},
        {1, kSoldierFlagCarried, 0, 0, false, kMoveStateGrounded | kMoveStateAttached},
        {1, 0, kCreatureStatePassenger, 0, false, kMoveStateGrounded | kMoveStateAttached},
        {1, 0, 0, 0, true, kMoveStateGrounded | kMoveStateAttached},
        {1, 0, 0, 1, false, kMoveStateGrounded | kMoveStateDeadOrDying},
    };
    // One soldier serves all rows, so each pass writes every input; a skipped field would keep the
    // value of the row before.
    for (const Case& c : cases) {
        s->collisionMode = c.mode;
        s->soldierFlags = c.soldierFlags;
        s->stateWord = c.stateWord;
        s->deathState = c.deathState;
        g_sync = c.sync;
        EXPECT_EQ(s->GetMovementStateFlags(), c.want) << "mode " << c.mode;
    }
}

TEST_F(MotionQueriesTest, SettledForSaveFailsAtTheFirstFailingTest) {
    goSoldier* s = Soldier("Hero");
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t soldierFlags;
        uint32_t stateWord;
        int32_t deathState;
        bool want;
    };
    // Each failing row differs from "standing" in a single input, which pins the failure to that
    // test. Mode 1 passes without the settled flag, while mode 4 passes only with it.
    const Case cases[] = {
        {"standing", 1, 0, 0, 0, true},
        {"collision reset this frame", 1, kSoldierFlagCollisionReset, 0, 0, false},
        {"hidden", 1, 0, kCreatureStateHidden, 0, false},
        {"mode 0", 0, 0, 0, 0, false},
        {"mode 4 unsettled", 4, 0, 0, 0, false},
        {"mode 4 settled", 4, kSoldierFlagModeSettled, 0, 0, true},
        {"mode 3 settled", 3, kSoldierFlagModeSettled, 0, 0, true},
        {"dying", 1, 0, 0, 1, false},
        {"a passenger of no vehicle", 1, 0, kCreatureStatePassenger, 0, false},
    };
    for (const Case& c : cases) {
        s->collisionMode = c.mode;
        s->soldierFlags = c.soldierFlags;
        s->stateWord = c.stateWord;
        s->deathState = c.deathState;
        EXPECT_EQ(s->IsSettledForSave(), c.want) << c.what;
    }
    // In a synchronised move without riding, only a blocking active move settles; there is none.
    s->collisionMode = 1;
    // The last row left the passenger bit set, which alone gives false; it must go so that the
    // synchronised move is what decides.
    s->soldierFlags = s->stateWord = 0;
    s->deathState = 0;
    g_sync = true;
    EXPECT_FALSE(s->IsSettledForSave());
}

TEST_F(MotionQueriesTest, TheFirstVehicleListingARiderAnswersAndItsStateCounts) {
    Pools({"goSoldier"}, 4);
    goSoldier* rider = Soldier("Rider");
    goSoldier* boatA = Soldier("BoatA");
    goSoldier* boatB = Soldier("BoatB");
    goVehicleController first;
    goVehicleController second;
    first.creature = boatA;
    second.creature = boatB;
    // count is the number of seats, so a third rider is refused further down.
    first.riders.count = second.riders.count = 2;
    // Registering first before second puts boatA's vehicle ahead in the list. The rider then
    // boards in the opposite order, which shows that boarding order has no say.
    ASSERT_NE(goVehicleController_Handles().CreateHandle(boatA->gameObject, &first), 0u);
    ASSERT_NE(goVehicleController_Handles().CreateHandle(boatB->gameObject, &second), 0u);
    EXPECT_EQ(Vehicle_FindByRider(rider), nullptr);
    EXPECT_TRUE(VehicleRiders_Add(&second, rider));
    EXPECT_TRUE(VehicleRiders_Add(&first, rider));
    EXPECT_EQ(Vehicle_FindByRider(rider), boatA) << "the first in the handle list";

    rider->collisionMode = 1;
    rider->stateWord = kCreatureStatePassenger;
    // The same mode and passenger bit failed in the table above; being listed by a vehicle makes
    // the difference.
    EXPECT_TRUE(rider->IsSettledForSave());
    g_vehicleState = 4;
    EXPECT_FALSE(rider->IsSettledForSave()) << "a vehicle of custom type 3 in state 4";
    g_vehicleState = -1;

    EXPECT_TRUE(VehicleRiders_Remove(&first, rider));
    EXPECT_FALSE(VehicleRiders_Remove(&first, rider));
    EXPECT_EQ(Vehicle_FindByRider(rider), boatB);
    // This fills seat one of two and the rider takes the other. The rider is then listed by both
    // vehicles, so the removal below has two entries to clear.
    EXPECT_TRUE(VehicleRiders_Add(&first, boatB));
    EXPECT_TRUE(VehicleRiders_Add(&first, rider));
    EXPECT_FALSE(VehicleRiders_Add(&first, boatA)) << "both seats taken";
    Vehicle_RemoveRiderEverywhere(rider);
    EXPECT_EQ(Vehicle_FindByRider(rider), nullptr) << "the destructor's removal leaves it on no vehicle";
    EXPECT_EQ(Vehicle_FindByRider(boatB), boatA) << "other riders stay";
    // The controllers are locals about to leave scope while the boats live on in blocks_, so the
    // links are cut first.
    first.creature = second.creature = nullptr;
}

TEST_F(MotionQueriesTest, AttributesAreBasePlusBonusAndPositionsOutsideReadZero) {
    goSoldier* s = Soldier("Strong");
    s->attributeBase[7] = 2.0f;
    s->attributeBonus[7] = 0.5f;
    EXPECT_EQ(s->GetAttribute(7), 2.5f);
    EXPECT_EQ(s->GetAttribute(-1), 0.0f);
    // -1 and the count are the nearest positions on either side of the valid range.
    EXPECT_EQ(s->GetAttribute(kCreatureAttributeCount), 0.0f);
}

} // namespace
