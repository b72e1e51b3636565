// The threat direction (none, a visible and a hidden hostile at 60°, an attacker ending the
// scan, the 75° bound), the hostile pursuing the player within its in-fight distance, and the
// indicators' nearest lists and placement angles.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPlayerThreatRad = 3.14159265f / 180.0f;

// Inputs and a counter shared with the capture-free hooks. One visible value answers for all
// spheres, and at most one object counts as attacking.
struct Sky {
    bool visible = false;
    // Lets a test check that visibility was not asked for at all, which the resulting direction
    // alone could not show.
    int visibilityTests = 0;
    goGameObject* attacking = nullptr;
};
Sky& TheSky() {
    static Sky s;
    return s;
}

/// The heading of a horizontal vector in degrees, atan2(z, x).
float Heading(Vec4 v) {
    // The hero's facing, -Z, has heading -90° and +X has heading 0°. A foe at some angle from the
    // facing therefore has heading -90 plus that angle: 60° gives -30°.
    return std::atan2(Vec4_GetZ(v), Vec4_GetX(v)) / kPlayerThreatRad;
}
Vec4 Threat(const goPlayer& p) {
    return Vec4_Set(p.threatDirection[0], p.threatDirection[1], p.threatDirection[2], 0.0f);
}

class ThreatTest : public targetingtest::TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        TheSky() = Sky{};
        TargetingHooks h = TargetingHooks_Installed();
        h.sphereVisible = [](Vec4) {
            ++TheSky().visibilityTests;
            return TheSky().visible;
        };
        TargetingHooks_Install(&h);
        CreatureQuerySeamHooks q{};
        // The marker's id is ignored, so the chosen object answers yes to any id. The null test
        // matters when no attacker is chosen, because a null object would otherwise compare equal
        // to it.
        q.hasMarker = [](goGameObject* o, uint64_t) { return o != nullptr && o == TheSky().attacking; };
        CreatureQuerySeams_Install(&q);
    }
    void TearDown() override {
        for (goSoldier* s : enlisted_) {
            // The soldiers are taken off the AI list before the base class tears down the world,
            // so the list keeps no entry for a soldier that is gone.
            s->brain->AsAI()->Unregister();
            s->brain->creature = nullptr; // the test's blocks own their soldiers
        }
        enlisted_.clear();
        CreatureQuerySeams_Install(nullptr);
        TargetingWorld::TearDown();
    }
    /// In the AI list, bound both ways: the list is what the pursuit query searches.
    void Enlist(goSoldier* s) {
        s->brain->creature = s;
        s->brain->AsAI()->Register();
        enlisted_.push_back(s);
    }
    std::vector<goSoldier*> enlisted_;
    /// A foe at the angle (degrees toward +X from the hero's facing, -Z) and distance.
    goSoldier* FoeAt(float degrees, float distance) {
        // For 60° and distance 5 this gives about (4.33, -2.5).
        return Foe("foe", std::sin(degrees * kPlayerThreatRad) * distance,
                   -std::cos(degrees * kPlayerThreatRad) * distance);
    }
};

TEST_F(ThreatTest, WithoutAHostileTheFacingTurnsByOneHundredSeventyNineDegrees) {
    Player_UpdateThreatDirection(player.get());
    // The default direction is 89° as a heading, almost straight behind the hero.
    EXPECT_NEAR(Heading(Threat(*player)), -90.0f + 179.0f, 1e-3f);
}

// The same foe at 60° gives two results. While visible it is no threat and the default direction
// stands. Once hidden it counts, but its direction is pushed out from 60° to 130°, which is
// heading 40°.
TEST_F(ThreatTest, AVisibleHostileInFrontIsSkippedAHiddenOneIsPushedToOneHundredThirty) {
    (void)FoeAt(60.0f, 5.0f);
    TheSky().visible = true;
    Player_UpdateThreatDirection(player.get());
    EXPECT_NEAR(Heading(Threat(*player)), 89.0f, 1e-3f) << "skipped: the default direction";
    TheSky().visible = false;
    Player_UpdateThreatDirection(player.get());
    EXPECT_EQ(player->threatSide, 2) << "on the side axis' positive side";
    EXPECT_NEAR(Heading(Threat(*player)), -90.0f + 130.0f, 1e-3f);
    EXPECT_GT(Vec4_GetX(Threat(*player)), 0.0f) << "pushed on its own side";
}

