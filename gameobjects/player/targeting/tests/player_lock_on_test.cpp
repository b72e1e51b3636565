// Lock-on: the button's two-update delay, release reasons, the candidates' cap and cover test,
// the side test of a neutral stick, the 40 m drop, re-setting the same target, and the lock and
// current-target markers.
#include "core/text/string_hash.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using targetingtest::TheView;
using LockOnTest = targetingtest::TargetingWorld;

// The update that sees the press counts as the first and the lock engages on the third. Releasing
// the button in between does not cancel the request. The return value tells whether lock-on is
// engaged after the update.
TEST_F(LockOnTest, APressEngagesTwoUpdatesLaterAndPicksTheTargetAhead) {
    goSoldier* ahead = Foe("ahead", 0.0f, -5.0f);
    (void)Foe("aside", 5.0f, -1.0f);
    Press();
    EXPECT_FALSE(Player_UpdateLockOn(player.get()));
    Release();
    EXPECT_FALSE(Player_UpdateLockOn(player.get())) << "one update after the press";
    EXPECT_TRUE(Player_UpdateLockOn(player.get()));
    EXPECT_EQ(Target(), ahead);
    // Tells a target picked by lock-on from one set through Player_SetLockOnTargetObject, which
    // leaves this at 0.
    EXPECT_EQ(player->targeting.lockTargetFromLockOn, 1);
    // A press while engaged releases on the second update; a second press restarts the count.
    Press();
    (void)Player_UpdateLockOn(player.get());
    // The first press alone would release on the third update from here. Pressing again before the
    // second update moves that to the fourth, so the third still reports engaged.
    Press();
    (void)Player_UpdateLockOn(player.get());
    Release();
    EXPECT_TRUE(Player_UpdateLockOn(player.get())) << "the second press restarted the countdown";
    EXPECT_FALSE(Player_UpdateLockOn(player.get()));
    EXPECT_EQ(player->lockReleaseReason, kLockReleasePressedAgain);
    // The released target is kept as a handle, separate from the current lock target.
    EXPECT_EQ(TypedHandle_GetSoldier(player->rememberedLockTarget), ahead);
}

// Engaging and finding a target are separate steps. With no foe in the world the third update
// still returns true with a null target, and it is the fourth that notices and releases.
TEST_F(LockOnTest, EngagedWithoutACandidateReleasesWithReasonSixNextUpdate) {
    Press();
    (void)Player_UpdateLockOn(player.get());
    Release();
    (void)Player_UpdateLockOn(player.get());
    EXPECT_TRUE(Player_UpdateLockOn(player.get())) << "engaged, though nothing was picked";
    EXPECT_EQ(Target(), nullptr);
    EXPECT_FALSE(Player_UpdateLockOn(player.get()));
    EXPECT_EQ(player->lockReleaseReason, kLockReleaseNoTarget);
}

TEST_F(LockOnTest, OnlyThirtyTwoCandidatesAreGathered) {
    std::vector<goSoldier*> foes;
    // The foes run from (-8, -5) to (8, -17.8), spread out sideways and in depth. Foe 32, the one
    // expected to be missing, is both the last made and the farthest from the origin.
    for (int i = 0; i < 33; ++i)
        foes.push_back(
            Foe("foe", -8.0f + 0.5f * static_cast<float>(i), -5.0f - 0.4f * static_cast<float>(i)));
    LockOnCandidate list[kLockOnCandidates];
    const int32_t count = LockOn_GatherCandidates(player.get(), nullptr, Mat44_Identity(), list);
    EXPECT_EQ(count, 32);
    for (int32_t i = 0; i < count; ++i) EXPECT_NE(list[i].creature, foes[32]);
}

