// The life of a target-list entry: its start by the target's state, its tweens in and out
// (continuing from the weight it has), its release by the target's state, its distance falloff
// from the player's camera target, and the list operations that free entries.
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_target_list.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include "framework/schema/schema.h"
#include "render/fx/blend/fx_tween.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs target-list entries through their whole life against one hand-built target whose State,
// PlayerMark, Position and RefCount the tests set directly. Entries come from AddTarget, move
// forward in UpdateAll, Refresh or UpdatePlayerPoints, and leave through Clear or once a release
// or a finished tween out is followed by an update. Each entry holds one count on its target, so
// RefCount shows whether entries let go. The tests read TweenState as 0 for off, 1 for coming in,
// 2 for fully in and 3 for going out. The last test checks the curve inversion on its own, without
// the fixture.
class CameraTargetEntry : public testing::Test {
protected:
    void SetUp() override {
        dc::InstallSchema();
        server = std::make_unique<camera::Server>();
        data.Radius = 0.5f;
        data.BaseWeight = 2.0f;
        data.MinDistance = 2.0f;
        data.MaxDistance = 6.0f;
        data.Type = camera::kLookTarget;
        // The first number is the tween's length, so an entry takes 1 to come in and 2 to go out.
        // The lengths differ so that Tween[0] tells which of the two an entry is running.
        data.TweenIn = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        data.TweenOut = {2.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
        ASSERT_TRUE(
            dc::InitTypeParm(&parm, identity, "Head", &data, dc::TypeNumberOf<dc::tCameraTarget>::value));
        target = std::make_unique<camera::Target>(&parm, nullptr);
        // A newly built target starts in kSnap. It is put in kOn here so that an entry added with
        // a tween really begins one.
        target->State = camera::Target::kOn;
        list.Init(nullptr);
        other.Init(nullptr);
    }
    void TearDown() override {
        // Entries hold counts on the target and memory from the pool, so both lists are emptied
        // while target, server and pools still exist.
        list.Clear();
        other.Clear();
        // The answers are shared by the whole process. A hook left in place would hand later tests
        // a player that was local to an earlier one.
        camera::Target_CreatureAnswers().playerCameraTarget = nullptr;
    }

    // Declared first so that it is destroyed last, after the server and the lists that use its
    // memory.
    cameratest::ContextPools pools; // starts the memory the server's entry pool comes from
    std::unique_ptr<camera::Server> server;
    dc::tCameraTarget data{};
    dc::ClientBase::ClientParmBase parm;
    std::unique_ptr<camera::Target> target;
    camera::TargetList list, other;
};

TEST_F(CameraTargetEntry, AnEntryStartsByItsTargetsState) {
    struct Case {
        int32_t state;
        bool tweenIn;
        uint8_t mark;
        int32_t tweenState;
        float weight;
    } const cases[] = {
        {camera::Target::kOff, true, 0, 0, 0.0f},
        {camera::Target::kOn, true, 0, 1, 0.0f},
        {camera::Target::kOn, false, 1, 2, 1.0f},
        {camera::Target::kSnap, false, 0, 2, 1.0f},
    };
    for (const Case& c : cases) {
        // Packs state and tween flag into one number for the failure text: kSnap is State 2, so
        // its row without a tween shows as 20.
        SCOPED_TRACE(c.state * 10 + c.tweenIn);
        target->State = c.state;
        target->PlayerMark = c.mark;
        target->Position = Vec4_Set(1, 2, 3, 1);
        camera::TargetEntry* e = list.AddTarget(nullptr, target.get(), 3, c.tweenIn, camera::kBoomTarget);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->TweenState, c.tweenState);
        EXPECT_EQ(e->TweenWeight, c.weight);
        // Kind is the union of three sources: the caller's kBoomTarget, the record's Type
        // (kLookTarget) and kPlayerTarget when the target carries the player mark.
        EXPECT_EQ(e->Kind, camera::kBoomTarget | camera::kLookTarget | (c.mark ? camera::kPlayerTarget : 0u));
        // No list update has run yet, so the add itself must have taken the target's position.
        EXPECT_EQ(Vec4_GetZ(e->Point), 3.0f);
        EXPECT_EQ(e->BaseWeight, 2.0f);
        EXPECT_EQ(e->Radius, 0.5f);
        EXPECT_EQ(e->MaxDistance, 6.0f);
        if (c.tweenIn && c.state == camera::Target::kOn) EXPECT_EQ(e->Tween[0], 1.0f);
        EXPECT_EQ(target->RefCount, 1);
        // The entry is freed here, so e must not be read after this line; only the target and the
        // list are.
        list.Clear();
        EXPECT_EQ(target->RefCount, 0) << "the entry lets go";
        EXPECT_EQ(list.Count, 0);
    }
    EXPECT_EQ(list.AddTarget(nullptr, nullptr, 0, false, 0), nullptr);
    camera::TargetEntry* object = list.AddObject(nullptr, nullptr, 0);
    EXPECT_EQ(object, nullptr);
}