TEST_F(ThreatTest, AnAttackerEndsTheScanAndFromSeventyFiveDegreesNoVisibilityIsTested) {
    // Made first, so the scan meets it before the nearer foe. It needs both the marker and the
    // hero as its target to count as an attacker.
    goSoldier* attacker = FoeAt(-150.0f, 8.0f);
    (void)FoeAt(160.0f, 3.0f); // nearer, but later and not attacking
    TypedHandle heroHandle = 0;
    hero->GetControllerHandle(&heroHandle);
    attacker->moveSystem->target.handle = heroHandle;
    TheSky().attacking = attacker->gameObject;
    Player_UpdateThreatDirection(player.get());
    EXPECT_EQ(player->threatSide, 1);
    // -90 - 150 is -240°, outside the range of atan2, so 360 is added to give 120°.
    EXPECT_NEAR(Heading(Threat(*player)), -90.0f - 150.0f + 360.0f, 1e-2f);
    // Without the attacker's marker the nearer one is taken.
    TheSky().attacking = nullptr;
    Player_UpdateThreatDirection(player.get());
    EXPECT_NEAR(Heading(Threat(*player)), -90.0f + 160.0f, 1e-2f);
    // Both foes, at 150° and 160°, lie beyond 75°, so two updates have passed without one
    // visibility test.
    EXPECT_EQ(TheSky().visibilityTests, 0);
    // Only below 75° is the visibility tested.
    goSoldier* front = FoeAt(74.9f, 1.0f);
    TheSky().visible = true;
    // The new foe is the nearest at distance 1 but is visible below 75°, so it takes one test and
    // is skipped.
    Player_UpdateThreatDirection(player.get());
    EXPECT_EQ(TheSky().visibilityTests, 1);
    // Moved by about a tenth of a degree, to 75.01°. It is now accepted without a visibility test
    // although the sky still says visible, and its direction is pushed to 130° like that of the
    // hidden foe.
    front->localTransform.r[3] =
        Vec4_Set(std::sin(75.01f * kPlayerThreatRad), 0.0f, -std::cos(75.01f * kPlayerThreatRad), 1.0f);
    Player_UpdateThreatDirection(player.get());
    EXPECT_EQ(TheSky().visibilityTests, 1);
    EXPECT_NEAR(Heading(Threat(*player)), -90.0f + 130.0f, 1e-2f) << "taken, then pushed to 130°";
}

