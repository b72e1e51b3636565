// A creature's saved state in the running game (the shared run "level", app/tests/sample_run.h):
// a goSoldier made from the level's "CRT_Prop" record on one of its pooled "goProp" objects, reset
// to its spawn placement and moved, writes its saved-state record; read back through
// ReadSavedState while a restore is under way, the record places it again on its next reset, where
// it stood when it wrote it, not at its spawn.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace soldier_saved_state_boot {
namespace {

// After the soldier-update part, which takes the same pooled prop and gives it back.
constexpr int kTurn = 14;

struct SavedStateRun {
    bool done;
    bool built;
    bool atSpawn;      // the first reset put it at its spawn
    bool written;      // the record holds the moved placement
    bool asked;        // reading asked for the placement at the saved transform
    bool placedAgain;  // the next reset put it where the record says
    bool notAtSpawn;   // ... and not at its spawn
    bool requestGone;  // the reset dropped the request
    int collisionMode; // after the placement
};
SavedStateRun g_run{};
apptest::PropSoldier g_body;

bool Near(const Mat44& a, const Mat44& b) {
    for (int row = 0; row < 4; ++row)
        if (Vec4_GetX(Vec4_Length3(Vec4_Sub(a.r[row], b.r[row]))) > 1e-3f) return false;
    return true;
}

Mat44 WorldOf(goSoldier* s) {
    Mat44 world;
    s->GetWorldMatrix(&world);
    return world;
}

void Run() {
    g_run.built = g_body.Build(false, true);
    if (!g_run.built) return;
    goSoldier* s = g_body.soldier;
    const Mat44 start = g_body.start;
    s->SetSpawnTransform(start, false);
    s->ResetToSpawn();
    g_run.atSpawn = Near(WorldOf(s), start);

    // Moved 3 m along x, then written.
    Mat44 moved = start;
    moved.r[3] = Vec4_Add(start.r[3], Vec4_Set(3.0f, 0.0f, 0.0f, 0.0f));
    s->Teleport(moved, 0);
    SoldierSavedState record;
    s->WriteSavedState(&record);
    Mat44 unpacked;
    CompactTransform_Unpack(&unpacked, record.transform);
    g_run.written = record.transform.valid == 1 && Near(unpacked, s->localTransform);

    // Back at the spawn; read while a restore runs, then reset.
    s->Teleport(start, 0);
    CreatureGameFlow& flow = CreatureGameFlow_Get();
    flow.restoreFlags[0] = 1;
    s->ReadSavedState(record);
    flow.restoreFlags[0] = 0;
    g_run.asked = (s->soldierFlags & kSoldierFlagPlaceSaved) != 0;
    s->ResetToSpawn();
    const Mat44 after = WorldOf(s);
    g_run.placedAgain = Near(after, moved);
    g_run.notAtSpawn = !Near(after, start);
    s->ClearPlacementRequest(); // as the next frame update does
    g_run.requestGone = (s->soldierFlags & kSoldierFlagPlacementPending) == 0;
    g_run.collisionMode = s->collisionMode;
    g_body.Destroy();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    Run();
    g_run.done = true;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "soldier saved state", kTurn, [] { g_run = SavedStateRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= 200; },
                            [](apptest::SampleRecord& record) { record.Put("savedstate.run", g_run); }});

TEST(SoldierSavedStateBoot, ARecordWrittenAndReadBackPlacesTheSampleCreatureAgainOnItsNextReset) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const SavedStateRun run = record.Get<SavedStateRun>("savedstate.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a free pooled \"goProp\" object";
    EXPECT_TRUE(run.atSpawn);
    EXPECT_TRUE(run.written);
    EXPECT_TRUE(run.asked);
    EXPECT_TRUE(run.placedAgain) << "where it stood when it wrote the record";
    EXPECT_TRUE(run.notAtSpawn);
    EXPECT_TRUE(run.requestGone);
    EXPECT_EQ(run.collisionMode, 1);
}

} // namespace
} // namespace soldier_saved_state_boot