TEST_F(CameraTargetEntry, TweensTurnBackFromTheWeightTheyReached) {
    camera::TargetEntry* e = list.AddTarget(nullptr, target.get(), 0, true, 0);
    ASSERT_NE(e, nullptr);
    list.UpdateAll(false, 0.5f);
    // The expected weight comes from the curve itself, at time 0.5 of a tween of length 1, so the
    // test does not depend on the curve's shape.
    const float half = fxTween_Evaluate(0.5f, data.TweenIn);
    EXPECT_NEAR(e->TweenWeight, half, 1e-6f);
    EXPECT_EQ(e->TweenState, 1);

    // Off while tweening in: out from that weight, not from 1.
    target->State = camera::Target::kOff;
    target->RefCount += 1; // something else keeps it updating
    // A step of 0 lets the entry notice the new state without time passing, so any change in
    // weight would be a jump caused by the turn itself.
    list.UpdateAll(false, 0.0f);
    EXPECT_EQ(e->TweenState, 3);
    EXPECT_EQ(e->Tween[0], 2.0f);
    EXPECT_NEAR(e->TweenWeight, half, 1e-4f);
    // Back on halfway out: in again from where it stands.
    list.UpdateAll(false, 0.4f);
    const float out = e->TweenWeight;
    EXPECT_LT(out, half);
    target->State = camera::Target::kOn;
    list.UpdateAll(false, 0.0f);
    EXPECT_EQ(e->TweenState, 1);
    EXPECT_NEAR(e->TweenWeight, out, 1e-4f);
    // A whole tween-in length is enough from any starting weight, so the entry ends exactly at 1
    // and in state 2.
    list.UpdateAll(false, 1.0f);
    EXPECT_EQ(e->TweenState, 2);
    EXPECT_EQ(e->TweenWeight, 1.0f);

    // Off for good: fully out, then the entry is done and leaves.
    target->State = camera::Target::kOff;
    // From full weight, 1 is half of the tween out's length of 2, so the entry stays. The next
    // step brings the total to 2.5, past the end, and the entry is removed.
    list.UpdateAll(false, 1.0f);
    EXPECT_EQ(e->TweenState, 3);
    list.UpdateAll(false, 1.5f);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(target->RefCount, 1) << "only the outside reference is left";
    // The outside count was added by hand, so nothing else would drop it.
    target->RefCount = 0;
}

