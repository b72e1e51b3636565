// The camera rig and the combat state over walker objects of a real animation server: one walker
// is the rig object, another the acting creature.
#include "gameplay/camera/authored/camera_rig.h"

#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "core/math/cubic_curve.h"
#include "core/math/random_source.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_math.h"
#include "gameplay/camera/camera_player_state.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// What the host's busy callback answers. The callback captures nothing, so a test steers it
// through this global, and SetUp puts it back to false for the next test.
bool g_busy = false;

// Asks the skeleton again on each call, so a test that has moved an object gets the joint's new
// pose and not one kept from before the move.
Mat44 JointMatrix(goGameObject* object, int32_t joint) {
    Mat44 m;
    object->skeleton->ComputeJointWorldMatrix(&m, joint);
    return m;
}
Vec4 JointPosition(goGameObject* object, int32_t joint) {
    return JointMatrix(object, joint).r[3];
}

// Compares x, y and z to within 0.001 and leaves w out, so points and axis rows can both be
// passed.
void ExpectNear(Vec4 a, Vec4 b, const char* what) {
    EXPECT_NEAR(Vec4_GetX(a), Vec4_GetX(b), 1e-3f) << what;
    EXPECT_NEAR(Vec4_GetY(a), Vec4_GetY(b), 1e-3f) << what;
    EXPECT_NEAR(Vec4_GetZ(a), Vec4_GetZ(b), 1e-3f) << what;
}

// Holds one world with two walkers, a camera record on its defaults and a blender made on demand.
// A test changes record_ first and then makes a rig over rigObject_, because the rig takes its
// settings, such as the synch joint, when it is made.
class CameraRigTest : public ::testing::Test {
protected:
    // The blender world and the host come up before any walker. The first walker added becomes the
    // rig object and the second the creature, so the order of the two AddWalker calls matters.
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        camera::CameraHost host;
        host.creatureBusyForCamera = [](goGameObject*) { return g_busy; };
        camera::CameraHost_Install(&host);
        g_busy = false;
        camera::ActionCameraObject_InitDefault(&record_);
        ASSERT_NE(world_.AddWalker(), nullptr);
        ASSERT_NE(world_.AddWalker(5.0f, 2.0f), nullptr);
        rigObject_ = world_.objects[0];
        creature_ = world_.objects[1];
        // The creature turned a quarter about y, so a snapped rotation shows.
        creature_->transform.local =
            camera::MatrixFromAnglesAndPosition(0.0f, 90.0f, 0.0f, Vec4_Set(5.0f, 0.0f, 2.0f, 1.0f));
        // The local matrix was written directly, so the node has to be told, or world matrices
        // worked out earlier could still be used.
        creature_->transform.node.MarkChanged();
        head_ = anmSkeleton_FindJoint(creature_->skeleton, "Head");
        ASSERT_GE(head_, 0);
    }
    // The blender goes first because its states hold references on rigs. Only after that can the
    // live count be expected to be 0, and only then are the views, pools and registry taken down.
    void TearDown() override {
        blender_.reset();
        EXPECT_EQ(camera::Rig_LiveCount(), 0) << "every rig back in its pool";
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }
    // Made on first use, so tests that work on a bare rig run without a blender.
    camera::Blender* TheBlender() {
        if (blender_ == nullptr) blender_ = std::make_unique<camera::Blender>();
        return blender_.get();
    }
    // The state is appended to the blender at once, so a test ends it with DestroyState, or leaves
    // it to the blender's own end in TearDown. The result can be null, and an unknown animation
    // name still gives a state.
    camera::CombatState* MakeState(camera::Rig* rig, const char* animation) {
        auto* s = TheBlender()->NewState<camera::CombatState>(
            TheBlender(), rig, record_, StringHash64NoCase(animation), creature_, nullptr);
        if (s != nullptr) TheBlender()->AppendState(s);
        return s;
    }

    anim_test::AnimWorld world_;
    std::unique_ptr<camera::Blender> blender_;
    dc::tActionCameraObject record_{};
    goGameObject* rigObject_ = nullptr;
    goGameObject* creature_ = nullptr;
    int32_t head_ = -1;
};

