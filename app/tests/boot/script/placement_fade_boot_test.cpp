// The fade and teleport nodes in the running sample game (the shared run "level",
// app/tests/sample_run.h): a soldier built from the level's "CRT_Prop" record on one of its pooled
// "goProp" objects (app/tests/sample_soldier.h) gets a move system and a stand-in brain; the level's
// data package's "ACT_SampleFadeOut" (tActionFade, out over 1 s) and "ACT_SampleTeleport"
// (tActionTeleport, ExactPos (-2, 0, 18), heading 90) are spawned on it through the framework and
// run by the script server in the frames between the part's steps. The part watches the script
// fade factor fall from 1 to 0 over a second of the creature's game time, then the world position
// and facing in the frame after the teleport's Execute.
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/move_system.h"
#include "resources/wad_context.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace placement_fade_boot {
namespace {

constexpr int kTurn = 68;
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr int kMostFadeFrames = 240;
constexpr int kTypeFade = 480, kTypeTeleport = 494;

struct PlacementRun {
    bool done;
    bool blocksFound, typesRegistered, propFound;
    bool fadeSpawned, teleportSpawned;
    bool blockHashIsTheType, resolvesTheSoldier, hasContext; // why a spawn failed
    float factorAtStart;         // the script fade factor as the fade began
    float factorAfterFirst;      // after its first frame
    int fadeFrames;              // frames until the factor reached 0
    float fadeTime;              // the creature's game time over them
    bool fellEveryFrame;         // it fell at every frame until 0
    float alphaAtZero;           // the object's fade alpha then
    float factorAfterStop;       // back to 1 when the node ended
    bool teleportFinished;       // the node finished in its first Execute
    int teleportWaits;           // frames before it had run
    float position[3], zRow[3];  // the creature's world matrix the frame after
};
PlacementRun g_run{};

apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_system;
goCreatureController g_brain;
ScriptCreatureAccess g_engine{};
svrContextBase* g_context = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
const ActionScript* g_fade = nullptr;
const ActionScript* g_teleport = nullptr;
goScript* g_node = nullptr;
uint64_t g_objectId = 0;
constexpr uint64_t kPropNodeId = 0x7e57'0000'0000'0068ull;
int g_phase = 0; // 0 start, 1 fading, 2 teleporting, 3 done
float g_lastFactor = 1.0f;

bool Mine(goSoldier* s) {
    return g_body.soldier != nullptr && s == g_body.soldier;
}
ScriptCreatureAccess Access() {
    ScriptCreatureAccess a = g_engine;
    // A free prop's object is out of the pool's live lookups: the soldier is named by its id here.
    a.resolve = [](uint64_t id) { return id != 0 && id == g_objectId ? g_body.soldier : g_engine.resolve(id); };
    a.objectIdOfSystem = [](ms::MoveSystem* system) {
        return system != nullptr && system == g_system.get() ? g_objectId : g_engine.objectIdOfSystem(system);
    };
    // The prop's package has no script context of its own: the permanent one makes its nodes.
    a.scriptContext = [](goSoldier* s) { return Mine(s) ? g_context : g_engine.scriptContext(s); };
    a.controller = [](goSoldier* s) { return Mine(s) ? &g_brain : g_engine.controller(s); };
    return a;
}

void End() {
    if (g_system != nullptr) {
        ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
        g_body.soldier->moveSystem = nullptr;
        g_system.reset();
        ScriptCreatures_Install(&g_engine);
    }
    g_body.Destroy();
    g_run.done = true;
    g_phase = 3;
}

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    g_fade = static_cast<const ActionScript*>(Wad_FindAssetByName("ACT_SampleFadeOut", level, kTypeFade));
    g_teleport = static_cast<const ActionScript*>(Wad_FindAssetByName("ACT_SampleTeleport", level, kTypeTeleport));
    g_run.blocksFound = g_fade != nullptr && g_teleport != nullptr;
    g_run.typesRegistered = ScriptNodeType_Find(StringHash64NoCase("SCR_Fade")) != nullptr &&
                            ScriptNodeType_Find(StringHash64NoCase("SCR_Teleport")) != nullptr;
    g_context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    g_phase = 3;
    g_run.done = true;
    if (!g_run.blocksFound || !g_run.typesRegistered || g_context == nullptr) return;
    g_run.propFound = g_body.Build(false);
    if (!g_run.propFound) return;
    g_run.done = false;
    g_system = std::make_unique<ms::MoveSystem>(g_body.soldier);
    g_body.soldier->moveSystem = g_system.get();
    g_engine = ScriptCreatures();
    // A free pooled object is not registered (its id is 0): the part names it by an id of its own.
    g_objectId = GameObjectId_Of(g_body.prop);
    if (g_objectId == 0) g_objectId = kPropNodeId;
    const ScriptCreatureAccess access = Access();
    ScriptCreatures_Install(&access);
    g_move.system = g_system.get();
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    g_run.factorAtStart = g_body.soldier->fadeFactors[2];
    g_lastFactor = g_run.factorAtStart;
    g_run.blockHashIsTheType = g_fade->ScriptName == StringHash64NoCase("SCR_Fade");
    g_run.resolvesTheSoldier =
        ScriptNode_ResolveCreature(ScriptCreatures().objectIdOfSystem(g_system.get())) == g_body.soldier;
    g_run.hasContext = ScriptCreatures().scriptContext(g_body.soldier) != nullptr;
    g_node = ScriptNodeList_Spawn(&g_list, &g_move, g_fade->ScriptName, g_fade, nullptr);
    g_run.fadeSpawned = g_node != nullptr;
    g_run.fellEveryFrame = true;
    g_phase = g_run.fadeSpawned ? 1 : 3;
    if (!g_run.fadeSpawned) End();
}