TEST_F(CameraTargetEntry, AReleasedTargetFadesUnlessItWasNeverShown) {
    // Still in State 2: gone at once from every list.
    target->State = camera::Target::kSnap;
    camera::TargetEntry* a = list.AddTarget(nullptr, target.get(), 0, false, 0);
    camera::TargetEntry* b = other.AddTarget(nullptr, target.get(), 0, false, 0);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(target->RefCount, 2);
    list.ReleaseTarget(target.get());
    other.ReleaseTarget(target.get());
    // The entries are still readable after the release: it zeroes the weight and drops the count,
    // and the update that follows takes them off the lists.
    EXPECT_EQ(a->TweenWeight, 0.0f);
    EXPECT_EQ(target->RefCount, 0);
    list.UpdateAll(false, 0.0f);
    other.UpdateAll(false, 0.0f);
    EXPECT_EQ(list.Count + other.Count, 0);

    // Shown: it fades out over its tween keeping its last point.
    target->State = camera::Target::kOn;
    target->Position = Vec4_Set(4, 0, 0, 1);
    camera::TargetEntry* c = list.AddTarget(nullptr, target.get(), 0, false, 0);
    ASSERT_NE(c, nullptr);
    list.ReleaseTarget(target.get());
    EXPECT_EQ(c->Target, nullptr);
    EXPECT_EQ(c->TweenState, 3);
    // Moving the target after the release shows that the entry no longer follows it: the point
    // must stay at x 4, not go to 9.
    target->Position = Vec4_Set(9, 0, 0, 1);
    list.UpdateAll(false, 1.0f);
    EXPECT_EQ(list.Count, 1);
    EXPECT_EQ(Vec4_GetX(c->Point), 4.0f);
    EXPECT_GT(c->TweenWeight, 0.0f);
    EXPECT_LT(c->TweenWeight, 1.0f);
    list.UpdateAll(false, 1.0f);
    EXPECT_EQ(list.Count, 0);
}

TEST_F(CameraTargetEntry, APlayersPointStaysNearTheGroundThroughAJumpAndCatchesUpAfter) {
    target->PlayerMark = 1;
    target->Position = Vec4_Set(1, 0, 3, 1);
    camera::TargetEntry* marked = list.AddTarget(nullptr, target.get(), 5, false, 0);
    // Priority 9 places this entry ahead of marked, so an update that returns marked returns the
    // later of the two.
    camera::TargetEntry* plain = list.AddTarget(nullptr, target.get(), 9, false, 0);
    ASSERT_TRUE(marked != nullptr && plain != nullptr);
    plain->Kind &= ~uint32_t(camera::kPlayerTarget); // an entry of the mark's target all the same
    camera::JumpCorrection jump;
    jump.HasPlayer = true;
    // After landing, half of the lag is kept each update: landing at 0.2 from ground 0 gives lags
    // of 0.2, 0.1 and 0.05, so points of 0, 0.1 and 0.15.
    jump.LandDecay = 0.5f;
    struct Frame {
        bool airborne;
        float y;
        float point; // the corrected height
    } const frames[] = {
        {false, 0.0f, 0.0f},  {true, 1.0f, 1.0f},  // the take-off frame still follows
        {true, 2.0f, 0.0f},   {true, 1.5f, 0.0f},  // then the ground it left holds
        {false, 0.2f, 0.0f},  {false, 0.2f, 0.1f}, // landed higher: the lag decays
        {false, 0.2f, 0.15f},
    };
    // The rows must run in order on the same entry, because each depends on the jump state and
    // ground height the one before left behind.
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.y);
        jump.Airborne = f.airborne;
        target->Position = Vec4_SetY(target->Position, Vec4_Splat(f.y));
        EXPECT_EQ(list.UpdatePlayerPoints(jump), marked) << "the last player entry";
        EXPECT_NEAR(Vec4_GetY(marked->Point), f.point, 1e-6f);
        EXPECT_EQ(Vec4_GetX(marked->Point), 1.0f);
    }
    // Held by the blender, switched off or without a player, a jump is not corrected.
    for (const auto& tweak : {+[](camera::JumpCorrection& j) { j.Held = true; },
                              +[](camera::JumpCorrection& j) { j.Enabled = false; }}) {
        // Each tweak works on its own copy, so the first does not leak into the second. Airborne
        // is set so that only the tweak can stop the correction.
        camera::JumpCorrection held = jump;
        held.Airborne = true;
        tweak(held);
        marked->JumpState = 3; // in the air so far
        marked->GroundHeight = 1.0f;
        target->Position = Vec4_SetY(target->Position, Vec4_Splat(3.0f));
        list.UpdatePlayerPoints(held);
        EXPECT_EQ(marked->JumpState, 1) << "as if landed";
        // The target is at 3 and the ground at 1, so the lag begins at 2 and the point at 3 - 2 =
        // 1 instead of leaping to 3.
        EXPECT_NEAR(Vec4_GetY(marked->Point), 1.0f, 1e-6f) << "its lag starts from the rise";
    }
    // With neither player nor override the update must leave the point alone; following the target
    // would turn the 7 into 3.
    camera::JumpCorrection none;
    marked->Point = Vec4_Set(7, 7, 7, 1);
    list.UpdatePlayerPoints(none);
    EXPECT_EQ(Vec4_GetY(marked->Point), 7.0f);
    none.OverrideSet = true;
    none.OverridePoint = Vec4_Set(0, 5, 0, 1);
    list.UpdatePlayerPoints(none);
    EXPECT_EQ(Vec4_GetY(marked->Point), 5.0f) << "the override creature's point";
}