TEST_F(CameraRigTest, PlayFindsTheAnimationAndRestartOnlyNearItsEnd) {
    camera::Rig* rig = camera::Rig_NewOver(record_, rigObject_);
    ASSERT_NE(rig, nullptr);
    // No state counts this rig, so the test holds the one reference itself and gives it back with
    // Rig_Release at the end. Without that the live count in TearDown would not be 0.
    rig->RefCount = 1;
    EXPECT_EQ(rig->SynchJointIndex, -1) << "the walker has no \"SynchJoint\"";
    // An animation the walker lacks gives null and leaves the rig with no players and no time
    // left.
    EXPECT_EQ(rig->Play(nullptr, StringHash64NoCase("RUN"), creature_, head_, nullptr, 0.5f), nullptr);
    EXPECT_EQ(rig->PlayerCount, 0);
    EXPECT_EQ(rig->TimeLeft(), 0.0f);

    auto* owner = reinterpret_cast<camera::CombatState*>(rig); // an address only: never followed
    const char* name = rig->Play(owner, StringHash64NoCase("WALK"), creature_, head_, nullptr, 0.5f);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "walk");
    ASSERT_GT(rig->PlayerCount, 0);
    EXPECT_LE(rig->PlayerCount, camera::kRigPlayers);
    EXPECT_TRUE(rig->IsOwnedBy(owner));
    anmPlayer* player = rig->Players[0];
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->endCallback, rig);
    const float length = player->Duration();
    ASSERT_GT(length, 0.1f);

    // The node's clock drives the players.
    camera::ScriptClock clock;
    // The clock stands at 0.25 s, so the player must be moved to 0.25 and TimeLeft must be the
    // length less 0.25.
    clock.currentTime = 0.25f;
    rig->SyncToNode(&clock);
    EXPECT_FLOAT_EQ(player->time, 0.25f);
    EXPECT_NEAR(rig->TimeLeft(), length - 0.25f, 1e-5f);

    struct {
        const char* what;
        float time;
        bool force, replays;
    } cases[] = {
        {"plenty left", 0.25f, false, false},
        {"within 0.01 s of the end", length - 0.005f, false, true},
        {"forced", 0.25f, true, true},
    };
    for (const auto& c : cases) {
        // All players are put at the case's time, so that none of them, whichever Restart looks
        // at, still holds the time of the case before.
        for (int32_t i = 0; i < rig->PlayerCount; ++i) rig->Players[i]->time = c.time;
        rig->Restart(0.0f, c.force);
        ASSERT_GT(rig->PlayerCount, 0) << c.what;
        // A replay shows as time jumping back: restarted at 0, the player is below the 0.25 or
        // length - 0.005 it was set to. A refused restart leaves the time equal, so the comparison
        // is false.
        EXPECT_EQ(rig->Players[0]->time < c.time, c.replays) << c.what;
    }

    // Only its own players' ends let go of the owner.
    anmPlayer* other = reinterpret_cast<anmPlayer*>(&clock);
    // The clock's address stands in for a foreign player. It is only compared with the rig's
    // players, so the owner stays.
    rig->OnPlayerEnd(other);
    EXPECT_TRUE(rig->IsOwnedBy(owner));
    rig->OnPlayerEnd(rig->Players[0]);
    EXPECT_FALSE(rig->IsOwnedBy(owner));
    camera::Rig_Release(rig);
}

