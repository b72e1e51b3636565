// The graph's glow in pictures of the running sample (the shared run "level", app/tests/sample_run.h).
// A soldier is made on "GO_Shrine" itself (from "CRT_Prop", whose record has a soldier part) with a
// move system of its own, so that the script nodes reach it through the game's creature access and
// the effect player finds the shrine's object through the game's link from a creature to its
// object. The "SCR_PlayFX" event of "MOV_SampleScriptGraph" (window 0.1 to 0.9) is spawned on that
// move system's move, whose clock the check drives over 1 s in 30 steps (no move plays the graph by
// itself yet). A fixed view looks at the place 1.5 m above the shrine where the glow hangs; its
// present is captured before the window, with the clock held at its middle, and once the effect's
// Effect Heap block is back after it. The glow's region differs from the first picture in the
// second only. Everything is put back afterwards.
#include "anim/anm_client.h"
#include "app/boot/boot_packages.h"
#include "app/services/presentation/camera_services.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/effect_watch.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_region.h"
#include "app/tests/view_region.h"
#include "core/math/mat44.h"
#include "core/memory/block_region.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"
#include "lua/api/anim/lua_anim_commands.h"
#include "render/dx11/dx_render_thread.h"
#include "resources/wad_context.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace effect_window_boot {
namespace {

constexpr int kTurn = 138;
constexpr int kSteps = 30;    // the clock moves 1/30 s a frame
constexpr int kHeldStep = 15; // the clock held at 0.5 while the middle picture is taken
constexpr uint32_t kFramesToSettle = 12;
constexpr uint32_t kFramesForACapture = 60;
constexpr uint32_t kFramesForTheBlock = 120;
constexpr uint32_t kFramesOfTheTurn = 900;
constexpr int kShots = 3; // before, in and after the window

struct WindowRun {
    bool done;
    bool graphFound, shrineFound, dataFound, typeRegistered, contextFound;
    bool built;      // the soldier is the shrine's controller, with its move system
    bool gameAccess; // the nodes' creature access and the player's link are the game's
    bool fixedView;
    bool captured[kShots];
    bool nodeMade;          // the move's node of the event
    bool levelRefused;      // the shrine's package's script context could not make it
    bool levelPlayed;       // made there, it played the glow by the window's middle
    int32_t nodesInWindow;  // in the move's list at the held step
    bool attachedInWindow;  // a live monitor's object hung from the shrine at the held step
    uint32_t extraInWindow; // Effect Heap blocks in use beyond those before, at the held step
    bool attachedAfter;     // and once the window was left
    uint32_t extraAfter;
    uint32_t framesForTheBlock; // after the window, until the block was back
    float region[4];            // the glow's screen box (fractions, y down)
    bool restored;
};

WindowRun g_run{};
apptest::ShrineSoldier* g_body = nullptr;
goGameObject* g_shrine = nullptr;
const ActionContainer* g_graph = nullptr;
const ActionScript* g_event = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
uint32_t g_blocksBefore = 0;
ScriptCreatureAccess g_engineAccess{};
bool g_accessOverridden = false;
TypedHandle g_shrineHandle = 0; // made when the shrine had none: the player finds its target by one
int g_step = 0;
bool g_spawned = false;
int g_phase = 0; // 0 set-up, 1 before, 2 the window, 3 the block back, 4 after, 5 put back
uint32_t g_phaseFrames = 0;
bool g_armed = false;
char g_paths[kShots][512];

Vec4 GlowPlace() {
    Mat44 world;
    g_shrine->transform.GetWorldMatrix(&world);
    return Vec4_Add(world.r[3], Vec4_Set(0.0f, 1.5f, 0.0f, 0.0f));
}

bool EffectOnTheShrine() {
    return apptest::LiveEffectHangsFrom(g_shrine);
}

uint32_t ExtraBlocks() {
    return apptest::EffectHeapBlocksAbove(g_blocksBefore);
}

// The shrine's walk held while the part runs: its pose would change the pictures' pixels. The shrine is
// turned away meanwhile: its walk carries its body from its place (where the glow is inside its chest) away
// from the view.
apptest::ShrineTurnedAway g_turnedAway;
void HoldTheWalk(bool held) {
    if (anmClient* client = g_shrine != nullptr ? anmClient_OfObject(g_shrine) : nullptr)
        LuaAnimSetCurrentRate(client, held ? 0.0f : 1.0f);
    if (held)
        g_turnedAway.Turn(g_shrine);
    else
        g_turnedAway.Back();
}
bool SetUp() {
    wadContext* level = apptest::SampleLevel();
    g_event = apptest::SampleGraphPlayFx(level, &g_graph);
    g_run.graphFound = g_graph != nullptr;
    g_run.typeRegistered = ScriptNodeType_Find(StringHash64NoCase("SCR_PlayFX")) != nullptr;
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = g_shrine != nullptr;
    const auto* data = level != nullptr ? static_cast<const dc::tCreature*>(BootPackages_FindAsset(
                                              level, "CRT_Prop", 850, sizeof(dc::tCreature)))
                                        : nullptr;
    g_run.dataFound = data != nullptr && data->Soldier != nullptr;
    if (g_event == nullptr || g_shrine == nullptr || !g_run.dataFound || EffectHeap_Get() == nullptr)
        return false;
    g_body = new apptest::ShrineSoldier(g_shrine, data);
    goSoldier* soldier = g_body->soldier;
    soldier->brain = &g_body->controller;
    soldier->moveSystem = g_body->system;
    g_run.built = g_shrine->controller == soldier && soldier->gameObject == g_shrine;
    const ScriptCreatureAccess& access = ScriptCreatures();
    g_run.contextFound = access.scriptContext(soldier) != nullptr;
    g_run.gameAccess = access.resolve(GameObjectId_Of(g_shrine)) == soldier &&
                       access.objectIdOfSystem(g_body->system) == GameObjectId_Of(g_shrine) &&
                       EffectPlay().creatureOf != nullptr && EffectPlay().creatureOf(g_shrine) == soldier &&
                       EffectPlay().objectOf != nullptr && EffectPlay().objectOf(soldier) == g_shrine;
    if (!g_run.built || !g_run.contextFound) return false;
    g_blocksBefore = EffectHeap_Get()->blocksInUse;
    TypedHandle first = 0;
    TypedHandle_FirstOfObject(&first, g_shrine);
    if (first == 0) GameObject_MakeTypedHandle(&g_shrineHandle, g_shrine);
    g_move.system = g_body->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    // Looking down past the shrine, the glow's place in the middle of the view.
    const Vec4 glow = GlowPlace();
    const float at[3] = {Vec4_GetX(glow), Vec4_GetY(glow) - 0.5f, Vec4_GetZ(glow)};
    const float eye[3] = {at[0], at[1] + 2.5f, at[2] - 4.5f};
    g_run.fixedView = CameraServices_SetFixedView(eye, at);
    HoldTheWalk(true);
    return g_run.fixedView;
}

void EndTheMove() {
    // A set-up that stopped early never made the list.
    if (g_list.head.next != nullptr) ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
    if (g_accessOverridden) ScriptCreatures_Install(&g_engineAccess);
    g_accessOverridden = false;
}

void PutBack() {
    EndTheMove();
    if (g_run.fixedView) CameraServices_ClearFixedView();
    HoldTheWalk(false);
    if (g_shrineHandle != 0) TypedHandle_Release(g_shrineHandle);
    g_shrineHandle = 0;
    if (g_body != nullptr) {
        // The soldier's brain and move system are the check's own: the soldier lets go of both first.
        g_body->soldier->brain = nullptr;
        g_body->soldier->moveSystem = nullptr;
        delete g_body;
        g_body = nullptr;
        g_run.restored =
            g_shrine->controller == nullptr || g_shrine->controller->kind != kGoControllerCreature;
    }
}

// The node made in the permanent package's script context instead (as the other effect checks
// make theirs), so the pictures still show what it plays; the record says the shrine's own did not.
void SpawnInThePermanentContext() {
    g_engineAccess = ScriptCreatures();
    ScriptCreatureAccess access = g_engineAccess;
    access.scriptContext = [](goSoldier* s) {
        return g_body != nullptr && s == g_body->soldier
                   ? ScriptNodes_ContextOfPackage(WadStream_PermContext())
                   : g_engineAccess.scriptContext(s);
    };
    ScriptCreatures_Install(&access);
    g_accessOverridden = true;
    g_run.nodeMade = ScriptNodeList_Spawn(&g_list, &g_move, g_event->ScriptName, g_event, g_graph) != nullptr;
}

// One step of the move: the node ends when the clock leaves its window, starts as it reaches it.
void StepTheMove() {
    const float from = float(g_step) / kSteps, to = float(g_step + 1) / kSteps;
    g_move.clock.time = to;
    ScriptNodeList_DeactivateOutsideWindow(&g_list, from, to);
    if (!g_spawned && ScriptNode_WindowMeets(from, to, ActionScript_On(g_event), ActionScript_Off(g_event))) {
        g_spawned = true;
        g_run.nodeMade =
            ScriptNodeList_Spawn(&g_list, &g_move, g_event->ScriptName, g_event, g_graph) != nullptr;
        if (!g_run.nodeMade) {
            g_run.levelRefused = true;
            SpawnInThePermanentContext();
        }
    }
    ++g_step;
}

// Arms a capture of the next present once the frames settled; true once it is written (or waited
// for long enough).
bool Captured(int shot) {
    ++g_phaseFrames;
    if (g_phaseFrames < kFramesToSettle) return false;
    if (!g_armed) {
        DxGetRenderThread().WaitAllPresented();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[shot]);
        g_armed = true;
        return false;
    }
    g_run.captured[shot] = DxPresentCaptureWritten();
    if (!g_run.captured[shot] && g_phaseFrames < kFramesToSettle + kFramesForACapture) return false;
    g_armed = false;
    g_phaseFrames = 0;
    return true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    switch (g_phase) {
    case 0:
        g_phase = SetUp() ? 1 : 5;
        return;
    case 1: {
        if (!Captured(0)) return;
        const Vec4 glow = GlowPlace();
        const float at[3] = {Vec4_GetX(glow), Vec4_GetY(glow), Vec4_GetZ(glow)};
        const float span[2] = {-0.3f, 0.3f};
        (void)apptest::SlabRegion(at, 0.3f, span, g_run.region);
        g_phase = 2;
        return;
    }
    case 2:
        if (g_step == kHeldStep) {
            if (g_phaseFrames == 0) {
                g_run.levelPlayed = EffectOnTheShrine();
                if (!g_run.levelPlayed) {
                    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
                    SpawnInThePermanentContext();
                }
            }
            if (g_phaseFrames + 1 == kFramesToSettle) {
                g_run.attachedInWindow = EffectOnTheShrine();
                g_run.extraInWindow = ExtraBlocks();
                g_run.nodesInWindow = PtrList_Count(&g_list);
            }
            // The clock held within the window while the picture is taken; the node runs on.
            if (!Captured(1)) return;
        }
        if (g_step < kSteps) return StepTheMove();
        EndTheMove();
        g_phase = 3;
        return;
    case 3:
        // The monitor ends at its next execute; its object and block go when the node is released.
        ++g_phaseFrames;
        if (ExtraBlocks() != 0 && g_phaseFrames < kFramesForTheBlock) return;
        g_run.framesForTheBlock = g_phaseFrames;
        g_run.attachedAfter = EffectOnTheShrine();
        g_run.extraAfter = ExtraBlocks();
        g_phaseFrames = 0;
        g_phase = 4;
        return;
    case 4:
        if (!Captured(2)) return;
        g_phase = 5;
        return;
    default:
        PutBack();
        g_run.done = true;
        return;
    }
}