// Seen from the origin, a and b are about 0.6° apart at equal distance, so neither is in front and
// both are marked. The third foe is about 31° off to the side and stays free.
TEST_F(LockOnTest, TwoAtOneDistanceInNearlyOneDirectionCoverEachOther) {
    (void)Foe("a", 0.05f, -10.0f);
    (void)Foe("b", -0.05f, -10.0f);
    goSoldier* apart = Foe("apart", 6.0f, -10.0f);
    LockOnCandidate list[kLockOnCandidates];
    // Covered candidates stay in the list and in the count; they carry a skip flag that the pick
    // then honours. The index checks below take a and b as the first two entries.
    ASSERT_EQ(LockOn_GatherCandidates(player.get(), nullptr, Mat44_Identity(), list), 3);
    EXPECT_EQ(list[0].skip, 1);
    EXPECT_EQ(list[1].skip, 1);
    EXPECT_EQ(list[2].skip, 0);
    // The pick passes over the two foes almost straight ahead because of their skip flags and
    // takes the one that is farther off the view.
    EXPECT_EQ(Player_PickLockOnTarget(player.get()), apart);
    // Blocked by the world: not a candidate.
    TheView().rayHits = true;
    // A ray hit works differently from cover by another creature: the foe is left out of the list
    // altogether, so the count falls to 0.
    EXPECT_EQ(LockOn_GatherCandidates(player.get(), nullptr, Mat44_Identity(), list), 0);
}

// The two side foes mirror each other at the same distance and angle, so the stick value alone
// decides. A value of 0.0 goes left and 0.8 goes right.
TEST_F(LockOnTest, ANeutralStickSwitchesToTheLeftSide) {
    goSoldier* current = Foe("current", 0.0f, -10.0f);
    goSoldier* left = Foe("left", -4.0f, -10.0f);
    goSoldier* right = Foe("right", 4.0f, -10.0f);
    Player_SetLockTarget(player.get(), current);
    EXPECT_TRUE(LockOn_SwitchTarget(player.get(), current, Mat44_Identity(), 0.0f, false));
    EXPECT_EQ(Target(), left);
    // The first switch changed the target, so it is set back to have both switches start from the
    // same foe.
    Player_SetLockTarget(player.get(), current);
    EXPECT_TRUE(LockOn_SwitchTarget(player.get(), current, Mat44_Identity(), 0.8f, false));
    EXPECT_EQ(Target(), right);
}

TEST_F(LockOnTest, ATargetBeyondFortyMetresIsDroppedAndReacquired) {
    // At 45 m this foe is past the 40 m limit, while the other one is about 8 m away.
    goSoldier* far = Foe("far", 0.0f, -45.0f);
    goSoldier* near = Foe("near", -1.0f, -8.0f); // left: a neutral stick takes that side
    (void)Player_EngageLockOn(player.get());
    player->lockWasActive = 1; // engaged earlier: no pick on this update
    Player_SetLockTarget(player.get(), far);
    // The switch cooldown is still running here, and the expected result shows that replacing a
    // dropped target does not wait for it.
    player->targeting.lockSwitchCooldown = 5.0f;
    EXPECT_TRUE(Player_UpdateLockOn(player.get()));
    EXPECT_EQ(Target(), near) << "dropped and re-acquired in the same update";
    // With requests suppressed the far target stays.
    Player_SetLockTarget(player.get(), far);
    // The player stays engaged and the target is still 45 m away; what changes is that the
    // distance drop is not carried out.
    SetLockOnRequestSuppressed(true);
    EXPECT_TRUE(Player_UpdateLockOn(player.get()));
    EXPECT_EQ(Target(), far);
}

// The first call sets the foe with the lock-on flag at 0. The flag makes the early exit visible:
// it is still 0 after Player_SetLockTarget is given the same foe. Passing null is a real change
// and clears the target.
TEST_F(LockOnTest, SettingTheSameTargetChangesNothing) {
    goSoldier* foe = Foe("foe", 0.0f, -5.0f);
    Player_SetLockOnTargetObject(player.get(), foe);
    EXPECT_EQ(player->targeting.lockTargetFromLockOn, 0);
    Player_SetLockTarget(player.get(), foe);
    EXPECT_EQ(player->targeting.lockTargetFromLockOn, 0) << "already the target: untouched";
    Player_SetLockTarget(player.get(), nullptr);
    EXPECT_EQ(Target(), nullptr);
    // A script's cancel forgets a pending press.
    Press();
    (void)Player_UpdateLockOn(player.get());
    // The press has been seen by one update, so the countdown is running. Two more updates follow,
    // and the second of them is the one that would have engaged.
    SCR_ClearLockOnRequest(player.get());
    Release();
    (void)Player_UpdateLockOn(player.get());
    EXPECT_FALSE(Player_UpdateLockOn(player.get()));
    EXPECT_EQ(player->lockActive, 0);
}