// Runs twice, with the rig's own origin as the point to place and then with its Pelvis. With snap
// the rig takes the joint's position and rotation, without it the position alone.
TEST_F(CameraRigTest, PlaceSnapsOnTheJointAndLaterFollowsOnlyItsPosition) {
    for (const char* synch : {"", "Pelvis"}) {
        // Hash 0 means no synch joint. It is set before Rig_NewOver because the rig looks the
        // joint up while it is made.
        record_.SynchJoint = synch[0] != '\0' ? StringHash64NoCase(synch) : 0;
        camera::Rig* rig = camera::Rig_NewOver(record_, rigObject_);
        ASSERT_NE(rig, nullptr);
        rig->RefCount = 1;
        // Where the rig's own point lands: its synch joint, else the object itself.
        auto rigPoint = [&] {
            return rig->SynchJointIndex >= 0 ? JointPosition(rigObject_, rig->SynchJointIndex)
                                             : rig->GetPosition();
        };
        rig->Place(creature_, head_, true);
        ExpectNear(rigPoint(), JointPosition(creature_, head_), synch);
        const Mat44 snapped = rig->WorldMatrix();
        // A quarter turn about y gives the x axis an x component of cos 90 = 0, where a rig that
        // ignored the rotation would still show 1.
        EXPECT_NEAR(Vec4_GetX(snapped.r[0]), 0.0f, 1e-4f) << "the quarter turn taken: " << synch;

        // The creature turns back and moves: without snap the rig keeps the snapped rotation.
        creature_->transform.local = Mat44_Identity();
        creature_->transform.local.r[3] = Vec4_Set(-3.0f, 0.0f, 1.0f, 1.0f);
        creature_->transform.node.MarkChanged();
        // The creature now has no rotation, so a wrong snap here would bring the x component back
        // towards 1 and fail the comparison with the snapped matrix.
        rig->Place(creature_, head_, false);
        ExpectNear(rigPoint(), JointPosition(creature_, head_), synch);
        EXPECT_NEAR(Vec4_GetX(rig->WorldMatrix().r[0]), Vec4_GetX(snapped.r[0]), 1e-4f) << synch;
        // Joint -1 places the rig on the creature's reference joint, here (-3, 0, 1). That is
        // checked only for a rig without a synch joint, since otherwise the object's own position
        // is offset from the point placed.
        rig->Place(creature_, -1, true);
        if (rig->SynchJointIndex < 0)
            ExpectNear(rig->GetPosition(), Vec4_Set(-3, 0, 1, 1), "reference joint");
        camera::Rig_Release(rig);
        // Puts the creature's quarter turn back, so the second pass starts from the same pose as
        // the first.
        creature_->transform.local =
            camera::MatrixFromAnglesAndPosition(0.0f, 90.0f, 0.0f, Vec4_Set(5.0f, 0.0f, 2.0f, 1.0f));
        creature_->transform.node.MarkChanged();
    }
}

// The default record names no template, so Rig_New gives a rig without object or camera. Even
// WALK, which the walker does have, must then return null, and a forced restart must be harmless.
TEST_F(CameraRigTest, ARigWithoutATemplateHasNoObjectAndPlaysNothing) {
    camera::Rig* rig = camera::Rig_New(record_);
    ASSERT_NE(rig, nullptr);
    rig->RefCount = 1;
    EXPECT_EQ(rig->Object, nullptr);
    EXPECT_EQ(rig->Camera, nullptr);
    EXPECT_EQ(rig->Play(nullptr, StringHash64NoCase("WALK"), creature_, head_, nullptr, 0.0f), nullptr);
    rig->Restart(0.0f, true);
    EXPECT_EQ(rig->PlayerCount, 0);
    camera::Rig_Release(rig);
    // The blender's animated camera then answers null and pushes nothing.
    EXPECT_EQ(TheBlender()->StartAnimatedCamera("walk"), nullptr);
    EXPECT_EQ(TheBlender()->StackCount(), 0);
}

TEST_F(CameraRigTest, RandomOffsetIsAFifteenBitDrawTimesRandom) {
    record_.Random.Set(2.0f);
    for (int i = 0; i < 64; ++i) {
        // The offset is drawn while the rig is constructed, so every pass builds a new one. With
        // Random at 2 the draw of 0 to 1 gives 0 to 2, both ends included.
        camera::Rig rig(record_, rigObject_);
        EXPECT_GE(rig.RandomOffset, 0.0f);
        EXPECT_LE(rig.RandomOffset, 2.0f);
    }
}

