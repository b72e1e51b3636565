// The graph's glow in pictures of the running sample (the shared run "level", app/tests/sample_run.h).
// A soldier is made on "GO_Shrine" itself (from "CRT_Prop", whose record has a soldier part) with a
// move system of its own, so that the script nodes reach it through the game's creature access and
// the effect player finds the shrine's object through the game's link from a creature to its
// object. A move of 1 s carrying the "SCR_PlayFX" event of "MOV_SampleScriptGraph" (window 0.1 to
// 0.9) is played on that move system; the game's creature update steps the move, starts the event's
// node as the move enters the window and stops it as the move leaves it. A fixed view looks at the
// place 1.5 m above the shrine where the glow hangs; its present is captured before the window,
// with the creature's time held in the window's middle, and once the effect's Effect Heap block is
// back after it. The glow's region differs from the first picture in the second only. Everything
// is put back afterwards.
#include "anim/anm_client.h"
#include "app/boot/boot_packages.h"
#include "app/services/presentation/camera_services.h"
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
constexpr float kHeldProgress = 0.5f; // the creature's time held there while the middle picture is taken
constexpr int32_t kHeldFactor = 0;    // the creature's time-scale factor the check holds at 0
constexpr uint32_t kFramesOfTheMove = 120;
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
    bool played;            // the move started on the shrine's move system
    bool beforeWindowEmpty; // no node of the creature's before the window
    bool held;              // the move reached the window's middle
    float heldProgress;     // where it stood then
    int32_t nodesInWindow;  // the creature's move-started nodes while held
    bool attachedInWindow;  // a live monitor's object hung from the shrine at the held step
    uint32_t extraInWindow; // Effect Heap blocks in use beyond those before, at the held step
    bool moveEnded;         // the move ran to its end by itself
    int32_t nodesAfter;     // the creature's nodes once it had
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
// The move the check plays: the prop's walk move's shape, no clip (1 s of its own), the glow's event
// as its one action.
dc::tMove g_glowMove{};
dc::tBranch g_glowBranch{};
const dc::tActionBase* g_glowActions[1] = {};
constexpr uint64_t kGlowMove = StringHash64NoCase("MOV_SampleShrineGlowWindow");
uint32_t g_blocksBefore = 0;
TypedHandle g_shrineHandle = 0; // made when the shrine had none: the player finds its target by one
int g_phase = 0;                // 0 set-up, 1 before, 2 the window, 3 the block back, 4 after, 5 put back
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

int32_t CreatureNodes() {
    PtrList* active = g_body != nullptr ? ScriptNode_ActiveList(g_body->soldier) : nullptr;
    return active != nullptr ? PtrList_Count(active) : 0;
}

void HoldTheCreaturesTime(bool held) {
    if (g_body != nullptr) g_body->soldier->timeScaleFactors[kHeldFactor] = held ? 0.0f : 1.0f;
}

// A copy of the data's walk branch and move whose only action is the glow's event.
bool MakeTheGlowMove(const dc::tCreature* data) {
    const dc::tBranch* walk = data->BranchList.Count() > 0 ? data->BranchList.Data()[0] : nullptr;
    if (walk == nullptr || walk->Move == nullptr) return false;
    g_glowMove = *walk->Move;
    g_glowMove.AnimName = 0; // no clip: the move's own duration
    g_glowMove.MoveName = kGlowMove;
    g_glowMove.Duration.Set(1.0f);
    g_glowMove.PlaybackSpeed.Set(1.0f);
    g_glowMove.Flags = 0;
    g_glowActions[0] = reinterpret_cast<const dc::tActionBase*>(g_event);
    g_glowMove.ActionList.Set(const_cast<dc::tActionBase**>(g_glowActions), 1);
    g_glowBranch = *walk;
    g_glowBranch.Move = &g_glowMove;
    return true;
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
    if (!MakeTheGlowMove(data)) return false;
    g_blocksBefore = EffectHeap_Get()->blocksInUse;
    TypedHandle first = 0;
    TypedHandle_FirstOfObject(&first, g_shrine);
    if (first == 0) GameObject_MakeTypedHandle(&g_shrineHandle, g_shrine);
    // Looking down past the shrine, the glow's place in the middle of the view.
    const Vec4 glow = GlowPlace();
    const float at[3] = {Vec4_GetX(glow), Vec4_GetY(glow) - 0.5f, Vec4_GetZ(glow)};
    const float eye[3] = {at[0], at[1] + 2.5f, at[2] - 4.5f};
    g_run.fixedView = CameraServices_SetFixedView(eye, at);
    HoldTheWalk(true);
    return g_run.fixedView;
}

