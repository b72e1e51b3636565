// The thrown weapon handed to physics: when a fall may start and what it does to the body, the
// rest on the ground with the object following the body and the floor under the world, and the
// ways of leaving the owner: detach (stuck or flying, the speed limit and the body's values in
// their order), the script drops and a borrowed object that goes.
#include "gameplay/weapons/throwable.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/tests/recording_body.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace gotest;
using namespace attachment;
using weapontest::BuildOut;
using weapontest::BuildReturn;
using weapontest::RecordingBody;
using weapontest::BodyScope;

// The tests drive a thrown weapon by hand and let a recording body play the physics side: they set
// its position, speed or rest, run an update, and check what the weapon wrote back. Triggers sent
// to the owner are collected in this list, which SetUp empties. The throw modes, hooks and body
// have to be installed before the weapon is built. The throw helper comes first in most tests,
// since falling, sticking and dropping start from a flight.
std::vector<int32_t> g_triggers;
constexpr int32_t kThrowablePhysicsPool = 47;

float ThrowablePhysicsX(Vec4 v) {
    return Vec4_GetX(v);
}
float ThrowablePhysicsY(Vec4 v) {
    return Vec4_GetY(v);
}
float ThrowablePhysicsLength(Vec4 v) {
    return std::sqrt(Dot3(v, v));
}

class ThrowablePhysicsTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        owner = MakeSoldier("Hero");
        ASSERT_NE(owner, nullptr);
        system = std::make_unique<AttachmentSystem>(owner);
        data = weapontest::ThrowableRecord(&returnMode);
        outMode = weapontest::StraightThrow();
        // The detach test squares this value, so 0.5 scales the spin by 0.25.
        outMode.BounceAmount = 0.5f;
        returnMode = outMode;
        returnMode.Type = kTTReturn;
        weapontest::g_log = weapontest::ModeLog{};
        g_triggers.clear();
        ThrowModes_Install(kTTStraight, &BuildOut);
        ThrowModes_Install(kTTReturn, &BuildReturn);
        // Only the first hook is given, and the rest of the table stays empty.
        static const ThrowableSeamHooks hooks{[](goCreature*, int32_t id) { g_triggers.push_back(id); }};
        ThrowableSeams_Install(&hooks);
        scope = std::make_unique<BodyScope>(&body);
        axe = Make("Axe");
        ASSERT_TRUE(GameObjectPool_CreateWithId(kThrowablePhysicsPool));
        ASSERT_TRUE(GameObjectPool_Register(owner->gameObject, kThrowablePhysicsPool, nullptr));
        ASSERT_TRUE(GameObjectPool_Register(axe, kThrowablePhysicsPool, nullptr));
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        ASSERT_TRUE(weapon->IsPhysicsActive());
    }
    void TearDown() override {
        weapon.reset();
        system.reset();
        scope.reset();
        // The list of borrowed objects is shared by the whole process, so an entry left by a
        // failing test would reach the next one.
        BorrowedObjects_Clear();
        ThrowableSeams_Install(nullptr);
        ThrowModes_Install(kTTStraight, nullptr);
        ThrowModes_Install(kTTReturn, nullptr);
        GameObjectPool_ReleaseId(kThrowablePhysicsPool, false);
        CreatureWorld::TearDown();
    }
    void ThrowOut() {
        static int request = 0;
        weapon->BeginThrow(&outMode, &request);
        ASSERT_NE(weapon->mode, nullptr);
        weapon->ReleaseByMode();
        ASSERT_EQ(weapon->GetStatus(), kTOSInFlightOut);
    }
    // The hit is registered between two mode passes: the second pass has it to work on, and the
    // frame update after it leaves the weapon stuck. The wall joins the pool first because the hit
    // names it by id.
    void StickInWall() {
        goGameObject* wall = Make("Wall");
        ASSERT_TRUE(GameObjectPool_Register(wall, kThrowablePhysicsPool, nullptr));
        ThrowOut();
        weapon->UpdateThrowMode();
        weapon->RegisterWorldHit(Vec4_Set(0, 0, 3, 1), Vec4_UnitY(), GameObjectId_Of(wall));
        weapon->UpdateThrowMode();
        weapon->UpdateFrame(0.1f);
        ASSERT_EQ(weapon->GetStatus(), kTOSStuck);
    }
    Mat44 AxeWorld() const {
        Mat44 m;
        axe->transform.GetWorldMatrix(&m);
        return m;
    }
    int Triggers(int32_t id) const {
        return static_cast<int>(std::count(g_triggers.begin(), g_triggers.end(), id));
    }

    RecordingBody body;
    std::unique_ptr<BodyScope> scope;
    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    dc::tThrowModeData outMode{}, returnMode{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

TEST_F(ThrowablePhysicsTest, AFallHandsTheBodyToPhysicsAtTheObjectWithNoSpeed) {
    ThrowOut();
    // A leftover speed and a resting body are planted here, so the zero speed and the wake-up
    // below must be the work of the fall.
    body.linear = Vec4_Set(9, 9, 9, 0);
    body.atRest = true;
    weapon->StartFalling();
    EXPECT_EQ(weapon->GetStatus(), kTOSFalling);
    EXPECT_EQ(weapon->mode, nullptr) << "the flight no longer moves the object";
    EXPECT_FLOAT_EQ(ThrowablePhysicsLength(body.linear), 0.0f) << "the callers give the impulse";
    EXPECT_FALSE(body.kinematic);
    EXPECT_FALSE(body.skeletonDriven);
    EXPECT_FALSE(body.writesNode);
    EXPECT_EQ(body.sleepClears, 1) << "a sleeping body is woken";
    EXPECT_FLOAT_EQ(ThrowablePhysicsX(body.world.r[3]), ThrowablePhysicsX(AxeWorld().r[3]));
    EXPECT_EQ(Triggers(kTriggerStuckOrFalling), 1);
}

TEST_F(ThrowablePhysicsTest, AFallIsRefusedUnderAReturnUnlessForcedOnTheGroundAndWithoutABody) {
    ThrowOut();
    weapon->StartReturn(true);
    ASSERT_TRUE(weapon->mode != nullptr && weapon->mode->IsReturnMode());
    const uint16_t returning = weapon->GetStatus();
    weapon->StartFalling();
    EXPECT_EQ(weapon->GetStatus(), returning) << "the return keeps the weapon";
    // The argument overrides the return and nothing else: the steps below pass it too and are
    // still refused.
    weapon->StartFalling(true);
    EXPECT_EQ(weapon->GetStatus(), kTOSFalling);

    weapon->SetStatus(kTOSOnGround);
    // The forced fall above has already sent a trigger, so the list is emptied to show that the
    // refused one sends none.
    g_triggers.clear();
    weapon->StartFalling(true);
    EXPECT_EQ(weapon->GetStatus(), kTOSOnGround) << "a weapon on the ground is not put back to falling";
    EXPECT_TRUE(g_triggers.empty());

    weapon->SetStatus(kTOSInFlightOut);
    body.active = false;
    weapon->StartFalling(true);
    EXPECT_EQ(weapon->GetStatus(), kTOSInFlightOut) << "without an active body nothing changes";
}

TEST_F(ThrowablePhysicsTest, TheObjectFollowsTheFallingBodyRestsOnTheGroundAndIsHeldAboveTheFloor) {
    ThrowOut();
    weapon->StartFalling();
    // The test moves the body as a simulation step would, and the frame update then copies the
    // position to the object.
    body.world.r[3] = Vec4_Set(4, 2, -1, 1);
    weapon->UpdateFrame(0.02f);
    EXPECT_EQ(weapon->GetStatus(), kTOSFalling);
    EXPECT_FLOAT_EQ(ThrowablePhysicsX(AxeWorld().r[3]), 4.0f);
    EXPECT_FLOAT_EQ(ThrowablePhysicsY(AxeWorld().r[3]), 2.0f);

    body.world.r[3] = Vec4_Set(5, 0.5f, -1, 1);
    // A resting body is what turns a fall into lying on the ground.
    body.atRest = true;
    weapon->UpdateFrame(0.02f);
    EXPECT_EQ(weapon->GetStatus(), kTOSOnGround);
    EXPECT_FLOAT_EQ(ThrowablePhysicsX(AxeWorld().r[3]), 5.0f) << "on the ground the object still follows";

    body.atRest = false;
    // Far below the floor and still sinking. A single update has to lift the body to the floor
    // height, stop it and put the object at the same height.
    body.world.r[3] = Vec4_Set(5, -5000, -1, 1);
    body.linear = Vec4_Set(0, -40, 0, 0);
    weapon->UpdateFrame(0.02f);
    EXPECT_FLOAT_EQ(ThrowablePhysicsY(body.world.r[3]), kWorldFloorHeight);
    EXPECT_FLOAT_EQ(ThrowablePhysicsLength(body.linear), 0.0f);
    EXPECT_FLOAT_EQ(ThrowablePhysicsY(AxeWorld().r[3]), kWorldFloorHeight);
}

TEST_F(ThrowablePhysicsTest, OutOfPhysicsTheModePassKeepsTheBodyOnTheObject) {
    body.linear = Vec4_Set(1, 0, 0, 0);
    // The weapon has not been thrown here. One mode pass must place the body exactly once and wipe
    // the speed set above.
    const int sets = body.worldSets;
    weapon->UpdateThrowMode();
    EXPECT_EQ(body.worldSets, sets + 1);
    EXPECT_FLOAT_EQ(ThrowablePhysicsLength(body.linear), 0.0f);
}

TEST_F(ThrowablePhysicsTest, ADetachWithDropWhileStuckReleasesTheObjectWithoutAFall) {
    StickInWall();
    // Getting stuck may itself have sent this trigger, so the list is emptied before the detach is
    // judged.
    g_triggers.clear();
    const int sets = body.worldSets;
    weapon->Detach(true, true);
    EXPECT_EQ(weapon->GetStatus(), kTOSInvalid);
    EXPECT_EQ(weapon->object, nullptr);
    EXPECT_TRUE(body.kinematic) << "the body is not handed to physics";
    EXPECT_TRUE(body.calls.empty());
    // An unchanged count shows that the body was not even repositioned, although the call asked
    // for a drop.
    EXPECT_EQ(body.worldSets, sets);
    EXPECT_EQ(Triggers(kTriggerStuckOrFalling), 0);
}

TEST_F(ThrowablePhysicsTest, ADetachedFlightLeavesAtMostTwentyAndWritesTheBodyInOrder) {
    struct Case {
        Vec4 tracked;
        Vec4 expected;
    };
    // The first velocity has length 50 and is scaled by 20 / 50 = 0.4, giving (12, 0, 16). The
    // second has length 5 and passes unchanged. The third shows that a very small speed is not
    // rounded down to zero.
    const Case cases[] = {
        {Vec4_Set(30, 0, 40, 0), Vec4_Set(12, 0, 16, 0)}, // 50 capped at 20, same direction
        {Vec4_Set(3, 4, 0, 0), Vec4_Set(3, 4, 0, 0)},
        {Vec4_Set(0.05f, 0, 0, 0), Vec4_Set(0.05f, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        // A detached weapon has lost its object, so each case needs a new fixture. The framework
        // has already run SetUp once, hence the teardown first, and the loop ends with a live
        // fixture for the final TearDown. The body is reset in between, while no scope refers to
        // it.
        TearDown();
        body = RecordingBody{};
        SetUp();
        ThrowOut();
        // Set after the throw, so that starting the flight cannot overwrite the planted speeds.
        weapon->velocity = c.tracked;
        weapon->angularSpeed = 8.0f;
        weapon->Detach(true, false);
        EXPECT_EQ(weapon->GetStatus(), kTOSInvalid);
        EXPECT_NEAR(ThrowablePhysicsX(body.linear), ThrowablePhysicsX(c.expected), 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(body.linear), Vec4_GetZ(c.expected), 1e-5f);
        EXPECT_NEAR(ThrowablePhysicsY(body.linear), ThrowablePhysicsY(c.expected), 1e-5f);
        // Spin about the body's first axis: speed × bounce².
        EXPECT_NEAR(ThrowablePhysicsX(body.angular), 8.0f * 0.25f, 1e-5f);
        const std::vector<std::string> order = {"bodyA 0.500000", "stateB 0.980000", "stateA 1.000000",
                                                "bodyB 1.400000"};
        // Comparing the whole list checks the order and also that no further call was made.
        EXPECT_EQ(body.calls, order);
        // The opposite of a plain fall, where the weapon itself copies the body's position to the
        // object on each update.
        EXPECT_TRUE(body.writesNode);
        EXPECT_FALSE(body.skeletonDriven);
    }
}

TEST_F(ThrowablePhysicsTest, DropModes) {
    dc::tActionThrowableDrop request{};
    // Vertical: straight down, no speed, 0.4 of the random spin.
    ThrowOut();
    request.DropMode = kDMVerticalDrop;
    weapon->OnDrop(request);
    EXPECT_EQ(weapon->GetStatus(), kTOSFalling);
    EXPECT_FLOAT_EQ(ThrowablePhysicsLength(body.linear), 0.0f);
    // The spin is random, so only its bound can be checked: 0.4 × 0.314 is about 0.126 on each
    // axis.
    for (float lane :
         {ThrowablePhysicsX(body.angular), ThrowablePhysicsY(body.angular), Vec4_GetZ(body.angular)})
        EXPECT_LE(std::fabs(lane), 0.4f * 0.31415927f + 1e-6f);
    EXPECT_EQ(weapon->mode, nullptr);

    // Inherit: the small downward push and the full random spin.
    weapon->SetStatus(kTOSInFlightOut);
    request.DropMode = kDMInheritVelocity;
    weapon->OnDrop(request);
    EXPECT_EQ(weapon->GetStatus(), kTOSFalling);
    EXPECT_FLOAT_EQ(ThrowablePhysicsY(body.linear), -0.1f);

    // Freeze: stuck in the world where it is.
    weapon->SetStatus(kTOSInFlightOut);
    request.DropMode = kDMFreeze;
    weapon->OnDrop(request);
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
    EXPECT_EQ(weapon->stuckType, uint32_t(kSTWorld));
}

TEST_F(ThrowablePhysicsTest, ADestroyedBorrowedObjectDetachesItsThrowableWithoutAFall) {
    // This object is in the pool but was never added to the borrowed list, so its destruction must
    // not reach the weapon.
    goGameObject* stranger = Make("Stranger");
    ASSERT_TRUE(GameObjectPool_Register(stranger, kThrowablePhysicsPool, nullptr));
    tThrowable::OnBorrowedObjectDestroyed(stranger);
    EXPECT_EQ(weapon->object, axe) << "an object nobody borrowed changes nothing";

    // A borrow has two sides, the list entry that leads from the object to its owner and the flag
    // on the weapon, and the test sets both by hand.
    BorrowedObjects_Add(axe, owner);
    weapon->borrowed = true;
    ThrowOut();
    tThrowable::OnBorrowedObjectDestroyed(axe);
    EXPECT_EQ(weapon->object, nullptr);
    EXPECT_EQ(weapon->GetStatus(), kTOSInvalid);
    EXPECT_TRUE(body.kinematic) << "no drop into physics";
    // The list entry goes as well, so nothing keeps pointing at the destroyed object.
    EXPECT_EQ(BorrowedObjects_Count(), 0);
}

} // namespace
