// The chained blade: which records make one, the slack it blends to and how it decides the links
// in use (added at once, wound back at the recoil speed), the collision spheres along the chain,
// the drop countdown and the blade's speed.
#include "gameplay/weapons/chained_weapon.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable_seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace gotest;
using namespace attachment;

constexpr int32_t kPool = 48;
// At namespace scope because the hook lambda captures nothing; SetUp empties it so that ids do not
// carry over between tests.
std::vector<int32_t> g_triggers;

// Gives each test a soldier at the origin, a blade object half a unit away on z and a chained
// weapon joining them. The weapon is built on the address of data, so the record has to outlive
// it, and a test that needs other values works on a copy or goes through the weapon's methods.
class ChainedWeaponTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        owner = MakeSoldier("Hero");
        ASSERT_NE(owner, nullptr);
        system = std::make_unique<AttachmentSystem>(owner);
        returnMode = weapontest::StraightThrow();
        returnMode.Type = kTTReturn;
        // Copies only the throwable part of the record. It comes first, so the assignments after
        // it have the last word.
        static_cast<dc::tAttachments_tThrowable&>(data) = weapontest::ThrowableRecord(&returnMode);
        data.Flags = 0x10;
        data.MaxLinks = 20;
        data.HeldLinkIndex = 2;
        data.ChainLinkMinDistance = 0.1f;
        data.ChainLinkMaxDistance = 0.25f;
        data.DefaultSlackLengthIdle = 1.0f;
        data.DefaultSlackLengthStowed = 1.0f;
        data.ChainProperties.SlackLength = 5.0f;
        data.ChainProperties.SlackRecoilSpeed = 2.0f;
        data.ChainCollisionRadius = 0.1f;
        data.GravityFactor = 1.0f;
        data.ChainDamping = 0.99f;
        data.ChainDampingY = 0.98f;
        data.ChainConstraint = 0.95f;
        g_triggers.clear();
        // The return mode needs a builder here; the drop test expects the weapon to have a mode
        // object once it returns.
        ThrowModes_Install(kTTReturn, &weapontest::BuildReturn);
        // Static, so the table outlives SetUp.
        static const ThrowableSeamHooks hooks{[](goCreature*, int32_t id) { g_triggers.push_back(id); }};
        ThrowableSeams_Install(&hooks);
        blade = Make("Blade");
        // The pool has to exist before the two objects can register in it.
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        ASSERT_TRUE(GameObjectPool_Register(owner->gameObject, kPool, nullptr));
        ASSERT_TRUE(GameObjectPool_Register(blade, kPool, nullptr));
        // Placed before the weapon is built, so that construction already sees the blade at its
        // starting point.
        PlaceBlade(Vec4_Set(0, 0, 0.5f, 1));
        weapon = std::make_unique<tChainedWeapon>(system.get(), nullptr, &data, blade);
    }
    void TearDown() override {
        // The weapon goes before the attachment system, because it was built with a plain pointer
        // to it.
        weapon.reset();
        system.reset();
        ThrowableSeams_Install(nullptr);
        ThrowModes_Install(kTTReturn, nullptr);
        GameObjectPool_ReleaseId(kPool, false);
        CreatureWorld::TearDown();
    }
    // The owner stands at the origin with no grab joint: the blade's distance is its own.
    void PlaceBlade(Vec4 at) {
        Mat44 m = Mat44_Identity();
        // Row 3 of the matrix is the translation; the rotation stays identity.
        m.r[3] = at;
        blade->transform.SetWorldMatrix(m);
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tChainedWeapon data{};
    dc::tThrowModeData returnMode{};
    goGameObject* blade = nullptr;
    std::unique_ptr<tChainedWeapon> weapon;
};

