// The throwable base's pending creature hit: set, cleared, followed with the creature object
// (joint -1), dropped when the creature dies, and made from a contact with a vertical direction.
#include "gameplay/weapons/throwable_base.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace gotest;
using attachment::ePendingHitPoint;
using attachment::tThrowableBase;

// Each test gives one soldier a weapon and records a hit on a second soldier, then reads it back
// through the weapon's own queries. The hit is stored as an object id with a joint and a local
// matrix, so a world point is worked out when it is asked for. The fixture registers the target in
// a pool before a hit is set on it. The contact test also installs a hit-point finder, which
// teardown removes again.
constexpr int32_t kTargetPool = 45;

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetLane(v, 1);
}
float Z(Vec4 v) {
    return Vec4_GetLane(v, 2);
}

class ThrowableBaseTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 4);
        owner = MakeSoldier("Hero");
        ASSERT_NE(owner, nullptr);
        target = MakeSoldier("Enemy");
        system = std::make_unique<attachment::AttachmentSystem>(owner);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kTargetPool));
        ASSERT_TRUE(GameObjectPool_Register(target->gameObject, kTargetPool, nullptr));
        entry = dc::tAttachments_tThrowableBase{};
        entry.ParentPickupId = -1;
        weapon = std::make_unique<tThrowableBase>(system.get(), nullptr, &entry, nullptr,
                                                  attachment::eKind::kThrowable);
    }
    // The weapon was built from the attachment system's pointer, so it goes first. The finder is
    // installed globally and has to be removed here, or one test's stub would answer in the next.
    void TearDown() override {
        weapon.reset();
        system.reset();
        attachment::ThrowableBase_InstallHitPointFinder(nullptr);
        GameObjectPool_ReleaseId(kTargetPool, false);
        CreatureWorld::TearDown();
    }
    void MoveTarget(float x, float y, float z) {
        // Row 3 of the matrix is the translation. The write bypasses any setter, so the node is
        // touched by hand afterwards.
        target->gameObject->transform.local.r[3] = Vec4_Set(x, y, z, 1.0f);
        target->gameObject->transform.node.Touch();
    }

    goSoldier* owner = nullptr;
    goSoldier* target = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system;
    dc::tAttachments_tThrowableBase entry{};
    std::unique_ptr<tThrowableBase> weapon;
};

TEST_F(ThrowableBaseTest, APendingHitOnJointMinusOneFollowsTheObjectAndClearsToTheIdentity) {
    EXPECT_EQ(weapon->pendingHit.joint, -1);
    EXPECT_EQ(weapon->passThroughCount, 0);
    EXPECT_EQ(weapon->passThroughs[15].fraction, -1.0f);
    Vec4 point;
    EXPECT_EQ(weapon->GetPendingHitPoint(&point), ePendingHitPoint::kNoObject);

    Mat44 local = Mat44_Identity();
    local.r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    weapon->SetPendingCreatureHit(target->gameObject, -1, local);
    EXPECT_TRUE(weapon->IsPendingHitOnCreature());
    EXPECT_EQ(weapon->GetPendingHitObject(), target->gameObject);
    // The target moves after the hit was set, so a point remembered from that moment would fail.
    // The local offset (0, 1, 0) on the new position (5, 0, -2) gives (5, 1, -2).
    MoveTarget(5.0f, 0.0f, -2.0f);
    ASSERT_EQ(weapon->GetPendingHitPoint(&point), ePendingHitPoint::kFound);
    EXPECT_FLOAT_EQ(X(point), 5.0f);
    EXPECT_FLOAT_EQ(Y(point), 1.0f);
    EXPECT_FLOAT_EQ(Z(point), -2.0f);

    EXPECT_EQ(weapon->ClearPendingCreatureHit(), -1);
    EXPECT_EQ(weapon->pendingHit.joint, -1);
    EXPECT_EQ(weapon->pendingHit.object, 0u);
    // The lift of 1 has to be gone while the diagonal stays 1, which tells an identity from a
    // matrix that was merely zeroed.
    EXPECT_FLOAT_EQ(Mat44_Get(weapon->pendingHit.local, 3, 1), 0.0f);
    EXPECT_FLOAT_EQ(Mat44_Get(weapon->pendingHit.local, 1, 1), 1.0f);
    EXPECT_EQ(weapon->GetPendingHitObject(), nullptr);

    weapon->SetPendingCreatureHit(nullptr, 3, local);
    EXPECT_EQ(weapon->pendingHit.object, 0u) << "no object: id 0";
    EXPECT_EQ(weapon->GetPendingHitPoint(&point), ePendingHitPoint::kNoObject);
}

TEST_F(ThrowableBaseTest, ADeadCreatureClearsThePendingHit) {
    weapon->SetPendingCreatureHit(target->gameObject, -1, Mat44_Identity());
    target->deathState = 2;
    Vec4 point;
    // Asking for the point is what drops the hit: the call reports the death and leaves nothing
    // pending for the next query.
    EXPECT_EQ(weapon->GetPendingHitPoint(&point), ePendingHitPoint::kCreatureDead);
    EXPECT_EQ(weapon->pendingHit.pending, 0);
    EXPECT_EQ(weapon->GetPendingHitObject(), nullptr);
    target->deathState = 0;
}

TEST_F(ThrowableBaseTest, AVerticalHitStillMakesAnOrthonormalFrame) {
    // This finder echoes the contact point with a straight-down direction and joint -1, so the hit
    // hangs on the object itself.
    attachment::ThrowableBase_InstallHitPointFinder(
        [](goGameObject*, goCreature*, Vec4 point, attachment::CreatureHitPoint* out) {
            *out = {point, Vec4_Set(0.0f, -1.0f, 0.0f, 0.0f), -1};
            return true;
        });
    // With the target at (1, 0, 0), the contact (1, 2, 3) lies at (0, 2, 3) from it. Mixing up
    // local and world space would therefore show in x.
    MoveTarget(1.0f, 0.0f, 0.0f);
    attachment::CreatureContact contact{
        Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f), Vec4_Set(0.0f, -1.0f, 0.0f, 0.0f), {7, 8}, 0.5f, 0};
    ASSERT_TRUE(weapon->TakeCreatureHit(target, contact));
    EXPECT_EQ(weapon->pendingHit.words[1], 8u);
    // A downward direction is parallel to the y axis, and a cross product of the two is zero. An
    // axis built that way would fail the unit length check.
    for (int row = 0; row < 3; ++row) {
        const Vec4 axis = weapon->pendingHit.local.r[row];
        EXPECT_NEAR(X(Vec4_Dot3(axis, axis)), 1.0f, 1e-4f) << "row " << row;
    }
    Vec4 point;
    ASSERT_EQ(weapon->GetPendingHitPoint(&point), ePendingHitPoint::kFound);
    EXPECT_NEAR(X(point), 1.0f, 1e-5f);
    EXPECT_NEAR(Y(point), 2.0f, 1e-5f);
    EXPECT_NEAR(Z(point), 3.0f, 1e-5f);

    // The earlier hit is still pending here, so the refused contact has something to clear.
    contact.skip = 1;
    EXPECT_FALSE(weapon->TakeCreatureHit(target, contact)) << "a skipped contact clears only";
    EXPECT_EQ(weapon->pendingHit.pending, 0);
}

} // namespace
