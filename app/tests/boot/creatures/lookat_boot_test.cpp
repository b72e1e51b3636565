// The look-at stage in the running sample (the shared run "level", app/tests/sample_run.h): a rig
// double bound to "GO_Shrine"'s skeleton looks at "GO_Lantern" for 40 frames over the IK kit's
// layer, then the target is dropped. The kit's head effector turns toward the lantern within the
// yaw limits and the weight eases out to no solve once the target is gone. It only reads the
// level: the look-at writes the kit's effectors, not the shrine.
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/lookat_ik.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/humanik/test_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace lookat_boot {
namespace {

constexpr uint32_t kPoolSlotsSearched = 256;
constexpr int kLookFrames = 40;
constexpr int kMostFrames = 120;
constexpr float kYawLimit = 70.0f;      // degrees, both sides
constexpr uint64_t kLanternId = 0x1001; // bit 0: an object

struct LookAtRun {
    bool found;
    bool done;
    int frames;
    int solvesWhileLooking;
    float weightAtLook;
    float headYaw;     // of the kit's head effector in the shrine's model frame, radians
    float lanternYaw;  // of the lantern from the shrine's head, radians
    int easeOutFrames; // frames from the drop to the first frame without a solve
    float weightAtEnd;
    int solveCount;
    uint32_t controlWord;
};
LookAtRun g_run{};

goGameObject* FindObject(const char* name) {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

anmSkeleton* SkeletonOf(goGameObject* object) {
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    return client != nullptr ? client->Skeleton() : nullptr;
}

Mat44 JointWorld(anmSkeleton* skeleton, int32_t joint) {
    Mat44 m = Mat44_Identity();
    if (skeleton != nullptr && skeleton->matrices != nullptr && joint >= 0 && joint < skeleton->jointCount)
        skeleton->GetJointWorldMatrix(&m, joint);
    return m;
}

// The shrine as a creature with a rig: its skeleton's head (joint 0 without "JOHead1"), its model
// and world matrices; the lantern its target, whose centre stands in for a collision client's.
struct ShrineCreature : LookAtCreature {
    goGameObject* shrine = nullptr;
    goGameObject* lantern = nullptr;
    LookAtParams params{};
    LookAtSoldierTuning soldier{};

    int32_t HeadJoint() {
        anmSkeleton* s = SkeletonOf(shrine);
        const int32_t j = s != nullptr ? s->FindJointByHash(StringHash64NoCase("JOHead1")) : -1;
        return j < 0 ? 0 : j;
    }
    bool IsDeadOrDying() override { return false; }
    void QueryParams(LookAtParams* out) override { *out = params; }
    Mat44 RootJointWorldMatrix() override {
        Mat44 m;
        shrine->GetModelWorldMatrix(&m, true);
        return m;
    }
    Mat44 WorldMatrix() override {
        Mat44 m;
        shrine->transform.GetWorldMatrix(&m);
        return m;
    }
    Vec4 MoveOffset() override { return Vec4_Zero(); }
    const LookAtSoldierTuning* Soldier() override { return &soldier; }
    Mat44 HeadJointWorldMatrix() override {
        anmSkeleton* s = SkeletonOf(shrine);
        return s != nullptr ? JointWorld(s, HeadJoint()) : WorldMatrix();
    }
    bool UpdatedHeadJointWorldMatrix(Mat44*) override { return false; } // upright head track
    float TimeGroup0Step() override { return 1.0f / 30.0f; }
    void RestoreEntryEaseOut() override {}
    bool ResolveTarget(uint64_t) override { return lantern != nullptr; }
    int32_t TargetHeadJoint(uint64_t) override {
        anmSkeleton* s = SkeletonOf(lantern);
        return s != nullptr ? s->FindJointByHash(StringHash64NoCase("JOHead1")) : -1;
    }
    Mat44 TargetJointWorldMatrix(uint64_t, int32_t joint) override {
        return JointWorld(SkeletonOf(lantern), joint);
    }
    bool TargetCollisionCentre(uint64_t, Vec4* centre) override {
        Mat44 m;
        lantern->transform.GetWorldMatrix(&m);
        *centre = m.r[3];
        return true;
    }
};

struct Kit {
    LookAtRig rig{};
    ShrineCreature creature;
    bool ready = false;
    void Start() {
        if (!LookAtRig_CreateKit(&rig)) return;
        rig.frameTime = 1.0f / 30.0f;
        float* t = creature.params.tuning;
        t[kLookAtMaxHeadLeftTurnAngle] = t[kLookAtMaxHeadRightTurnAngle] = kYawLimit;
        t[kLookAtMaxHeadTiltFwdAngle] = t[kLookAtMaxHeadTiltBackAngle] = 45.0f;
        t[kLookAtEaseInSpeed] = t[kLookAtEaseOutSpeed] = 1.0f;
        t[kLookAtNeckMaxAngularVel] = 0.2f;
        t[kLookAtNeckAngularAccel] = 0.05f;
        t[kLookAtHeadInfluence] = t[kLookAtChestInfluence] = 1.0f;
        creature.soldier.HeadLookAtInfluenceFactor = creature.soldier.ChestLookAtInfluenceFactor = 1.0f;
        creature.soldier.UprightHeadTrack = true;
        creature.params.TargetObject = kLanternId;
        ready = true;
    }
    void Stop() {
        if (!ready) return;
        LookAtRig_DestroyKit(&rig);
        ready = false;
    }
};
Kit g_kit;

float YawInModel(Vec4 worldDirection, const Mat44& model) {
    const float x = Vec4_GetX(Vec4_Dot3(worldDirection, model.r[0]));
    const float z = Vec4_GetX(Vec4_Dot3(worldDirection, model.r[2]));
    return std::atan2(-x, -z);
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel() || g_run.done) return;
    if (!g_kit.ready) {
        g_kit.creature.shrine = FindObject("GO_Shrine");
        g_kit.creature.lantern = FindObject("GO_Lantern");
        g_run.found = g_kit.creature.shrine != nullptr && g_kit.creature.lantern != nullptr &&
                      SkeletonOf(g_kit.creature.shrine) != nullptr;
        if (!g_run.found) {
            g_run.done = true;
            return;
        }
        g_kit.Start();
        if (!g_kit.ready) { // no memory for the kit
            g_run.done = true;
            return;
        }
    }
    ++g_run.frames;
    LookAt_UpdateTargetPoint(&g_kit.rig, &g_kit.creature);
    const bool solved = LookAt_SolveIK(&g_kit.rig, &g_kit.creature);
    if (g_run.frames <= kLookFrames) {
        if (solved) ++g_run.solvesWhileLooking;
        if (g_run.frames == kLookFrames) {
            float q[4];
            {
                humanik::ScopedControlWord word;
                humanik::GetEffectorRotation(g_kit.rig.effectors, humanik::HeadEffector, q);
            }
            const Mat44 head = Mat44_FromQuat(Quat_Set(q[0], q[1], q[2], q[3]));
            const Mat44 model = g_kit.creature.RootJointWorldMatrix();
            g_run.headYaw = YawInModel(head.r[2], model);
            g_run.lanternYaw = YawInModel(
                Vec4_Sub(g_kit.rig.lookAt.TargetMatrix.r[3], g_kit.rig.lookAt.HeadPosition), model);
            g_run.weightAtLook = g_kit.rig.lookAt.Weight;
            g_kit.creature.params.TargetObject = 0; // the look-at system drops the lantern
        }
    } else if (!solved || g_run.frames >= kMostFrames) {
        g_run.easeOutFrames = solved ? -1 : g_run.frames - kLookFrames;
        g_run.weightAtEnd = g_kit.rig.lookAt.Weight;
        const humanik::test::EffectorSetView view = humanik::test::View(g_kit.rig.effectors);
        g_run.solveCount = view.solveCount;
        g_run.controlWord = view.controlWord[humanik::test::kSolve];
        g_run.done = true;
        g_kit.Stop();
    }
}

// It only watches, from the level's first frame: beside the other parts that only watch.
const bool kJoined =
    apptest::JoinSampleRun({"level", "lookat", 0, [] { g_run = LookAtRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(0) >= kMostFrames + 20; },
                            [](apptest::SampleRecord& record) {
                                g_kit.Stop();
                                record.Put("lookat.run", g_run);
                            }});

TEST(LookAtBoot, TheShrinesHeadTurnsTowardTheLanternAndEasesOutWhenDropped) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const LookAtRun run = record.Get<LookAtRun>("lookat.run");
    ASSERT_TRUE(run.found) << "GO_Shrine with its skeleton and GO_Lantern are in the level";
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.solvesWhileLooking, kLookFrames) << "a lantern in front is looked at every frame";
    EXPECT_GT(run.weightAtLook, 0.9f);
    EXPECT_LT(run.lanternYaw, -0.1f) << "the lantern stands ahead to the shrine's right";
    const float limit = kYawLimit * 3.14159265f / 180.0f;
    const float wanted = std::fmax(-limit, std::fmin(run.lanternYaw, limit));
    EXPECT_NEAR(run.headYaw, wanted, 0.02f) << "the head effector turns toward the lantern";
    EXPECT_LE(std::fabs(run.headYaw), limit + 1e-4f);
    EXPECT_GT(run.easeOutFrames, 1) << "the weight eases out over frames";
    EXPECT_EQ(run.weightAtEnd, 0.0f);
    EXPECT_EQ(run.solveCount, kLookFrames + run.easeOutFrames - 1);
    EXPECT_EQ(run.controlWord, 0x9F80u);
}

} // namespace
} // namespace lookat_boot