void Fading() {
    goSoldier* s = g_body.soldier;
    const float factor = s->fadeFactors[2];
    g_run.fadeTime += s->GetScaledDeltaTime();
    ++g_run.fadeFrames;
    if (g_run.fadeFrames == 1) g_run.factorAfterFirst = factor;
    if (factor > 0.0f && !(factor < g_lastFactor)) g_run.fellEveryFrame = false;
    g_lastFactor = factor;
    if (factor > 0.0f && g_run.fadeFrames < kMostFadeFrames) return;
    g_run.alphaAtZero = s->GetFadeAlpha();
    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDeactivateOnly);
    g_node = ScriptNodeList_Spawn(&g_list, &g_move, g_teleport->ScriptName, g_teleport, nullptr);
    g_run.teleportSpawned = g_node != nullptr;
    g_phase = 2;
    if (!g_run.teleportSpawned) End();
}

void Teleporting() {
    // Read in the first frame after the one whose script update ran its Execute.
    g_run.teleportFinished = (g_node->flags & kScriptNodeFinished) != 0;
    if (!g_run.teleportFinished && ++g_run.teleportWaits < 5) return;
    // The fade's stop ran at the node's release, in the frame between.
    g_run.factorAfterStop = g_body.soldier->fadeFactors[2];
    Mat44 world;
    g_body.soldier->GetWorldMatrix(&world);
    for (int i = 0; i < 3; ++i) {
        g_run.position[i] = Vec4_GetLane(world.r[3], i);
        g_run.zRow[i] = Vec4_GetLane(world.r[2], i);
    }
    End();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    switch (g_phase) {
    case 0: Start(); break;
    case 1: Fading(); break;
    case 2: Teleporting(); break;
    default: break;
    }
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("placementFade.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "placement fade", kTurn, [] { g_run = PlacementRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(PlacementFadeBoot, TheLevelsFadeTakesTheScriptFactorToZeroOverASecondAndItsTeleportPlacesTheCreature) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const PlacementRun run = record.Get<PlacementRun>("placementFade.run");
    ASSERT_TRUE(run.done) << "the start level never came up";
    ASSERT_TRUE(run.blocksFound) << "ACT_SampleFadeOut and ACT_SampleTeleport are in the level's package";
    ASSERT_TRUE(run.typesRegistered) << "the start-up registers SCR_Fade and SCR_Teleport";
    ASSERT_TRUE(run.propFound);
    EXPECT_TRUE(run.blockHashIsTheType);
    EXPECT_TRUE(run.resolvesTheSoldier);
    EXPECT_TRUE(run.hasContext);
    ASSERT_TRUE(run.fadeSpawned);
    EXPECT_FLOAT_EQ(run.factorAtStart, 1.0f);
    EXPECT_LT(run.factorAfterFirst, 1.0f);
    EXPECT_GT(run.factorAfterFirst, 0.9f);
    EXPECT_TRUE(run.fellEveryFrame);
    EXPECT_LT(run.fadeFrames, kMostFadeFrames) << "the factor reached 0";
    // One second of the creature's game time, give or take the frame it ended in.
    EXPECT_NEAR(run.fadeTime, 1.0f, 0.05f) << run.fadeFrames << " frames";
    EXPECT_FLOAT_EQ(run.alphaAtZero, 0.0f) << "the object's alpha is the factors' product";
    EXPECT_FLOAT_EQ(run.factorAfterStop, 1.0f) << "the node's stop gives the factor back";
    ASSERT_TRUE(run.teleportSpawned);
    EXPECT_TRUE(run.teleportFinished) << "it acts once, in its first Execute";
    EXPECT_LE(run.teleportWaits, 1);
    EXPECT_NEAR(run.position[0], -2.0f, 1e-3f);
    EXPECT_NEAR(run.position[1], 0.0f, 1e-3f);
    EXPECT_NEAR(run.position[2], 18.0f, 1e-3f);
    // Heading 90: z = (1, 0, 0), so the creature (facing -z) faces -x.
    EXPECT_NEAR(run.zRow[0], 1.0f, 1e-3f);
    EXPECT_NEAR(run.zRow[1], 0.0f, 1e-3f);
    EXPECT_NEAR(run.zRow[2], 0.0f, 1e-3f);
}

} // namespace
} // namespace placement_fade_boot