// The lambda given to the hook captures nothing, so the test's local player reaches it through
// this pointer.
camera::Target* g_player = nullptr;

TEST_F(CameraTargetEntry, DistanceFallsOffFromThePlayersCameraTarget) {
    camera::Target player(&parm, nullptr);
    player.Position = Vec4_Set(0, 0, 0, 1);
    g_player = &player;
    camera::TargetEntry* e = list.AddTarget(nullptr, target.get(), 0, false, 0);
    ASSERT_NE(e, nullptr);
    target->Position = Vec4_Set(4, 0, 0, 1);
    e->Refresh(false);
    EXPECT_EQ(e->DistanceWeight, 1.0f) << "no player target: unchanged";
    // Installed only after the first refresh, so the same distance of 4 is seen with no player
    // (weight 1) and then with one (0.5).
    camera::Target_CreatureAnswers().playerCameraTarget = []() -> const camera::Target* { return g_player; };
    struct Case {
        float x;
        uint32_t kind;
        uint8_t mark;
        float distance, weight;
    } const cases[] = {
        {1.0f, 0, 0, 1.0f, 1.0f},                     // inside MinDistance
        {4.0f, 0, 0, 4.0f, 0.5f},                     // halfway
        {6.0f, 0, 0, 6.0f, 0.0f},                     // at MaxDistance
        {9.0f, camera::kCombatTarget, 0, 9.0f, 1.0f}, // combat targets are exempt
        {9.0f, 0, 1, 0.0f, 1.0f},                     // the player's own
    };
    // With MinDistance 2 and MaxDistance 6, x 4 gives (6 - 4) / (6 - 2) = 0.5. The player's own
    // target counts as distance 0 even though it stands 9 away.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        target->Position = Vec4_Set(c.x, 0, 0, 1);
        target->PlayerMark = c.mark;
        // Overwrites the flags AddTarget combined, so each row is tested with just its own kind.
        e->Kind = c.kind;
        e->Refresh(false);
        EXPECT_NEAR(e->Distance, c.distance, 1e-6f);
        EXPECT_NEAR(e->DistanceWeight, c.weight, 1e-6f);
    }
    list.Clear();
}

TEST(CameraTweenTime, TheTimeForAWeightInvertsTheCurve) {
    const float tween[5] = {2.0f, 0.3f, 0.1f, 1.0f, 1.0f};
    // The same curve as the array above, in the form fxTween_Evaluate takes; the two must stay
    // equal for the round trip from weight to time and back to hold.
    const dc::tTween t{2.0f, 0.3f, 0.1f, 1.0f, 1.0f};
    for (const float w : {0.1f, 0.5f, 0.9f})
        EXPECT_NEAR(fxTween_Evaluate(camera::TweenTimeForWeight(tween, w), t), w, 1e-4f) << w;
    EXPECT_EQ(camera::TweenTimeForWeight(tween, 0.0f), 0.0f);
    EXPECT_EQ(camera::TweenTimeForWeight(tween, 1.0f), 2.0f);
    // A tween of length 0 has no time to search, so the answer is 0 for a weight in the middle
    // too.
    const float none[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(camera::TweenTimeForWeight(none, 0.5f), 0.0f);
}

} // namespace