// The marker starts at x 0 and the foe stands at x 3, so the x coordinate shows whether the marker
// was placed.
TEST_F(LockOnTest, TheLockMarkerStandsOverTheLockedTarget) {
    goSoldier* foe = Foe("foe", 3.0f, -6.0f);
    goGameObject* marker = Make("goTargetLK");
    player->lockMarker = marker;
    Player_UpdateLockMarker(player.get());
    EXPECT_EQ(Vec4_GetX(marker->transform.node.local.r[3]), 0.0f) << "no lock: not placed";
    (void)Player_EngageLockOn(player.get());
    // As in the forty-metre test, this marks the lock as already running, so the update keeps the
    // foe set by hand and does not make its first pick.
    player->lockWasActive = 1;
    Player_SetLockTarget(player.get(), foe);
    EXPECT_TRUE(Player_UpdateLockOn(player.get()));
    EXPECT_NE(player->targeting.controllerFlags & kPlayerControlLockMarker, 0u);
    Player_UpdateLockMarker(player.get());
    EXPECT_NEAR(Vec4_GetX(marker->transform.node.local.r[3]), 3.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(marker->transform.node.local.r[3]), -6.0f, 1e-5f);
    player->lockMarker = nullptr;
}

// What the UI was asked for the current-target marker.
struct MarkerCalls {
    // Counts of hook calls. A placement that the UI refuses still adds to placed.
    int created = 0, placed = 0, destroyed = 0;
    bool lost = false; // the UI let the marker go
    uint64_t definition = 0;
    Vec4 at = Vec4_Zero();
};
// Static because the hook lambdas capture nothing; the test that uses it resets it first.
MarkerCalls& TheMarker() {
    static MarkerCalls m;
    return m;
}

