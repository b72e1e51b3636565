// The flight against a guard: the block answers of a creature to a blocked hit, the knock-off
// into physics (its cone, its speed against the throw's, its refusals) and the grab by a
// creature with the ways it lets go.
#include "gameplay/weapons/throwable.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/weapons/tests/recording_body.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace gotest;
using namespace attachment;
using weapontest::BodyScope;
using weapontest::BuildOut;
using weapontest::BuildReturn;
using weapontest::RecordingBody;

// The cone tests call the direction function directly, while the fixture tests throw a real weapon
// at a guard with a stub skeleton. A recording body stands in for physics and keeps the velocities
// the weapon writes, and the seam hooks log triggers and tags in a global. SetUp installs hooks,
// throw modes and the body before it builds the weapon, and TearDown takes them out after the
// weapon is gone. Table tests reuse one weapon, so each case resets it before throwing again.
constexpr int32_t kThrowableBlocksPool = 48;
// Has to stay below 4, the number of joints the fixture gives the guard's skeleton.
constexpr int32_t kGrabJointIndex = 2;
// An arbitrary mask that goes in through the global record and is expected back from the tag hook.
constexpr int32_t kStuckTag = 0x40;
constexpr float kDeg = 0.017453292f;

struct SeamLog {
    std::vector<std::pair<goCreature*, int32_t>> triggers;
    std::vector<std::pair<int32_t, bool>> tags;
};
// The hook lambdas capture nothing, so their log has to live at namespace scope. SetUp empties it
// for each test.
SeamLog g_seams;

float ThrowableBlocksX(Vec4 v) {
    return Vec4_GetX(v);
}
float ThrowableBlocksY(Vec4 v) {
    return Vec4_GetY(v);
}
float ThrowableBlocksZ(Vec4 v) {
    return Vec4_GetZ(v);
}
float Length(Vec4 v) {
    return std::sqrt(Dot3(v, v));
}

// Equal low and high speeds leave no room for a random speed, so a test that passes the same value
// twice can expect an exact result. Fields not set here stay zero, including the speed type.
dc::tThrowDeflectData Cone(float maxAngle, float vertical, float horizontal, float lo = 1.0f,
                           float hi = 1.0f) {
    dc::tThrowDeflectData d{};
    d.DeflectMinSpeed = lo;
    d.DeflectMaxSpeed = hi;
    d.DeflectMaxAngle = maxAngle;
    d.DeflectConeVerticalBias = vertical;
    d.DeflectConeHorizontalBias = horizontal;
    return d;
}

class ThrowableBlocksTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        savedObjectHooks = goObjectSeams_Installed();
        goObjectSeamHooks objectHooks = savedObjectHooks;
        // Knows a single joint and honours the search start: a search after -1 finds index 2, and
        // a search after 2 finds nothing, so a caller stepping through matches comes to an end.
        objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t after) {
            return hash == StringHash64NoCase("JOGrab") && after < kGrabJointIndex ? kGrabJointIndex : -1;
        };
        goObjectSeams_Install(&objectHooks);
        Pools({"goSoldier"}, 3);
        owner = MakeSoldier("Hero");
        enemy = MakeSoldier("Guard");
        ASSERT_TRUE(owner != nullptr && enemy != nullptr);
        enemySkeleton.object = enemy->gameObject;
        // Four joints with identity matrices and no parents, so each joint sits at the skeleton's
        // origin.
        enemySkeleton.locals.assign(4, Mat44_Identity());
        enemySkeleton.parents.assign(4, -1);
        enemy->gameObject->skeleton = &enemySkeleton;
        system = std::make_unique<AttachmentSystem>(owner);
        // The record is given the addresses of the return mode and the block. The mode is filled
        // in below before the weapon exists, and tests may rewrite the block between hits.
        data = weapontest::ThrowableRecord(&returnMode);
        data.DefaultBlock = &block;
        outMode = weapontest::StraightThrow();
        outMode.Speed.Base = 10.0f;
        // Kept far above the fastest throw in the tests, 80, so that the limit of 50 seen in a
        // knock-off is not this mode's maximum.
        outMode.Speed.Max = 1000.0f;
        outMode.RevolutionsPerMeter = 2.0f;
        returnMode = outMode;
        returnMode.Type = kTTReturn;
        weapontest::g_log = weapontest::ModeLog{};
        g_seams = SeamLog{};
        ThrowModes_Install(kTTStraight, &BuildOut);
        ThrowModes_Install(kTTReturn, &BuildReturn);
        static ThrowableSeamHooks hooks{};
        hooks.moveTrigger = [](goCreature* c, int32_t id) { g_seams.triggers.emplace_back(c, id); };
        hooks.moveTag = [](goCreature*, int32_t mask, bool set) { g_seams.tags.emplace_back(mask, set); };
        ThrowableSeams_Install(&hooks);
        global.AxeStuckTag = kStuckTag;
        Throwables_UseGameData(&global);
        // The body has to be in place before the weapon is constructed. The assertion at the end
        // of SetUp confirms that the weapon found it active.
        scope = std::make_unique<BodyScope>(&body);
        axe = Make("Axe");
        ASSERT_TRUE(GameObjectPool_CreateWithId(kThrowableBlocksPool));
        for (goGameObject* o : {owner->gameObject, enemy->gameObject, axe})
            ASSERT_TRUE(GameObjectPool_Register(o, kThrowableBlocksPool, nullptr));
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        ASSERT_TRUE(weapon->IsPhysicsActive());
    }
    // The weapon goes before the system and body scope it was built with. The guard's skeleton
    // pointer is cleared because it refers to a member of this fixture, and the saved object hooks
    // go back in place of the joint stub.
    void TearDown() override {
        weapon.reset();
        system.reset();
        scope.reset();
        enemy->gameObject->skeleton = nullptr;
        Throwables_UseGameData(nullptr);
        ThrowableSeams_Install(nullptr);
        ThrowModes_Install(kTTStraight, nullptr);
        ThrowModes_Install(kTTReturn, nullptr);
        goObjectSeams_Install(&savedObjectHooks);
        GameObjectPool_ReleaseId(kThrowableBlocksPool, false);
        CreatureWorld::TearDown();
    }
    // Starts the throw and releases it, leaving the weapon flying out with a mode. A failed
    // assertion ends only this helper, not the test that called it.
    void ThrowOut() {
        static int request = 0;
        weapon->BeginThrow(&outMode, &request);
        ASSERT_NE(weapon->mode, nullptr);
        weapon->ReleaseByMode();
        ASSERT_EQ(weapon->GetStatus(), kTOSInFlightOut);
    }
    ThrowableHitInfo BlockedHit() const {
        // Filled by position, so the values must keep the order in which the struct declares its
        // fields.
        return ThrowableHitInfo{enemy->gameObject, Vec4_Set(0, 1, 3, 1), Vec4_Set(0, 0, -1, 0), 0, -1, 1, 0};
    }
    int Trigger102On(goCreature* c) const {
        int n = 0;
        for (const auto& [who, id] : g_seams.triggers) n += who == c && id == kTriggerGrabbed;
        return n;
    }
    void Grab() {
        ThrowOut();
        // The joint name has to be set before the grab, since it is the one name the joint stub
        // answers to.
        block.GrabJoint = StringHash64NoCase("JOGrab");
        ASSERT_TRUE(weapon->GrabbedByEnemy(enemy, &block));
        ASSERT_EQ(weapon->GetStatus(), kTOSEnemyGrabbed);
    }

    RecordingBody body;
    std::unique_ptr<BodyScope> scope;
    goObjectSeamHooks savedObjectHooks{};
    anmSkeleton enemySkeleton;
    goSoldier* owner = nullptr;
    goSoldier* enemy = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    dc::tActionBlock block{};
    dc::tThrowModeData outMode{}, returnMode{};
    dc::tGlobal global{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

TEST(ThrowableDeflectCone, TheBiasesTurnAndLiftTheFlattenedDirection) {
    struct Case {
        const char* what;
        Vec4 direction;
        dc::tThrowDeflectData cone;
        Vec4 expected;
    };
    const float s30 = std::sin(30 * kDeg), c30 = std::cos(30 * kDeg);
    // Row by row: (0, 0, -2) becomes the unit vector (0, 0, -1), and a lift of 30 degrees makes it
    // (0, 0.5, -0.866). A positive horizontal bias turns +z towards +x. For (3, 4, 0) the height
    // is dropped before normalising, which leaves (1, 0, 0).
    const Case cases[] = {
        {"no bias keeps the way back", Vec4_Set(0, 0, -2, 0), Cone(0, 0, 0), Vec4_Set(0, 0, -1, 0)},
        {"the vertical bias lifts", Vec4_Set(0, 0, -2, 0), Cone(0, 30, 0), Vec4_Set(0, s30, -c30, 0)},
        {"the horizontal bias turns about y", Vec4_Set(0, 0, 1, 0), Cone(0, 0, 90), Vec4_Set(1, 0, 0, 0)},
        {"a rising direction is flattened first", Vec4_Set(3, 4, 0, 0), Cone(0, 0, 0), Vec4_Set(1, 0, 0, 0)},
        {"no direction falls back to +z", Vec4_Zero(), Cone(0, 0, 0), Vec4_Set(0, 0, 1, 0)},
        {"the default cone", Vec4_Set(0, 0, 1, 0), Throwables_DefaultDeflect(), Vec4_Set(0, s30, c30, 0)},
    };
    for (const Case& c : cases) {
        dc::tThrowDeflectData cone = c.cone;
        cone.DeflectMaxAngle = 0.0f; // the random part out of the way
        const Vec4 out = tThrowable::RandomDeflectDirection(c.direction, cone);
        EXPECT_NEAR(ThrowableBlocksX(out), ThrowableBlocksX(c.expected), 1e-5f) << c.what;
        EXPECT_NEAR(ThrowableBlocksY(out), ThrowableBlocksY(c.expected), 1e-5f) << c.what;
        EXPECT_NEAR(ThrowableBlocksZ(out), ThrowableBlocksZ(c.expected), 1e-5f) << c.what;
    }
}

TEST(ThrowableDeflectCone, DrawsStayInsideTheConeAndFillIt) {
    const dc::tThrowDeflectData cone = Cone(40, 20, 0);
    // The extremes start out reversed, so the first draw replaces all four.
    float lowYaw = 1e9f, highYaw = -1e9f, lowLift = 1e9f, highLift = -1e9f;
    for (int i = 0; i < 400; ++i) {
        const Vec4 out = tThrowable::RandomDeflectDirection(Vec4_Set(0, 0, 1, 0), cone);
        ASSERT_NEAR(Length(out), 1.0f, 1e-5f);
        const float lift = std::asin(ThrowableBlocksY(out)) / kDeg;
        // With x as the first argument, +z is yaw 0 and +x is positive, the same sense as the
        // horizontal bias.
        const float yaw = std::atan2(ThrowableBlocksX(out), ThrowableBlocksZ(out)) / kDeg;
        lowYaw = std::min(lowYaw, yaw), highYaw = std::max(highYaw, yaw);
        lowLift = std::min(lowLift, lift), highLift = std::max(highLift, lift);
    }
    // Yaw may span -40 to 40 and lift, shifted by the bias of 20, may span -20 to 60. The extra
    // 0.01 absorbs rounding in the angle conversions.
    EXPECT_GE(lowYaw, -40.01f);
    EXPECT_LE(highYaw, 40.01f);
    EXPECT_GE(lowLift, 20 - 40.01f);
    EXPECT_LE(highLift, 20 + 40.01f);
    // These checks stop ten degrees short of each edge, so the 400 draws have to spread widely
    // without having to touch the limits.
    EXPECT_LT(lowYaw, -30.0f) << "the cone is filled, not one ray";
    EXPECT_GT(highYaw, 30.0f);
    EXPECT_LT(lowLift, -10.0f);
    EXPECT_GT(highLift, 50.0f);
}

TEST_F(ThrowableBlocksTest, AKnockOffFallsBackTowardsTheHandAtTheDeflectSpeed) {
    struct Case {
        const char* what;
        uint8_t speedType;
        float throwSpeed;
        float expected;
    };
    // The deflect speed is 0.8 throughout: 0.8 × 10 = 8, then 0.8 alone, then 0.8 × 50 = 40
    // because 80 is cut to 50 first.
    const Case cases[] = {
        {"scaled by the throw's speed", 0, 10.0f, 8.0f},
        {"speed type 1 takes the deflect speed alone", 1, 10.0f, 0.8f},
        {"the throw's speed is capped at 50", 0, 80.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        weapon->ResetState();
        // Assigning to the same object keeps the address the scope was given while wiping the
        // recorded values.
        body = RecordingBody{};
        outMode.Speed.Base = c.throwSpeed;
        ThrowOut();
        weapon->previousHandPosition = Vec4_Set(0, 5, -10, 1); // behind and above the flight
        // From the flight to the hand is (0, 4, -14). Without its height that is straight along
        // -z, so the push must have no y part.
        weapon->mode->position = Vec4_Set(0, 1, 4, 1);
        dc::tThrowDeflectData cone = Cone(0, 0, 0, 0.8f, 0.8f);
        cone.SpeedType = static_cast<decltype(cone.SpeedType)>(c.speedType);
        const int clears = body.sleepClears;
        weapon->KnockOff(&cone);
        ASSERT_EQ(weapon->GetStatus(), kTOSFalling);
        EXPECT_EQ(weapon->mode, nullptr);
        EXPECT_NEAR(Length(body.linear), c.expected, 1e-4f);
        EXPECT_NEAR(ThrowableBlocksY(body.linear), 0.0f, 1e-5f) << "the way back is horizontal";
        EXPECT_LT(ThrowableBlocksZ(body.linear), 0.0f) << "towards the hand";
        // The spin about the body's first axis: 0.5 to 1.5 times the revolutions per metre.
        const float spin = Length(body.angular);
        // Two revolutions per metre are 12.57 radians, so the random factor puts the spin between
        // 6.28 and 18.85. The throw's speed plays no part in it.
        EXPECT_GE(spin, 0.5f * 2.0f * 6.2831853f - 1e-3f);
        EXPECT_LE(spin, 1.5f * 2.0f * 6.2831853f + 1e-3f);
        EXPECT_NEAR(ThrowableBlocksY(body.angular), 0.0f, 1e-5f);
        EXPECT_NEAR(ThrowableBlocksZ(body.angular), 0.0f, 1e-5f);
        EXPECT_GT(body.sleepClears, clears) << "the body is woken";
    }
}

TEST_F(ThrowableBlocksTest, AKnockOffLeavesALooseWeaponAReturnAndABodylessOneAlone) {
    const dc::tThrowDeflectData cone = Cone(0, 0, 0, 5, 5);
    // Under a return.
    ThrowOut();
    weapon->StartReturn(true);
    // The status is compared with whatever the return set, so the test does not depend on which
    // return status that is.
    const uint16_t returning = weapon->GetStatus();
    weapon->KnockOff(&cone);
    EXPECT_EQ(weapon->GetStatus(), returning);
    EXPECT_FLOAT_EQ(Length(body.linear), 0.0f);
    // Already loose: a second knock-off gives no new push.
    weapon->ResetState();
    ThrowOut();
    weapon->KnockOff(&cone);
    ASSERT_EQ(weapon->GetStatus(), kTOSFalling);
    // The first push is wiped by hand, so a second one would show up as a nonzero velocity.
    body.linear = Vec4_Zero();
    weapon->KnockOff(&cone);
    EXPECT_FLOAT_EQ(Length(body.linear), 0.0f);
    // Without an active body.
    weapon->ResetState();
    ThrowOut();
    body.active = false;
    weapon->KnockOff(&cone);
    EXPECT_EQ(weapon->GetStatus(), kTOSInFlightOut);
}

TEST_F(ThrowableBlocksTest, ABlockedHitTakesTheBlocksAnswer) {
    struct Case {
        const char* what;
        uint8_t result;
        bool deflectFlag;
        bool grabJoint;
        uint16_t status;    // 0: a return runs
        bool contactGoesOn; // the hit reaches the on-hit action
    };
    const Case cases[] = {
        {"default goes on to the on-hit action", 0, false, false, kTOSInFlightOut, true},
        {"bounce returns", 1, false, false, 0, false},
        {"deflect knocks off a flagged creature's hit", 2, true, false, kTOSFalling, false},
        {"deflect on an unflagged creature only stops", 2, false, false, kTOSInFlightOut, false},
        {"stick sticks", 3, false, false, kTOSStuck, false},
        {"grab holds the weapon", 4, false, true, kTOSEnemyGrabbed, false},
        {"grab without its joint lets the flight go on", 4, false, false, kTOSInFlightOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        weapon->ResetState();
        // Every case strikes the same guard, so the weapon's memory of recent hits is cleared to
        // keep one case from influencing the next.
        weapon->recentHitCount = 0;
        weapon->lastCreatureHit = 0;
        body = RecordingBody{};
        block = dc::tActionBlock{};
        block.ResultAction = static_cast<decltype(block.ResultAction)>(c.result);
        // The stub does not know the second name and answers -1, which is how the last row gets a
        // grab that has no joint to hold on.
        block.GrabJoint = StringHash64NoCase(c.grabJoint ? "JOGrab" : "JOMissing");
        // The bit is set or cleared explicitly each time, because the guard and its flags outlive
        // a single case.
        enemy->gameObject->flags =
            c.deflectFlag ? (enemy->gameObject->flags | 0x10u) : (enemy->gameObject->flags & ~0x10u);
        ThrowOut();
        // Cleared after the throw, so a nonzero value below can only come from the hit being
        // passed on.
        weapon->hitValid = 0;
        weapon->OnHitCreature(BlockedHit());
        if (c.status == 0)
            EXPECT_TRUE(weapon->mode != nullptr && weapon->mode->IsReturnMode());
        else
            EXPECT_EQ(weapon->GetStatus(), c.status);
        EXPECT_EQ(weapon->hitValid != 0, c.contactGoesOn);
        // Ends the hold before the next case resets the weapon, so the grab is not carried over.
        if (weapon->GetStatus() == kTOSEnemyGrabbed) weapon->ReleaseFromGrab(enemy, nullptr);
    }
}

TEST_F(ThrowableBlocksTest, AGrabHoldsTheWeaponOnTheJointAndTellsTheCreature) {
    Grab();
    EXPECT_EQ(weapon->stuckType, uint32_t(KSTCaught));
    EXPECT_EQ(weapon->mode, nullptr);
    EXPECT_EQ(weapon->collisionWanted, 0);
    // The weapon's node becomes a child of the guard's object, so it moves along with the holder.
    EXPECT_EQ(axe->transform.node.parent, enemy->gameObject);
    EXPECT_EQ(weapon->stuck.hostJoint, kGrabJointIndex);
    EXPECT_EQ(Trigger102On(enemy), 1);
    ASSERT_EQ(g_seams.tags.size(), 1u);
    EXPECT_EQ(g_seams.tags[0], std::make_pair(kStuckTag, true));
    // The lookup goes from the holder's id to the id of the weapon's owner, which is how a
    // creature can be asked whose weapon it holds.
    EXPECT_EQ(Throwables_GrabbedOwnerOf(GameObjectId_Of(enemy->gameObject)),
              GameObjectId_Of(owner->gameObject));
}

TEST_F(ThrowableBlocksTest, ALetGoFollowsTheCaughtActionOnlyFromTheHolder) {
    struct Case {
        const char* what;
        bool fromHolder;
        uint8_t caughtAction;
        uint16_t status;
    };
    const Case cases[] = {
        {"another creature cannot let go of it", false, 0, kTOSEnemyGrabbed},
        {"0 knocks it off", true, 0, kTOSFalling},
        {"another action only lets go of the tag", true, 7, kTOSEnemyGrabbed},
    };
    const uint64_t holder = GameObjectId_Of(enemy->gameObject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        weapon->ResetState();
        body = RecordingBody{};
        // Emptied before the grab, so the tag counts below cover this case alone.
        g_seams = SeamLog{};
        Grab();
        dc::tActionThrowableCaught release{};
        release.CaughtAction = static_cast<decltype(release.CaughtAction)>(c.caughtAction);
        weapon->ReleaseFromGrab(c.fromHolder ? enemy : owner, &release);
        EXPECT_EQ(weapon->GetStatus(), c.status);
        // The grab logs one tag being set. A release by the holder adds one being cleared, which
        // makes two, while a release by the owner adds nothing.
        EXPECT_EQ(g_seams.tags.size(), c.fromHolder ? 2u : 1u);
        if (c.fromHolder) EXPECT_EQ(g_seams.tags.back(), std::make_pair(kStuckTag, false));
        // The lookup ends with the holder's release even for action 7, where the weapon's status
        // still says grabbed.
        EXPECT_EQ(Throwables_GrabbedOwnerOf(holder) != 0, !c.fromHolder);
        if (c.status == kTOSFalling) EXPECT_NE(axe->transform.node.parent, enemy->gameObject);
        // The first and last rows leave the weapon in the grabbed state, so the holder lets go
        // here before the next case.
        if (!c.fromHolder || c.caughtAction == 7) weapon->ReleaseFromGrab(enemy, nullptr);
    }
}

} // namespace