// The pixels of the glow's region that differ between two pictures by more than noise.
struct Counts {
    int width[kShots], height[kShots];
    uint32_t regionPixels;
    uint32_t changedInWindow; // the middle picture against the first
    uint32_t changedAfter;    // the last against the first
};

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) PutBack(); // the turn ran out: the level is given back as it was
    record.Put("effect window.run", g_run);
    Counts counts{};
    unsigned char* shots[kShots] = {};
    for (int i = 0; i < kShots; ++i) {
        int channels = 0;
        shots[i] = stbi_load(g_paths[i], &counts.width[i], &counts.height[i], &channels, 4);
    }
    const bool same = shots[0] != nullptr && shots[1] != nullptr && shots[2] != nullptr &&
                      counts.width[1] == counts.width[0] && counts.width[2] == counts.width[0] &&
                      counts.height[1] == counts.height[0] && counts.height[2] == counts.height[0];
    if (same) {
        counts.changedInWindow = apptest::ChangedInBox(shots[0], shots[1], counts.width[0], counts.height[0],
                                                       g_run.region, &counts.regionPixels);
        counts.changedAfter = apptest::ChangedInBox(shots[0], shots[2], counts.width[0], counts.height[0],
                                                    g_run.region, &counts.regionPixels);
    }
    for (unsigned char* shot : shots) stbi_image_free(shot);
    record.Put("effect window.counts", counts);
    record.PutText("effect window.in path", g_paths[1]);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "effect window", kTurn,
     [] {
         g_run = WindowRun{};
         g_phase = 0;
         g_phaseFrames = 0;
         g_step = 0;
         g_spawned = false;
         g_armed = false;
         const char* names[kShots] = {"before", "in", "after"};
         for (int i = 0; i < kShots; ++i)
             std::snprintf(g_paths[i], sizeof g_paths[i], "%s/effect_window_%s.png",
                           apptest::QuietRunSaveDir(), names[i]);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(EffectWindowBoot, TheShrinesGlowIsDrawnInItsWindowAndGoneAfterIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const WindowRun r = record.Get<WindowRun>("effect window.run");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.graphFound && r.typeRegistered) << "MOV_SampleScriptGraph's SCR_PlayFX";
    ASSERT_TRUE(r.shrineFound && r.dataFound);
    ASSERT_TRUE(r.built) << "a soldier on GO_Shrine with its move system";
    ASSERT_TRUE(r.contextFound) << "the shrine's package has a script context";
    EXPECT_TRUE(r.gameAccess) << "the nodes and the player reach the shrine through the game's links";
    ASSERT_TRUE(r.fixedView);
    EXPECT_TRUE(r.nodeMade) << "SCR_PlayFX on the shrine's move";
    EXPECT_FALSE(r.levelRefused) << "made in the shrine's package's script context";
    EXPECT_TRUE(r.levelPlayed) << "and played from there";
    EXPECT_EQ(r.nodesInWindow, 1);
    EXPECT_TRUE(r.attachedInWindow) << "the glow hangs from the shrine in its window";
    EXPECT_EQ(r.extraInWindow, 1u) << "one Effect Heap block for the glow";
    EXPECT_FALSE(r.attachedAfter);
    EXPECT_EQ(r.extraAfter, 0u) << "the block is back after the window";
    EXPECT_LE(r.framesForTheBlock, 3u);
    EXPECT_TRUE(r.restored);

    for (int i = 0; i < kShots; ++i) ASSERT_TRUE(r.captured[i]) << "picture " << i;
    const auto counts = record.Get<Counts>("effect window.counts");
    ASSERT_GT(counts.width[0], 0);
    ASSERT_GT(counts.regionPixels, 0u) << "the glow's place is in view";
    EXPECT_GT(counts.changedInWindow, counts.regionPixels / 10)
        << "the glow is drawn in its window: " << record.Text("effect window.in path");
    EXPECT_EQ(counts.changedAfter, 0u) << "and gone after it";
}

} // namespace
} // namespace effect_window_boot
