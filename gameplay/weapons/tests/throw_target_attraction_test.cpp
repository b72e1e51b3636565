// A flying mode's pull towards throwable targets: when the search runs at all, where the
// targets' distance limit is measured from, and the range it searches.
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameplay/weapons/throwable.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/tests/test_throw_mode.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace gotest;
using namespace attachment;

constexpr int32_t kThrowTargetAttractionPool = 47;

class ThrowTargetAttraction : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        owner = MakeSoldier("Hero"); // at the origin, no skeleton: its hand is its position
        ASSERT_NE(owner, nullptr);
        system = std::make_unique<AttachmentSystem>(owner);
        // No standard return is given, as these tests only call the attraction update and never
        // start a return.
        data = weapontest::ThrowableRecord(nullptr);
        data.MaxThrowRange.Base = 20.0f;
        data.MaxThrowRange.Max = 1000.0f;
        modeData = weapontest::StraightThrow();
        modeData.ThrowableTargetsWeight = 1.0f;
        ASSERT_TRUE(GameObjectPool_CreateWithId(kThrowTargetAttractionPool));
        axe = Make("Axe");
        ASSERT_TRUE(GameObjectPool_Register(axe, kThrowTargetAttractionPool, nullptr));
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        weapon->flightTime = 1.0f;
        // The target list lives outside the fixture, so entries left by another test would be
        // found here too.
        ThrowableTargets_Reset();
    }
    // Undoes SetUp in reverse: the weapon holds a pointer to the system and the system one to the
    // owner, so each goes before what it was built on.
    void TearDown() override {
        ThrowableTargets_Reset();
        weapon.reset();
        system.reset();
        GameObjectPool_ReleaseId(kThrowTargetAttractionPool, false);
        CreatureWorld::TearDown();
    }
    // Places an object and lists it as a target. The limit is a squared distance, so 36 means 6
    // units, and 0 sets no limit: a case below finds a target 24 units from the hand with it. A
    // failed ASSERT here leaves only this helper, not the calling test.
    void Target(Vec4 at, float maxDistanceSq) {
        Mat44 m = Mat44_Identity();
        m.r[3] = at;
        goGameObject* object = Make("Target", m);
        ASSERT_TRUE(GameObjectPool_Register(object, kThrowTargetAttractionPool, nullptr));
        ASSERT_TRUE(ThrowableTargets_Add(
            {GameObjectId_Of(object), Vec4_Zero(), 0, -1, 1.0f, 1.0f, 0.0f, maxDistanceSq}));
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    dc::tThrowModeData modeData{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

// Everything lies on the z axis with the hand at 0, so the distances can be read off. With the
// limit of 36, the target at 9 is 81 from the hand squared but only 16 from the weapon at 5, so
// measuring from the weapon would wrongly find it. With 25, the target at -2 is 4 from the hand
// and 144 from the weapon at 10. The range counts from the weapon instead: from 5, a target at 24
// is 19 away and found, one at 26 is 21 away and not.
TEST_F(ThrowTargetAttraction, TheSearchRunsAlongTheFlightFromTheThrowersHandWithinItsRange) {
    struct Case {
        const char* what;
        Vec4 position, previous, aimedAt, targetAt;
        float maxDistanceSq;
        bool found;
    } cases[] = {
        // A weapon with no motion and no way to its target has no direction: nothing is searched
        // (a made-up +Z would find the target straight ahead).
        {"no direction", Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 5, 1),
         Vec4_Set(0, 0, 9, 1), 0.0f, false},
        {"still, towards its target", Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 15, 1),
         Vec4_Set(0, 0, 9, 1), 0.0f, true},
        // The limit is from the hand at the origin, not from the weapon.
        {"near the weapon, far from the hand", Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 4, 1),
         Vec4_Set(0, 0, 15, 1), Vec4_Set(0, 0, 9, 1), 36.0f, false},
        {"far from the weapon, near the hand", Vec4_Set(0, 0, 10, 1), Vec4_Set(0, 0, 11, 1),
         Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -2, 1), 25.0f, true},
        // 20 units of range for the thrower.
        {"within the range", Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 4, 1), Vec4_Set(0, 0, 15, 1),
         Vec4_Set(0, 0, 24, 1), 0.0f, true},
        {"past the range", Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 4, 1), Vec4_Set(0, 0, 15, 1),
         Vec4_Set(0, 0, 26, 1), 0.0f, false},
        {"behind", Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 4, 1), Vec4_Set(0, 0, 15, 1), Vec4_Set(0, 0, 2, 1),
         0.0f, false},
    };
    for (const Case& c : cases) {
        // Leaves one target per case, so a hit cannot come from the case before.
        ThrowableTargets_Reset();
        Target(c.targetAt, c.maxDistanceSq);
        // Built on the stack and not in the weapon's own mode storage, so each case starts with a
        // fresh look-ahead result.
        weapontest::TestMode mode(weapon.get(), &modeData, false);
        mode.position = c.position;
        mode.previousPosition = c.previous;
        mode.target = c.aimedAt;
        mode.UpdateTargetAttraction(1.0f / 60.0f);
        EXPECT_EQ(mode.lookAheadFound, c.found) << c.what;
        if (c.found) {
            EXPECT_FLOAT_EQ(Vec4_GetZ(mode.lookAheadPoint), Vec4_GetZ(c.targetAt)) << c.what;
        }
        // The update moves the previous position up to the current one even when no target is
        // found, the case without a direction included.
        EXPECT_FLOAT_EQ(Vec4_GetZ(mode.previousPosition), Vec4_GetZ(c.position)) << c.what;
    }
}

// The first update finds the target at 9 and moves the previous position from 4 to 5. The weapon
// then stands at 6, but a step of zero time leaves the previous position at 5, so the motion since
// then is not lost to the next update.
TEST_F(ThrowTargetAttraction, APausedFrameKeepsThePreviousPositionAndTheLastAim) {
    Target(Vec4_Set(0, 0, 9, 1), 0.0f);
    weapontest::TestMode mode(weapon.get(), &modeData, false);
    mode.position = Vec4_Set(0, 0, 5, 1);
    mode.previousPosition = Vec4_Set(0, 0, 4, 1);
    mode.UpdateTargetAttraction(1.0f / 60.0f);
    ASSERT_TRUE(mode.lookAheadFound);
    mode.position = Vec4_Set(0, 0, 6, 1);
    // With the target gone, the 9 checked below can only be the aim kept from the first update;
    // the found flag is cleared all the same.
    ThrowableTargets_Reset();
    mode.UpdateTargetAttraction(0.0f);
    EXPECT_FALSE(mode.lookAheadFound);
    EXPECT_FLOAT_EQ(Vec4_GetZ(mode.lookAheadPoint), 9.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(mode.previousPosition), 5.0f);
}

} // namespace