TEST_F(ThreatTest, AFlaggedHostileAIPursuingThePlayerWithinItsInFightDistanceTargetsIt) {
    TypedHandle heroHandle = 0;
    hero->GetControllerHandle(&heroHandle);
    // Put on the hero's team, it gives a hostile someone else to pursue in the last row.
    goSoldier* companion = Foe("companion", 9.0f, 0.0f);
    Enlist(companion);
    companion->brain->SetTeamOverride(1);
    TypedHandle companionHandle = 0;
    companion->GetControllerHandle(&companionHandle);
    // A local that the AIs below point to, so they must let go of it before the test body ends.
    dc::tAI settings{};
    settings.ConsiderInFightDist = 5.0f;
    hero->collisionMode = 1; // grounded: the creature's own flags are 0x2
    struct Case {
        const char* what;
        float distance;
        uint8_t team;
        uint32_t soldierFlags;
        bool targetsHero;
        bool expected;
    };
    // The rows start from a passing case, and the failing ones spoil one condition each. The
    // distance limit is exclusive: 4.99 passes and 5.0 does not.
    const Case cases[] = {
        {"in range", 3.0f, 2, 0x1, true, true},
        {"just inside", 4.99f, 2, 0x1, true, true},
        {"at the distance", 5.0f, 2, 0x1, true, false},
        {"beyond it", 6.0f, 2, 0x1, true, false},
        {"its creature data without bit 0", 3.0f, 2, 0x40, true, false},
        {"not hostile", 3.0f, 1, 0x1, true, false},
        {"pursuing the companion", 3.0f, 2, 0x1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        goSoldier* foe = Foe("foe", 0.0f, -c.distance);
        Enlist(foe);
        foe->brain->SetTeamOverride(c.team);
        const_cast<dc::tSoldier*>(foe->SoldierRecord())->Flags = c.soldierFlags;
        foe->brain->AsAI()->data = &settings;
        foe->moveSystem->target.handle = c.targetsHero ? heroHandle : companionHandle;
        EXPECT_EQ(player->IsTargetedByHostileInRange(), c.expected);
        // The creature's own 0x2 is there in all rows, and pursuit adds bit 0: 0x2 | 0x1 = 0x3.
        EXPECT_EQ(player->GetMovementStateFlags(), c.expected ? 0x3 : 0x2);
        // Foes from earlier rows stay in the AI list. Clearing the target and the settings stops
        // them from answering for the next row.
        foe->moveSystem->target.handle = 0;
        foe->brain->AsAI()->data = nullptr;
    }
    Player_SetMovementFlagsFrozen(true);
    // Frozen gives -1 in place of the flags, so a caller must check for it before testing bits: -1
    // has all of them set.
    EXPECT_EQ(player->GetMovementStateFlags(), -1) << "frozen";
    Player_SetMovementFlagsFrozen(false);
    goSoldier* last = Foe("last", 0.0f, -1.0f);
    Enlist(last);
    const_cast<dc::tSoldier*>(last->SoldierRecord())->Flags = 0x1;
    last->brain->AsAI()->data = &settings;
    last->moveSystem->target.handle = heroHandle;
    // Establishes that the query says yes with this foe, so the no that follows comes from the
    // target slots.
    ASSERT_TRUE(player->IsTargetedByHostileInRange());
    hero->targetSlots.owner = nullptr;
    EXPECT_FALSE(player->IsTargetedByHostileInRange()) << "without its target slots";
    hero->targetSlots.owner = hero;
    // Unregistering happens later, in TearDown, when the local settings no longer exist.
    last->brain->AsAI()->data = nullptr;
}

TEST(OffscreenIndicatorTest, PlacementKeepsFiftyDegreesOnTheCreaturesSide) {
    const Vec4 facing = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    const Vec4 anchor = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    struct Case {
        float degrees; // toward +X from the facing
        float shownAt;
        float factor;
    };
    // Angles under 50° are moved out to 50° on the same side, and exactly 0° goes to the negative
    // side. The factor stays at 0.7 up to 50° and then falls by 0.15 over 45°: at 80° it is 0.7 -
    // 0.15 * 30 / 45 = 0.6, and at 120° it has reached 0.55.
    for (const Case c : {Case{30.0f, 50.0f, 0.7f}, Case{-30.0f, -50.0f, 0.7f}, Case{0.0f, -50.0f, 0.7f},
                         Case{80.0f, 80.0f, 0.7f - 0.15f * 30.0f / 45.0f}, Case{120.0f, 120.0f, 0.55f}}) {
        // The height of 0.3 is there to show that the angle comes from the horizontal part alone.
        const Vec4 to = Vec4_Set(std::sin(c.degrees * kPlayerThreatRad), 0.3f,
                                 -std::cos(c.degrees * kPlayerThreatRad), 0.0f);
        const IndicatorPlacement p = OffscreenIndicator_Compute(facing, to, anchor, true, 1.0f);
        // Measured from the facing, unlike Heading: -Z gives 0° and +X gives 90°, so it compares
        // directly with the table.
        const float shown = std::atan2(Vec4_GetX(p.direction), -Vec4_GetZ(p.direction)) / kPlayerThreatRad;
        EXPECT_NEAR(shown, c.shownAt, 1e-3f) << c.degrees;
        EXPECT_NEAR(p.distanceFactor, c.factor, 1e-5f) << c.degrees;
        // The anchor's height of 1 plus a lift of 0.075.
        EXPECT_NEAR(Vec4_GetY(p.transform.r[3]), 1.075f, 1e-5f);
        // The horizontal length of the matrix's third row is the scale on that axis.
        EXPECT_NEAR(std::sqrt(Vec4_GetX(p.transform.r[2]) * Vec4_GetX(p.transform.r[2]) +
                              Vec4_GetZ(p.transform.r[2]) * Vec4_GetZ(p.transform.r[2])),
                    2.2f, 1e-4f)
            << "an attacker's scale";
    }
}

class IndicatorListTest : public targetingtest::TargetingWorld {};

TEST_F(IndicatorListTest, TheNearestThreeAreKeptInOrder) {
    IndicatorCandidate list[3];
    int32_t count = 0;
    const Vec4 origin = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    goSoldier* d4 = Foe("4", 4.0f, 0.0f);
    goSoldier* d2 = Foe("2", 2.0f, 0.0f);
    goSoldier* d9 = Foe("9", 9.0f, 0.0f);
    goSoldier* d1 = Foe("1", 1.0f, 0.0f);
    goSoldier* d20 = Foe("20", 20.0f, 0.0f);
    // The list fills up as 2, 4, 9. Then 1 goes in front and pushes 9 out, and 20 finds three
    // nearer entries and is not added. The count stops at 3, the size of the array.
    for (goSoldier* s : {d4, d2, d9, d1, d20}) OffscreenIndicators_InsertNearest(list, &count, s, origin);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].creature, d1);
    EXPECT_EQ(list[1].creature, d2);
    EXPECT_EQ(list[2].creature, d4);
    // The key is the squared distance: 4 * 4 = 16.
    EXPECT_EQ(list[2].key, 16.0f);
}

} // namespace
