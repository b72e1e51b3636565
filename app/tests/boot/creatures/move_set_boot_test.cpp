// The level sentinel's move-set tables in the running sample (the shared run "level",
// app/tests/sample_run.h): its move system took them from the combat stance of the level's
// "CRT_Sentinel" record as it was reset, so an aim at its set 1 finds its "Head" joint, an aim
// clamped to that set stays within the set's radius of the head, and the hero's side of it picks
// the stance's "Front" or "Back" exposed side by the angle at which the hero stands; its move
// target reads the same tables (an entry record, a key's table, the plain weight). It only reads,
// in one frame.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_combat_lookup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/move_set_tables.h"
#include "resources/wad_data_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace move_set_boot {
namespace {

constexpr int kTurn = 62;

struct MoveSetRun {
    bool done;
    bool found;           // the sentinel, its move system and the hero
    bool tables;          // the move system holds tables
    bool stanceInPackage; // its stance lies in a loaded package
    uint32_t sets;        // aim sets
    bool defaultKey;      // the stance's "CTX_Sentinel"
    int32_t defaultJoint; // set 0 names no joint: -1
    int32_t headJoint;    // "Head" in the sentinel's skeleton
    int32_t chosenJoint;  // by the aim at set 1, index 0
    float aimFromHead;    // metres between that aim and the head
    float clampFromHead;  // the clamp of a point 5 m off the head
    float angle;          // of the hero around the sentinel
    bool sidePicked;      // an entry came back
    bool sideIsTheAngles; // "Front" for 270-90, else "Back"
    bool sideInPackage;   // the entry's key is the package's side record
    bool recordIsSet1;    // the move target's entry record 1 is the tables' set 1
    bool unknownKeyTable; // an unknown key finds the default context's table
    float entryWeight;    // what its move target gives the hero for entry 0: no weights in the stance
};
MoveSetRun g_run{};

float Distance(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(a, b)));
}

void Run() {
    goSoldier* sentinel = apptest::LevelSentinel();
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    const ms::MoveSystem* moves = sentinel != nullptr ? sentinel->moveSystem : nullptr;
    g_run.found = moves != nullptr && hero != nullptr && sentinel->gameObject->skeleton != nullptr;
    if (!g_run.found) return;
    const MoveSetTables* tables = moves->setTables.get();
    g_run.tables = tables != nullptr;
    g_run.stanceInPackage = WadDataView_Holding(moves->stance).begin != nullptr;
    if (tables == nullptr) return;
    g_run.sets = tables->aim.setCount;
    g_run.defaultKey = tables->defaultKey == StringHash64NoCase("CTX_Sentinel");
    g_run.defaultJoint = sentinel->defaultAimJoint;
    g_run.recordIsSet1 =
        tables->aim.setCount > 1 && MoveTarget_GetEntryRecord(&moves->target, 1) == &tables->aim.sets[1];
    g_run.unknownKeyTable = DirectionalTable_FindEntry(&moves->target, StringHash64NoCase("CTX_Nowhere")) ==
                            tables->Find(StringHash64NoCase("CTX_Sentinel"));
    g_run.entryWeight = moves->target.GetEntryWeight(0, g_player);

    anmSkeleton* skeleton = sentinel->gameObject->skeleton;
    g_run.headJoint = anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase("Head"));
    anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
    Mat44 head = Mat44_Identity();
    if (g_run.headJoint >= 0) anmSkeleton_GetJointWorldMatrix(skeleton, g_run.headJoint, &head);
    AimRequest request{sentinel, hero, 1, 0};
    Mat44 aim;
    Creature_GetAimPoint(&aim, &request);
    g_run.chosenJoint = request.chosenJoint;
    g_run.aimFromHead = Distance(aim.r[3], head.r[3]);
    Vec4 clamped;
    AimRequest clampRequest{sentinel, hero, 1, 0};
    Creature_GetClampedAimPoint(&clamped, &clampRequest,
                                Vec4_Add(head.r[3], Vec4_Set(0.0f, 0.0f, 5.0f, 0.0f)));
    g_run.clampFromHead = Distance(clamped, head.r[3]);

    Vec4 heroAt;
    hero->GetWorldPosition(&heroAt);
    g_run.angle = goCreature::AngleToPoint(heroAt, sentinel, false);
    const DirectionalReactionEntry* entry = hero->PickDirectionalReaction(sentinel, false);
    g_run.sidePicked = entry != nullptr;
    if (entry == nullptr) return;
    const bool front = g_run.angle >= 270.0f || g_run.angle <= 90.0f;
    g_run.sideIsTheAngles = entry->key == StringHash64NoCase(front ? "Front" : "Back");
    g_run.sideInPackage = WadDataView_Holding(entry->directionKey).begin != nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    Run();
    g_run.done = true;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "move set", kTurn, [] { g_run = MoveSetRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= 60; },
                            [](apptest::SampleRecord& record) { record.Put("moveset.run", g_run); }});

TEST(MoveSetBoot, TheSentinelsAimAndSidesComeFromItsStanceInTheLevelPackage) {
    WYRM_SAMPLE_RUN(record, "level");
    const MoveSetRun run = record.Get<MoveSetRun>("moveset.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.found) << "the level's sentinel with its move system and skeleton, and the hero";
    ASSERT_TRUE(run.tables) << "the tables of \"CRT_Sentinel\"'s stance";
    EXPECT_TRUE(run.stanceInPackage);
    EXPECT_EQ(run.sets, 2u);
    EXPECT_TRUE(run.defaultKey);
    EXPECT_EQ(run.defaultJoint, -1) << "set 0 names no joint";
    EXPECT_TRUE(run.recordIsSet1) << "the move target reads its own move system's tables";
    EXPECT_TRUE(run.unknownKeyTable);
    EXPECT_EQ(run.entryWeight, 0.5f) << "a stance without weights gives the hero the plain weight";
    ASSERT_GE(run.headJoint, 0);
    EXPECT_EQ(run.chosenJoint, run.headJoint) << "set 1's first joint";
    EXPECT_LT(run.aimFromHead, 1e-4f);
    EXPECT_NEAR(run.clampFromHead, 0.25f, 1e-4f) << "set 1's radius";
    ASSERT_TRUE(run.sidePicked) << "the two sides cover every angle; the hero stood at " << run.angle;
    EXPECT_TRUE(run.sideIsTheAngles) << run.angle;
    EXPECT_TRUE(run.sideInPackage);
}

} // namespace
} // namespace move_set_boot
