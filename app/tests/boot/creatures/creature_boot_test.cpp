// A soldier built from the sample's creature data in the running game (the shared run "level",
// app/tests/sample_run.h): on one of the level's pooled "goProp" objects, a goSoldier made from the
// "CRT_Prop" record takes the record's shape, size factor and variation count, is reset to its
// spawn placement, teleported, blended back to its spawn facing frame by frame, and destroyed,
// leaving the object as it found it.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "platform/time/frame_clock.h"
#include "sound/banks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace creature_boot {
namespace {

// After the freeze part, which moves the same pooled prop and puts it back.
constexpr int kTurn = 10;
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr int kMostBlendFrames = 300;

struct CreatureRun {
    bool done;
    bool dataFound, propFound;
    int variation;
    float stanceRadius, stanceHeight;
    float capsuleExtents[2], capsuleRadius;
    bool spawnPlaced;  // the reset put both placements at the spawn
    bool teleported;   // both placements at the teleport's matrix
    bool motionRecord; // the soldier took a motion record
    int blendFrames;   // frames until the rotation blend finished
    float facingAfter; // the z rows' dot product with the spawn facing once finished
    bool restored;     // the object's controller, flags and placement as before
    int motionRecordsBefore; // in use before it was built (the hero's among them)
    int motionRecordsAfter;
    // A resource the object's package lacks: the sound bank's event, found by name and kind.
    bool eventFound, eventIsTheBanks, otherKindFound;
};
CreatureRun g_run{};

apptest::PropSoldier g_body;
goSoldier* g_soldier = nullptr;
goGameObject* g_prop = nullptr;
Mat44 g_start;

bool Near(const Mat44& a, const Mat44& b) {
    for (int row = 0; row < 4; ++row)
        if (Vec4_GetX(Vec4_Length3(Vec4_Sub(a.r[row], b.r[row]))) > 1e-4f) return false;
    return true;
}

// A quarter turn about y, moved 2 m along x from the spawn.
Mat44 TeleportTarget() {
    Mat44 m = Mat44_Identity();
    m.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    m.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    m.r[3] = Vec4_Add(g_start.r[3], Vec4_Set(2.0f, 0.0f, 0.0f, 0.0f));
    return m;
}

uint32_t SecondDraw(void*) {
    return 1; // the second of the kind's variations
}

void Start() {
    if (apptest::SampleLevel() == nullptr) return;
    g_run.motionRecordsBefore = CreatureMotionPool_InUse();
    const bool built = g_body.Build(true);
    g_run.dataFound = g_body.data != nullptr && g_body.data->Soldier != nullptr;
    g_run.propFound = g_body.prop != nullptr;
    if (!built) {
        g_run.done = true;
        return;
    }
    const dc::tCreature* data = g_body.data;
    g_prop = g_body.prop;
    g_start = g_body.start;
    g_soldier = g_body.soldier;
    g_run.motionRecord = g_soldier->motionRecord != nullptr;
    g_soldier->ChooseVariation(&SecondDraw, nullptr);
    g_run.variation = g_soldier->variation;
    g_soldier->SetScaleAndMovement(data->Soldier->Scale, 0);
    g_soldier->SetSpawnTransform(g_start, false);
    g_soldier->ResetToSpawn();
    {
        const uint64_t lantern = StringHash64NoCase("Play_Lantern_Loop");
        void* event = g_soldier->LookupResource(lantern, 1);
        g_run.eventFound = event != nullptr;
        g_run.eventIsTheBanks = event == Registry_FindByName("Play_Lantern_Loop", 1);
        g_run.otherKindFound = g_soldier->LookupResource(lantern, 7) != nullptr;
    }
    g_run.stanceRadius = g_soldier->stance.radius;
    g_run.stanceHeight = g_soldier->stance.height;
    g_run.capsuleExtents[0] = Vec4_GetX(g_soldier->capsule.extents);
    g_run.capsuleExtents[1] = Vec4_GetY(g_soldier->capsule.extents);
    g_run.capsuleRadius = g_soldier->capsule.radius;
    Mat44 creatureWorld;
    Mat44 objectWorld;
    g_soldier->GetWorldMatrix(&creatureWorld);
    g_prop->transform.GetWorldMatrix(&objectWorld);
    g_run.spawnPlaced = Near(creatureWorld, g_start) && Near(objectWorld, g_start);

    const Mat44 target = TeleportTarget();
    g_soldier->Teleport(target, 0);
    g_soldier->GetWorldMatrix(&creatureWorld);
    g_prop->transform.GetWorldMatrix(&objectWorld);
    g_run.teleported = Near(creatureWorld, target) && Near(objectWorld, target);
    g_soldier->StartRotationBlend(kPositionBlendStart, kPositionBlendRate);
}

void End() {
    goGameObject* prop = g_prop;
    g_body.Destroy();
    g_soldier = nullptr;
    if (prop != nullptr) {
        Mat44 world;
        prop->transform.GetWorldMatrix(&world);
        g_run.restored = g_body.unbound && g_body.unmarked && Near(world, g_start);
    }
    g_prop = nullptr;
    g_run.motionRecordsAfter = CreatureMotionPool_InUse();
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_soldier == nullptr) {
        Start();
        return;
    }
    // The blend turns the object back to the spawn facing, keeping where it stands.
    g_soldier->BlendRotationStep(g_start, FrameClock_TimeGroupStep(0));
    ++g_run.blendFrames;
    if (CreatureBlend_Done(g_soldier->rotationBlend) || g_run.blendFrames >= kMostBlendFrames) {
        Mat44 world;
        g_prop->transform.GetWorldMatrix(&world);
        g_run.facingAfter = Vec4_GetX(Vec4_Dot3(world.r[2], g_start.r[2]));
        End();
    }
}

void Finish(apptest::SampleRecord& record) {
    if (g_soldier != nullptr) End();
    record.Put("creature.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "creature", kTurn, [] { g_run = CreatureRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(CreatureBoot, ASoldierFromThePropDataIsPlacedTeleportedBlendedAndDestroyed) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const CreatureRun run = record.Get<CreatureRun>("creature.run");
    ASSERT_TRUE(run.dataFound) << "\"CRT_Prop\" with its soldier record in the level's package";
    ASSERT_TRUE(run.propFound) << "a pooled \"goProp\" object";
    EXPECT_EQ(run.variation, 2) << "of the record's three";
    EXPECT_FLOAT_EQ(run.stanceRadius, 0.5f) << "the record's shape";
    EXPECT_FLOAT_EQ(run.stanceHeight, 1.2f);
    EXPECT_FLOAT_EQ(run.capsuleExtents[0], 1.5f) << "2 r s with the size factor 1.5";
    EXPECT_FLOAT_EQ(run.capsuleExtents[1], 1.8f);
    EXPECT_FLOAT_EQ(run.capsuleRadius, 0.6f);
    EXPECT_TRUE(run.motionRecord);
    EXPECT_TRUE(run.spawnPlaced);
    EXPECT_TRUE(run.teleported);
    EXPECT_GT(run.blendFrames, 1);
    EXPECT_LT(run.blendFrames, kMostBlendFrames) << "the blend finished";
    EXPECT_GT(run.facingAfter, 0.999f);
    EXPECT_TRUE(run.restored);
    EXPECT_EQ(run.motionRecordsAfter, run.motionRecordsBefore) << "its motion record went with it";
    EXPECT_TRUE(run.eventFound) << "the bank's event, which the level's package does not hold";
    EXPECT_TRUE(run.eventIsTheBanks);
    EXPECT_FALSE(run.otherKindFound) << "the name under another kind";
}

} // namespace
} // namespace creature_boot