// Two opposite sets of record flags show that each reaches its own field of the frame. After that
// come a rig kept alive past its state and a state whose animation is not found.
TEST_F(CameraRigTest, TheCombatStateFramesTheRigAndHoldsItsReference) {
    struct {
        const char* what;
        bool ignoreRotation, linear, ignoreCollision;
    } cases[] = {{"plain", false, false, false}, {"ignore rotation, linear", true, true, true}};
    for (const auto& c : cases) {
        record_.TweenOutIgnoreRotation = c.ignoreRotation;
        record_.LinearTween = c.linear;
        record_.IgnoreCollision = c.ignoreCollision;
        record_.Amount.Set(0.5f);
        camera::Rig* rig = camera::Rig_NewOver(record_, rigObject_);
        camera::CombatState* s = MakeState(rig, "WALK");
        ASSERT_NE(s, nullptr) << c.what;
        // The state took the only reference, so the DestroyState below is what returns the rig to
        // its pool.
        EXPECT_EQ(rig->RefCount, 1) << c.what;
        EXPECT_STREQ(s->Name, "walk") << c.what;
        EXPECT_EQ(s->CameraType, camera::kCombatCamera);
        EXPECT_TRUE(s->IsCombat()) << "no record without a node animation: ownership alone";
        EXPECT_EQ(s->Frame.ConstraintFriction, 2);
        EXPECT_EQ(s->Frame.ConstraintMode, c.ignoreRotation ? 0 : 1) << c.what;
        EXPECT_EQ(s->Frame.SphericalBlend, c.linear ? 1 : 0) << c.what;
        EXPECT_EQ(s->Frame.Collision, c.ignoreCollision ? 0 : 1) << c.what;
        EXPECT_EQ(s->Frame.PivotRank, record_.TweenPriority);
        EXPECT_FLOAT_EQ(s->scale, 0.5f);
        // The frame is the rig object's pose (the walker has no camera client).
        const camera::Frame& f = s->GetFrame();
        // The frame stores an orbit, so it is turned back into a matrix, whose row 3 is the camera
        // position to compare with the rig's.
        const Mat44 back = camera::OrbitToMatrix(f.Orbit);
        ExpectNear(back.r[3], rig->GetPosition(), c.what);
        // Clearing the owner by hand takes the state out of combat while its animation is still
        // there, which shows that IsCombat rests on owning the rig.
        rig->Owner = nullptr;
        EXPECT_FALSE(s->IsCombat());
        TheBlender()->DestroyState(s);
        EXPECT_EQ(camera::Rig_LiveCount(), 0) << "the last reference returned the rig: " << c.what;
    }
    // A rig that outlives its state (re-used by the next one) no longer names it.
    camera::Rig* shared = camera::Rig_NewOver(record_, rigObject_);
    // This extra reference keeps the rig alive when its state goes. The state must then clear
    // Owner, or the rig would keep the address of a destroyed state.
    shared->RefCount = 1;
    camera::CombatState* first = MakeState(shared, "WALK");
    ASSERT_TRUE(shared->IsOwnedBy(first));
    TheBlender()->DestroyState(first);
    EXPECT_EQ(shared->Owner, nullptr);
    camera::Rig_Release(shared);

    camera::Rig* rig = camera::Rig_NewOver(record_, rigObject_);
    camera::CombatState* missing = MakeState(rig, "RUN");
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->Name, "missing");
    EXPECT_EQ(rig->PlayerCount, 0);
    TheBlender()->DestroyState(missing);
}