TEST_F(LockOnTest, TheCurrentTargetMarkerFollowsTheTargetWhileBothBitsHold) {
    TheMarker() = MarkerCalls{};
    // Its address stands for the UI's marker. Being static, it can be named inside the lambdas
    // without a capture, and the other two hooks check that they get the same pointer back.
    static int token;
    TargetingHooks h = TargetingHooks_Installed();
    h.createMarker = [](uint64_t definition, Vec4 at) -> void* {
        ++TheMarker().created;
        TheMarker().definition = definition, TheMarker().at = at;
        return &token;
    };
    h.placeMarker = [](void* marker, Vec4 at) {
        EXPECT_EQ(marker, &token);
        ++TheMarker().placed;
        TheMarker().at = at;
        // False tells the caller that the marker no longer exists, and the caller is expected to
        // create a new one in the same update.
        return !TheMarker().lost;
    };
    h.destroyMarker = [](void* marker) {
        EXPECT_EQ(marker, &token);
        ++TheMarker().destroyed;
    };
    TargetingHooks_Install(&h);
    goSoldier* foe = Foe("foe", 3.0f, -6.0f);
    TypedHandle handle = 0;
    foe->GetControllerHandle(&handle);
    (void)hero->moveSystem->target.Set(handle, 0);
    // A reference to the player's live flags, so a plain assignment below changes what the next
    // update sees.
    uint32_t& flags = player->targeting.controllerFlags;
    const MarkerCalls& m = TheMarker();

    for (const uint32_t one : {kPlayerControlLockMarker, kPlayerControlTargetIcons}) {
        flags = one;
        Player_UpdateCurrentTargetMarker(player.get());
    }
    EXPECT_EQ(m.created, 0) << "either bit alone shows nothing";

    flags = kPlayerControlLockMarker | kPlayerControlTargetIcons;
    Player_UpdateCurrentTargetMarker(player.get());
    EXPECT_EQ(m.created, 1);
    EXPECT_EQ(m.definition, StringHash64NoCase("Current_Target"));
    // The creature's transform and its object's world matrix are moved together, so the aim point
    // follows whichever of them it is taken from.
    foe->localTransform.r[3] = Vec4_Set(4.0f, 0.0f, -6.0f, 1.0f);
    foe->gameObject->transform.SetWorldMatrix(foe->localTransform);
    Player_UpdateCurrentTargetMarker(player.get());
    EXPECT_EQ(m.created, 1) << "made once, then moved";
    EXPECT_EQ(m.placed, 1);
    EXPECT_NEAR(Vec4_GetX(m.at), 4.0f, 1e-5f) << "at the target's aim point";
    TheMarker().lost = true;
    Player_UpdateCurrentTargetMarker(player.get());
    EXPECT_EQ(m.created, 2) << "one the UI let go is made again, not placed";
    // Put back so that later placements succeed; otherwise further updates would keep creating
    // markers and upset the counts below.
    TheMarker().lost = false;

    // Each way of losing it destroys it once; the next showing makes a new one.
    struct Row {
        // The rows' lambdas capture nothing, so they fit a plain function pointer; what they
        // change is passed in as arguments.
        const char* what;
        void (*lose)(goSoldier* foe, uint32_t* flags, ms::MoveTarget* target);
    };
    const Row rows[] = {
        {"the foe may not be targeted by hand",
         [](goSoldier* f, uint32_t*, ms::MoveTarget*) {
             f->moveSystem->activeList.stanceFlags |= kCmbtDoNotManualTarget;
         }},
        {"bit 10 clears",
         [](goSoldier*, uint32_t* fl, ms::MoveTarget*) { *fl &= ~kPlayerControlTargetIcons; }},
        {"the target goes", [](goSoldier*, uint32_t*, ms::MoveTarget* t) { (void)t->Set(0, 0); }},
    };
    // Two markers have been created so far and the second still exists. The first row therefore
    // expects the count to stay at 2, and the next rows expect 3 and 4, because the row before
    // destroyed the marker.
    int shown = 2;
    for (const Row& row : rows) {
        // Restores all three conditions, since the row before has broken one of them.
        foe->moveSystem->activeList.stanceFlags = 0;
        flags = kPlayerControlLockMarker | kPlayerControlTargetIcons;
        (void)hero->moveSystem->target.Set(handle, 0);
        Player_UpdateCurrentTargetMarker(player.get());
        EXPECT_EQ(m.created, shown) << row.what;
        const int destroyed = m.destroyed;
        row.lose(foe, &flags, &hero->moveSystem->target);
        Player_UpdateCurrentTargetMarker(player.get());
        // The second update without a target shows that the marker was forgotten when it was
        // destroyed: the count rises by one and not by two.
        Player_UpdateCurrentTargetMarker(player.get());
        EXPECT_EQ(m.destroyed, destroyed + 1) << row.what;
        ++shown;
    }
    foe->moveSystem->activeList.stanceFlags = 0;
}

} // namespace

namespace {

TEST_F(LockOnTest, ScriptRequestsSetTheTargetAndTurnTheSystemOff) {
    goSoldier* ahead = Foe("ahead", 0.0f, -5.0f);
    goSoldier* other = Foe("other", 5.0f, -1.0f);
    Player_ScriptSetLockOnTarget(player.get(), other->gameObject);
    EXPECT_EQ(Target(), other) << "the object's creature";
    // Null leaves the target alone here, unlike Player_SetLockTarget, where null clears it.
    Player_ScriptSetLockOnTarget(player.get(), nullptr);
    EXPECT_EQ(Target(), other) << "no object: unchanged";

    Press();
    (void)Player_UpdateLockOn(player.get());
    Release();
    (void)Player_UpdateLockOn(player.get());
    ASSERT_TRUE(Player_UpdateLockOn(player.get()));
    // The release happens inside this call, with no update needed, and the reason differs from
    // that of a button release.
    Player_ScriptEnableLockOn(player.get(), false);
    EXPECT_EQ(player->lockActive, 0);
    EXPECT_EQ(player->lockReleaseReason, kLockReleaseSystemOff);
    EXPECT_EQ(LockOn_Settings().systemOn, 0);
    // Cleared by hand so that a second release would show up as a non-zero reason.
    player->lockReleaseReason = 0;
    Player_ScriptEnableLockOn(player.get(), false);
    EXPECT_EQ(player->lockReleaseReason, 0) << "not locked: nothing more to release";
    // The switch is held in the lock-on settings and not in the player, so the test ends with it
    // on again.
    Player_ScriptEnableLockOn(player.get(), true);
    EXPECT_EQ(LockOn_Settings().systemOn, 1);
    (void)ahead;
}

} // namespace