TEST_F(ChainedWeaponTest, RecordsWithoutALinkLengthTwoLinksOrAHeldLinkBeforeTheLastButOneMakeNone) {
    struct Row {
        float maxDistance;
        int8_t links, held;
        bool made;
    };
    // With a good link length the held index must be at least 0 and below links - 1: of 20 links
    // 18 passes and 19 does not, and a single link leaves no valid index at all. The NaN row makes
    // sure that a length which compares false with everything is refused too.
    const Row rows[] = {
        {0.25f, 20, 2, true},  {0.0f, 20, 2, false},   {-1.0f, 20, 2, false},
        {NAN, 20, 2, false},   {0.25f, 1, 0, false},   {0.25f, 2, 0, true},
        {0.25f, 20, 18, true}, {0.25f, 20, 19, false}, {0.25f, 20, -1, false},
    };
    for (const Row& row : rows) {
        // A fresh copy for each row, so one row's values cannot leak into the next or into the
        // fixture's weapon.
        dc::tAttachments_tChainedWeapon r = data;
        r.ChainLinkMaxDistance = row.maxDistance;
        r.MaxLinks = row.links;
        r.HeldLinkIndex = row.held;
        EXPECT_EQ(tChainedWeapon::CheckRecord(&r), row.made)
            << row.maxDistance << " " << int(row.links) << " " << int(row.held);
        tAttachment* made = Attachment_Create(eKind::kChainedWeapon, system.get(), nullptr, &r, nullptr, 0);
        EXPECT_EQ(made != nullptr, row.made) << "the factory reports the refusal";
        // The test owns what the factory returns; deleting null for the refused rows does nothing.
        delete made;
    }
}

TEST_F(ChainedWeaponTest, ATargetAboveTwoTenthsTurnsTheSlackOnAndATautChainAimsPastItsDistance) {
    struct Row {
        float length;
        uint8_t active;
    };
    // The limit is strict: 0.2 itself leaves the slack off and 0.21 turns it on.
    for (const Row row : {Row{0.2f, 0}, Row{0.21f, 1}, Row{-10.0f, 0}, Row{3.0f, 1}}) {
        // Cleared for each row, since a flag left on by the row before would hide a target that
        // fails to set it.
        weapon->SetSlackActive(false);
        weapon->SetSlackTarget(row.length, -10.0f, 0.0f);
        EXPECT_EQ(weapon->slackActive, row.active) << row.length;
    }
    // A length of -10 leaves the slack alone; a blend reaches the target over its time.
    weapon->SetSlackTarget(1.0f, 5.0f, 0.0f);
    // Both arguments are -10 here, and each leaves its own value alone: the slack stays 1 and the
    // recoil speed 5.
    weapon->SetSlackTarget(-10.0f, -10.0f, 0.0f);
    EXPECT_FLOAT_EQ(weapon->slack, 1.0f);
    EXPECT_FLOAT_EQ(weapon->recoilSpeed, 5.0f);
    weapon->SetSlackTarget(2.0f, -1.0f, 1.0f);
    weapon->UpdateSlack(0.5f);
    EXPECT_FLOAT_EQ(weapon->slack, 1.5f);
    // The two steps add up to 1.25 seconds of a one-second blend, so this also checks that the
    // slack stops at 2 and does not overshoot.
    weapon->UpdateSlack(0.75f);
    EXPECT_FLOAT_EQ(weapon->slack, 2.0f);
    // Taut at 3: (1 × (3 / 6)² + 1) × 3.
    PlaceBlade(Vec4_Set(0, 0, 3, 1));
    weapon->SetTautness(1.0f);
    EXPECT_FLOAT_EQ(weapon->slackTarget, 3.75f);
    EXPECT_FLOAT_EQ(weapon->recoilSpeed, 60.0f);
    // Aiming past the blade's distance does not itself set the flag; the links test sees it set
    // during UpdateSlack.
    EXPECT_EQ(weapon->taut, 0);
}