TEST_F(CameraRigTest, UpdateFollowsTheJointKeepsWorldSpaceOrHoldsRotationWhileBusy) {
    record_.SynchJoint = StringHash64NoCase("Head"); // off the default camera joint: placed every frame
    record_.TweenOutIgnoreRotation = 1;
    camera::Rig* rig = camera::Rig_NewOver(record_, rigObject_);
    camera::CombatState* s = MakeState(rig, "WALK");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->OnDefaultJoint);
    // The rig's synch joint carries the creature joint's orientation of the last snap.
    auto synchX = [&] { return JointMatrix(rigObject_, rig->SynchJointIndex).r[0]; };
    s->Update(1.0f / 60.0f); // the first frame's pose is in: this snap is the one to keep
    const Vec4 snappedX = synchX();
    ExpectNear(snappedX, JointMatrix(creature_, head_).r[0], "snapped");
    creature_->transform.local = Mat44_Identity();
    creature_->transform.local.r[3] = Vec4_Set(-3.0f, 0.0f, 1.0f, 1.0f);
    creature_->transform.node.MarkChanged();
    // The creature has already turned back, so following its rotation now would change synchX.
    // Busy must hold the old rotation while the position still follows to the new place.
    g_busy = true;
    s->Update(1.0f / 60.0f);
    EXPECT_EQ(s->Frame.ConstraintMode, 0);
    ExpectNear(synchX(), snappedX, "busy: the last snap's rotation");
    ExpectNear(JointPosition(rigObject_, rig->SynchJointIndex), JointPosition(creature_, head_), "follows");
    g_busy = false;
    s->Update(1.0f / 60.0f);
    EXPECT_EQ(s->Frame.ConstraintMode, 0) << "ignoring rotation";
    ExpectNear(synchX(), JointMatrix(creature_, head_).r[0], "not busy: snapped again");

    s->KeepWorldSpace = true;
    s->Update(1.0f / 60.0f);
    // With KeepWorldSpace set, Update must leave the object's local transform at identity instead
    // of placing it on the joint.
    const Mat44& local = rigObject_->transform.local;
    EXPECT_TRUE(Mat44_AlmostEqual(local, Mat44_Identity(), 1e-6f, 4)) << "world space: identity local";
    TheBlender()->DestroyState(s);
}

TEST_F(CameraRigTest, ADriveRailSetsTheAnimationTimeByTheNearestRailPoint) {
    // A rail of 10 m along x over the parameter 0..2; the animation runs 0.25 s a unit.
    CubicCurve* curve = CubicCurve_Create(1, 4, 0);
    // Row 2 is the linear coefficient and row 3 the start, so the point at parameter u is x = 5u:
    // 0 at u = 0 and 10 at the end knot, 2.
    curve->Rows()[2] = Vec4_Set(5, 0, 0, 0);
    curve->Rows()[3] = Vec4_Set(0, 0, 0, 1);
    curve->Knots()[0] = 2.0f;
    curve->UpdateEnd();
    camera::Rig* rig = camera::Rig_NewOver(record_, rigObject_);
    ASSERT_NE(rig, nullptr);
    rig->RefCount = 1;
    ASSERT_NE(rig->Play(nullptr, StringHash64NoCase("WALK"), creature_, head_, nullptr, 0.0f), nullptr);
    anmPlayer* player = rig->Players[0];
    ASSERT_NE(player, nullptr);
    // The nearest point to (4, 1, 0) is x = 4, so u = 4 / 5 = 0.8 and the time 0.25 x 0.8 = 0.2 s.
    // The starts lie before the rail, past the answer and short of it, and must all end there.
    for (const float from : {-1.0f, 1.5f, 0.1f}) {
        const float param =
            camera::DriveRail_Step(*curve, Vec4_Set(4.0f, 1.0f, 0.0f, 1.0f), from, 0.25f, player);
        EXPECT_NEAR(param, 0.8f, 2e-3f) << "from " << from;
        EXPECT_NEAR(player->time, 0.25f * param, 1e-6f) << "from " << from;
    }
    camera::Rig_Release(rig);
    CubicCurve_Release(curve);
}

} // namespace