void EndTheMove() {
    HoldTheCreaturesTime(false);
    if (g_body != nullptr) g_body->system->StopAllMoves();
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

float MoveProgress() {
    const ms::ActiveMoveInfo* primary = g_body->system->GetPrimarySnapshot();
    return primary != nullptr && primary->moveName == kGlowMove ? primary->progress : -1.0f;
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
        // The game's creature update steps the move from here on; the check only watches it.
        if (!g_run.played) {
            g_run.beforeWindowEmpty = CreatureNodes() == 0;
            g_run.played = g_body->system->PlayMove(false, nullptr, &g_glowBranch, 0.0f, 0.0f, -1.0f, false);
            if (!g_run.played) {
                g_phase = 5;
                return;
            }
            g_phaseFrames = 0;
            return;
        }
        if (!g_run.held) {
            ++g_phaseFrames;
            const float progress = MoveProgress();
            if (progress < kHeldProgress && progress >= 0.0f && g_phaseFrames < kFramesOfTheMove) return;
            g_run.held = progress >= kHeldProgress;
            g_run.heldProgress = progress;
            g_phaseFrames = 0;
            if (!g_run.held) {
                g_phase = 3;
                return;
            }
            HoldTheCreaturesTime(true);
        }
        if (g_phaseFrames + 1 == kFramesToSettle) {
            g_run.attachedInWindow = EffectOnTheShrine();
            g_run.extraInWindow = ExtraBlocks();
            g_run.nodesInWindow = CreatureNodes();
        }
        // The creature's time held within the window while the picture is taken; the node runs on.
        if (!Captured(1)) return;
        HoldTheCreaturesTime(false);
        g_phase = 3;
        return;
    case 3:
        // The move leaves the window (its node stopped, the monitor released) and ends; the
        // monitor's object and block go when the node is released.
        ++g_phaseFrames;
        if ((g_body->system->IsPlayingMove(kGlowMove) || ExtraBlocks() != 0) &&
            g_phaseFrames < kFramesForTheBlock)
            return;
        g_run.moveEnded = !g_body->system->IsPlayingMove(kGlowMove);
        g_run.nodesAfter = CreatureNodes();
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
    ASSERT_TRUE(r.played) << "the glow's move on the shrine's move system";
    EXPECT_TRUE(r.beforeWindowEmpty);
    ASSERT_TRUE(r.held) << "the game's update brought the move to the window's middle (" << r.heldProgress
                        << ")";
    EXPECT_EQ(r.nodesInWindow, 1) << "the game started the event's node";
    EXPECT_TRUE(r.attachedInWindow) << "the glow hangs from the shrine in its window";
    EXPECT_EQ(r.extraInWindow, 1u) << "one Effect Heap block for the glow";
    EXPECT_TRUE(r.moveEnded) << "the move ran to its end";
    EXPECT_EQ(r.nodesAfter, 0) << "and the game stopped the node as it left the window";
    EXPECT_FALSE(r.attachedAfter);
    EXPECT_EQ(r.extraAfter, 0u) << "the block is back after the window";
    EXPECT_LT(r.framesForTheBlock, kFramesForTheBlock);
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