TEST_F(ChainedWeaponTest, LinksComeAtOnceAndGoAtTheRecoilSpeedWithinTheirBounds) {
    // The boundary is the first link in use, so it falls as links are added. It stays between
    // firstFree, with the most links out, and total - 1, with one.
    const int32_t total = weapon->totalLinks, firstFree = weapon->firstFree;
    // A slack of 1 at 0.25 a link: (1 - 0.25) / 0.25 rounded, plus one, at once.
    weapon->SetSlackTarget(1.0f, 1.0f, 0.0f);
    // Asks for more than there are, to start from the minimum of one link.
    weapon->RemoveLinks(100);
    ASSERT_EQ(weapon->LinksInUse(), 1);
    // A step of no time: links are added even so, because only winding in is paced by the clock.
    weapon->UpdateSlack(0.0f);
    // (1 - 0.25) / 0.25 is 3, plus one makes the 4 added to the link already out.
    EXPECT_EQ(weapon->LinksInUse(), 1 + 4);
    EXPECT_EQ(weapon->chain->activeStart, weapon->boundary) << "the simulation is told";
    // Far more than the chain holds: the boundary stops at the first free link.
    weapon->SetSlackTarget(100.0f, 1.0f, 0.0f);
    weapon->UpdateSlack(0.0f);
    EXPECT_EQ(weapon->boundary, firstFree);
    weapon->AddLinks(5);
    EXPECT_EQ(weapon->boundary, firstFree);
    // Back to 1: wound in at 1 unit a second, four links a second.
    weapon->SetSlackTarget(1.0f, 1.0f, 0.0f);
    const int32_t before = weapon->LinksInUse();
    for (int i = 0; i < 10; ++i) weapon->UpdateSlack(0.1f);
    // One unit at 0.25 a link is four links; the margin of one allows for a link only partly wound
    // in when the second ends.
    EXPECT_NEAR(before - weapon->LinksInUse(), 4, 1) << "one second at the recoil speed";
    // Taut (the blade beyond the slack): 0.5 a second whatever the recoil speed.
    weapon->SetSlackTarget(100.0f, 1.0f, 0.0f);
    // Fills the chain again, so that there are enough links to wind in.
    weapon->UpdateSlack(0.0f);
    PlaceBlade(Vec4_Set(0, 0, 0.6f, 1));
    // The blade at 0.6 lies beyond this slack of 0.5, which makes the chain taut. At the recoil
    // speed of 100 the chain would run down to its last link within the second; at 0.5 only two
    // links go.
    weapon->SetSlackTarget(0.5f, 100.0f, 0.0f);
    const int32_t tautBefore = weapon->LinksInUse();
    for (int i = 0; i < 10; ++i) weapon->UpdateSlack(0.1f);
    EXPECT_EQ(weapon->taut, 1);
    EXPECT_NEAR(tautBefore - weapon->LinksInUse(), 2, 1) << "half a unit a second";
    // Never past the last link.
    weapon->RemoveLinks(1000);
    EXPECT_EQ(weapon->boundary, total - 1);
    EXPECT_EQ(weapon->LinksInUse(), 1);
}

TEST_F(ChainedWeaponTest, AShortChainIsSampledWithThreeSpheresALongOneWithTenAlternatingBetweenFrames) {
    // More than the chain can hold, so every link that may be used is out.
    weapon->AddLinks(100);
    ChainSimulation& chain = *weapon->chain;
    auto lay = [&](float spacing) {
        for (int32_t i = 0; i < chain.pointCount; ++i)
            chain.SetPointPosition(i, Vec4_Set(0, 0, spacing * static_cast<float>(i), 1), true);
    };
    auto count = [](const Vec4* s) {
        int n = 0;
        // A sphere's radius sits in w, and a w of 0 marks an unused slot.
        for (int i = 0; i < kChainCollisionSpheres; ++i) n += Vec4_GetW(s[i]) > 0.0f ? 1 : 0;
        return n;
    };
    // All points in one place make a chain of no length, which still gets the minimum of three
    // spheres.
    lay(0.0f);
    weapon->SampleChainCollision(0.0f);
    EXPECT_EQ(count(weapon->WrittenSamples()), 3);
    // The last slot is empty, so a reader can go by w and needs no separate count.
    EXPECT_EQ(Vec4_GetW(weapon->WrittenSamples()[9]), 0.0f);
    lay(1.0f); // 17 links in use, 16 long
    weapon->SampleChainCollision(0.0f);
    // Points into the weapon's own buffer, so the checks below can compare addresses to tell the
    // two buffers apart.
    const Vec4* first = weapon->WrittenSamples();
    EXPECT_EQ(count(first), 10);
    EXPECT_FLOAT_EQ(Vec4_GetW(first[0]), data.ChainCollisionRadius);
    const float a = Vec4_GetZ(first[0]);
    weapon->SampleChainCollision(1.0f);
    EXPECT_NE(weapon->WrittenSamples(), first) << "the other buffer";
    EXPECT_EQ(weapon->CollisionSamples(), first) << "what the last frame wrote is read";
    EXPECT_NE(Vec4_GetZ(weapon->WrittenSamples()[0]), a) << "the points alternate";
}

TEST_F(ChainedWeaponTest, TheDropCountsHalfASecondOfOwnerTimeThenReturns) {
    weapon->StartDrop();
    EXPECT_EQ(weapon->chainMode, kCMDropping);
    // Three steps reach 0.375 and the fourth exactly 0.5; 0.125 has an exact binary value, so
    // rounding cannot shift the frame in which the drop ends.
    for (int i = 0; i < 3; ++i) weapon->Update(0, 0.125f);
    EXPECT_EQ(weapon->chainMode, kCMDropping);
    EXPECT_EQ(weapon->mode, nullptr);
    weapon->Update(0, 0.125f);
    EXPECT_EQ(weapon->chainMode, kCMReturning);
    // An assertion that stops the test, because the next line goes through the pointer.
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_TRUE(weapon->mode->IsReturnMode());
}

TEST_F(ChainedWeaponTest, TheBladeSpeedIsItsMoveOverTheFrameCappedAndKeptOverAFrameWithoutTime) {
    // Gives the weapon a last position at z 0.5 to measure from. The next frame moves the blade 1
    // unit in 0.5 seconds, hence the speed of 2.
    weapon->Update(0, 0.5f);
    PlaceBlade(Vec4_Set(0, 0, 1.5f, 1));
    weapon->Update(0, 0.5f);
    EXPECT_NEAR(Vec4_GetZ(weapon->bladeVelocity), 2.0f, 1e-4f);
    PlaceBlade(Vec4_Set(0, 0, 3.0f, 1));
    // The blade has moved but no time has passed, so there is no speed to work out and the old one
    // must stand.
    weapon->Update(0, 0.0f);
    EXPECT_NEAR(Vec4_GetZ(weapon->bladeVelocity), 2.0f, 1e-4f) << "no time: the last speed";
    // Nearly 1000 units in one second, to run into the cap.
    PlaceBlade(Vec4_Set(0, 0, 1000.0f, 1));
    weapon->Update(0, 1.0f);
    EXPECT_NEAR(Vec4_GetZ(weapon->bladeVelocity), kChainBladeSpeedCap, 1e-2f);
}

TEST_F(ChainedWeaponTest, ABladePlacedAlongTheChainPointsBackAlongItWithItsJointOnTheChainsEnd) {
    const int32_t end = weapon->totalLinks - 1;
    weapon->chain->SetPointPosition(end, Vec4_Set(1, 2, 3, 1), true);
    const Mat44 before = weapon->GetObjectTransform();
    // A direction only 0.005 long is refused, and the byte comparison shows that the matrix was
    // not even rebuilt.
    weapon->PlaceBladeAlongChain(Vec4_Set(0, 0, 0.005f, 0));
    const Mat44 unmoved = weapon->GetObjectTransform();
    EXPECT_EQ(std::memcmp(&before, &unmoved, sizeof before), 0) << "too short a direction: left alone";
    // Length 2 on purpose: the z axis expected below has length 1, so the direction must be
    // normalised.
    weapon->PlaceBladeAlongChain(Vec4_Set(2, 0, 0, 0));
    const Mat44 placed = weapon->GetObjectTransform();
    EXPECT_NEAR(Vec4_GetX(placed.r[2]), -1.0f, 1e-5f) << "z against the chain's direction";
    EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(placed.r[0], placed.r[2])), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(placed.r[1], placed.r[2])), 0.0f, 1e-5f);
    // The joint, not the object's origin, has to land on the chain's end point set above.
    const Vec4 joint = weapon->GetBladeJointPosition();
    EXPECT_NEAR(Vec4_GetX(joint), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(joint), 2.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(joint), 3.0f, 1e-5f);
}

} // namespace
