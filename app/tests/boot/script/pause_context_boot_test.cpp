// The switch-pause contexts in the running game (the shared run "level", app/tests/sample_run.h):
// the UI package's "CTX_SwitchPause_Particles", made once by its resident set-up, and the camera's
// "CTX_SwitchPause_R_Perm" of the permanent package. An effect of the UI package spawned with
// kEMF_PauseContext moves into the particles context and, released while the world stands in a
// switch pause (a level script's pause), ends in it; the level's spark spawned the same way stays in
// the level's context and waits for the pause to end. Two UI camera behaviours' objects, pooled
// props of the level, play in the camera's context: one released in its start frame (its
// activation still queued), one three frames on; both go home to their pool, and their Lua
// sub-objects keep the level's script throughout.
#include "app/boot/server_creation.h"
#include "app/flow/pause_manager.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/effect_watch.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_behaviour_objects.h"
#include "gameplay/camera/camera_setup.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/effects/effect_monitor.h"
#include "ui/ui_frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pause_context_boot {
namespace {

// Names this part's place among the parts of the shared run. Observe counts its own frames with it
// and does nothing before the turn's second frame.
constexpr int kTurn = 145;
// The outer limit. It has to exceed the sum of the phases' own waits, about 30 + 30 + 30 + 300 +
// 30 + 3 + 3 = 426 observed frames, or a slow but valid run would be cut off.
constexpr uint32_t kFramesOfTheTurn = 600;
// Bounds three separate waits: for the pause to come, for the UI's effect to end in it, and for
// the world to resume once the reason is dropped.
constexpr uint32_t kMostFramesPaused = 30;
constexpr uint32_t kMostFramesAfter = 300; // the spark's particles live 2 s
constexpr int32_t kScriptPauseReason = 1;

// Results only; the handles and pointers the phases work with are kept in globals beside it. The
// fields start as false or 0, so a step that was not reached reads as failed in the tests.
struct PauseRun {
    bool done;
    // The particles context.
    bool particlesMade, inUiPackage, foundByName, neverPausable;
    // Counted over the object server's active and inactive contexts together; the expected value
    // is 1.
    int32_t sameNamed;  // contexts of the UI package under its name
    int32_t components; // its component contexts
    bool allComponentsUnpausable, active;
    // The camera's.
    bool cameraMade, cameraInPerm, cameraFoundByName;
    // The UI behaviours' objects: [0] released in its start frame, [1] three frames on.
    bool behaviourStarted[2], behaviourInCamera[2], behaviourActiveAtRelease[2];
    // Also true when the object has no sub-object at all.
    bool behaviourSubObjectsLevel[2]; // its sub-object's level is the level's while away
    bool behaviourHome[2], behaviourInactiveAfter[2];
    bool behaviourPoolBack; // the pool's free count as before both
    // The effects.
    bool uiTemplateFound, sparkTemplateFound, uiSpawned, sparkSpawned;
    bool uiObjectMoved, uiNodeMoved, sparkStayed;
    // The switch pause.
    bool paused;
    // The first flag covers more than the pause: phase 3 checks the context again after the pause
    // and clears the flag if anything in it stands.
    bool particlesRanWhilePaused, levelScriptsHalted;
    bool uiEndedWhilePaused, sparkLivedThroughPause;
    // Counted from the release of the two effects to the UI effect's end or the limit, not from
    // the start of the pause.
    uint32_t framesPaused;
    bool resumed, sparkEndedAfter, blocksBack;
};

PauseRun g_run{};
// Handles and not pointers, because the monitors are expected to go away while they are watched: a
// handle that no longer resolves is how phases 2 and 4 see that an effect has ended.
TypedHandle g_ui = 0, g_spark = 0;
// Taken before either effect is spawned; phase 5 waits until the heap is no longer above it.
uint32_t g_blocksBefore = 0;
// Counts observed frames within the current phase, so each change to a phase that waits must leave
// it at 0.
uint32_t g_frames = 0;
// 0 checks the contexts and spawns, 1 waits for the pause, 2 for the UI effect's end, 3 for the
// resume, 4 for the spark's end, 5 for the heap blocks and then starts the behaviours, 6 releases
// the second one, 7 checks the pool.
int g_phase = 0;
bool g_held = false; // the check holds the script pause reason

// Acts only on a change, so End can drop the reason on any path, whether phase 2 has already
// dropped it or it was never set.
void Hold(bool on) {
    if (on == g_held) return;
    UiPause_SetReason(kScriptPauseReason, on);
    g_held = on;
}

// Gives the context's first component context that belongs to the given server, or null when it
// has none. Components that are not contexts are passed over.
svrContextBase* ComponentOf(svrContextBase* context, uint8_t serverId) {
    svrContextBase* found = nullptr;
    svrForEachComponent(context->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        if (found == nullptr && c != nullptr && c->IsContext() && c->ServerId() == serverId)
            found = static_cast<svrContextBase*>(c);
    });
    return found;
}

// A context with pausable 0 runs whatever else is set. One with pausable 1 stands as soon as
// either its own halted count or the global svrHaltPausable is nonzero.
bool Runs(const svrContextBase* c) {
    return !(c->pausable != 0 && (c->halted != 0 || svrHaltPausable != 0));
}

// The context and its component contexts must all run; a single halted component makes the answer
// false.
bool AllRun(svrContextBase* context) {
    bool all = Runs(context);
    svrForEachComponent(context->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        if (c != nullptr && c->IsContext()) all = all && Runs(static_cast<svrContextBase*>(c));
    });
    return all;
}

// Finds the script context in which a monitor's node lives, through the slot index the node keeps.
// Null without a monitor, a node or a script server, so callers rule out null before they compare
// contexts.
svrContextBase* NodeContext(EffectMonitor* monitor) {
    auto* scripts = static_cast<svrMultiContext*>(goScriptServer_Get());
    return monitor != nullptr && monitor->node != nullptr && scripts != nullptr
               ? scripts->ContextAtSlot(monitor->node->ownerIndex)
               : nullptr;
}

// Reads both contexts into g_run and changes neither. Without the particles context or the UI
// package it returns early, and the camera's fields then stay false as well.
void CheckContexts(wadContext* ui) {
    svrContextBase* pause = UI_FrameState().particlesPause;
    g_run.particlesMade = pause != nullptr;
    if (pause == nullptr || ui == nullptr) return;
    g_run.inUiPackage = pause->ownerPackage == ui;
    g_run.foundByName = goServerContext_FindClientByName(ui, kUiParticlesPauseName) == pause;
    g_run.neverPausable = pause->pausable == 0 && pause->runsWhilePaused == 1;
    g_run.active = pause->IsActive();
    const Guid key = goServer_GuidFromName(kUiParticlesPauseName);
    goServer* objects = goServer_Get();
    // Both lists are walked so that a duplicate which was made but is not active would be counted
    // too.
    for (svrContextArray* array : {&objects->activeContexts, &objects->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i) {
            auto* c = static_cast<goServerContext*>(array->entries[i]);
            if (c->ownerPackage == ui && c->Parm() != nullptr && c->Parm()->own == key) ++g_run.sameNamed;
        }
    // Starts true and is narrowed by each component. With no components it would stay true, which
    // is why the test also asks for more than 0 of them.
    g_run.allComponentsUnpausable = true;
    svrForEachComponent(pause->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        if (c == nullptr || !c->IsContext()) return;
        ++g_run.components;
        const auto* component = static_cast<const svrContextBase*>(c);
        g_run.allComponentsUnpausable = g_run.allComponentsUnpausable && component->pausable == 0 &&
                                        component->runsWhilePaused == 1 && component->IsActive();
    });

    wadContext* perm = WadStream_PermContext();
    svrContextBase* camera = camera::Camera_Module().pauseContext;
    g_run.cameraMade = camera != nullptr;
    g_run.cameraInPerm = camera != nullptr && camera->ownerPackage == perm;
    g_run.cameraFoundByName =
        camera != nullptr && goServerContext_FindClientByName(perm, "CTX_SwitchPause_R_Perm") == camera;
}

// The same rig hash picks the pool to start from and the pool whose free objects are counted; the
// two must agree for the before and after counts to mean anything.
constexpr uint64_t kBehaviourRig = StringHash64NoCase("goProp");
goGameObject* g_behaviour[2] = {};
uint32_t g_behaviourFreeBefore = 0;

// The level is made the current package around the start, and the push is matched by a pop before
// returning. May return null, which the caller records as not started.
goGameObject* StartBehaviour() {
    wadServer* wads = wadServer_Get();
    wads->PushContext(apptest::SampleLevel());
    bool held = false;
    goGameObject* object =
        camera::BehaviourObjects_GameHost().start(kBehaviourRig, 0, 1.0f, true, nullptr, &held);
    wads->PopContext();
    return object;
}

// The context, the active state and the sub-object's level are read before the release, since they
// describe the object while it is away. Only the home check comes after it. An object that never
// started leaves its flags false.
void ReleaseBehaviour(int i) {
    goGameObject* object = g_behaviour[i];
    if (object == nullptr) return;
    svrContextBase* camera = camera::Camera_Module().pauseContext;
    g_run.behaviourInCamera[i] = camera != nullptr && goGameObject_GetContext(object) == camera;
    g_run.behaviourActiveAtRelease[i] = object->IsActive();
    const LuaSubObjectClient* sub = LuaSubObjectClientOf(object);
    g_run.behaviourSubObjectsLevel[i] =
        sub == nullptr || sub->Level() == LuaLevelClientOf(apptest::SampleLevel());
    camera::BehaviourObjects_GameHost().release(object, true);
    // Asked again after the release: home is a context other than the camera's that belongs to the
    // level's package.
    const goServerContext* home = goGameObject_GetContext(object);
    g_run.behaviourHome[i] =
        home != nullptr && home != camera && home->ownerPackage == apptest::SampleLevel();
}

// Spawns both effects at one place, 1.5 m above the lantern, with the same flag, so that only the
// package they come from differs. If a template or the lantern is not found, nothing is spawned
// and Observe ends the part.
void Spawn(wadContext* ui) {
    wadContext* level = apptest::SampleLevel();
    const auto* uiTemplate = static_cast<const svrClientParm*>(
        wadContext::LookupByHash(ui, StringHash64NoCase("TPL_UIPauseEffect")));
    const auto* spark = level != nullptr ? static_cast<const svrClientParm*>(wadContext::LookupByHash(
                                               level, StringHash64NoCase("TPL_SampleSpark")))
                                         : nullptr;
    g_run.uiTemplateFound = uiTemplate != nullptr;
    g_run.sparkTemplateFound = spark != nullptr;
    goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
    if (uiTemplate == nullptr || spark == nullptr || lantern == nullptr) return;
    Mat44 world;
    lantern->transform.GetWorldMatrix(&world);
    world.r[3] = Vec4_Add(world.r[3], Vec4_Set(0.0f, 1.5f, 0.0f, 0.0f));
    g_blocksBefore = EffectHeap_Get() != nullptr ? EffectHeap_Get()->blocksInUse : 0;
    svrContextBase* pause = UI_FrameState().particlesPause;
    wadServer* wads = wadServer_Get();

    // The UI's effect, made with its package current as the UI's nodes make theirs.
    wads->PushContext(ui);
    EffectMonitor* mine = SpawnEffectMonitorAt(uiTemplate, world, kEMF_PauseContext, true);
    wads->PopContext();
    g_run.uiSpawned = mine != nullptr;
    if (mine != nullptr) {
        g_ui = mine->GetHandle();
        g_run.uiObjectMoved = goGameObject_GetContext(mine->Object()) == pause;
        // The null test matters: if the node had no context and the particles context no script
        // component, two nulls would compare equal and pass.
        g_run.uiNodeMoved =
            NodeContext(mine) != nullptr && NodeContext(mine) == ComponentOf(pause, kGoScriptServerId);
    }
    // The level's: its blocks and node go back to the level's pools, so it stays.
    wads->PushContext(level);
    EffectMonitor* theirs = SpawnEffectMonitorAt(spark, world, kEMF_PauseContext, true);
    wads->PopContext();
    g_run.sparkSpawned = theirs != nullptr;
    if (theirs != nullptr) {
        g_spark = theirs->GetHandle();
        goServerContext* home = goGameObject_GetContext(theirs->Object());
        // Staying is checked for the object and for the node separately, each by the package that
        // owns its context.
        g_run.sparkStayed = home != pause && home != nullptr && home->ownerPackage == level &&
                            NodeContext(theirs) != nullptr && NodeContext(theirs)->ownerPackage == level;
    }
}

// The one way out, for success, for a failed step and for a turn that ran out. It releases a
// behaviour object that is not home yet and any effect still alive, and drops the pause reason, so
// that the shared level is not left paused for other parts.
void End() {
    for (int i = 0; i < 2; ++i)
        if (g_behaviour[i] != nullptr && !g_run.behaviourHome[i]) ReleaseBehaviour(i);
    for (TypedHandle h : {g_ui, g_spark})
        if (EffectMonitor* monitor = EffectMonitor::Resolve(h)) monitor->Release(0.0f);
    Hold(false);
    // Means only that the part has finished, not that it succeeded; the other flags tell how far
    // it came.
    g_run.done = true;
}

// One step of the phase machine for each frame it is let through. A wait returns without changing
// the phase, and is left either when its condition holds or at its frame limit; the outcome is
// recorded in both cases.
void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    wadContext* ui = wadServer_Get()->FindContextByName("WAD_R_UI");
    switch (g_phase) {
    case 0:
        CheckContexts(ui);
        Spawn(ui);
        // If only one of the two was spawned, End still releases it.
        if (!g_run.uiSpawned || !g_run.sparkSpawned) return End();
        // A level script's pause (its pause reason): the pause manager asks for the switch pause,
        // taken at the frame's fixed point, and keeps it while the reason holds.
        Hold(true);
        g_phase = 1;
        return;
    case 1: {
        // The request made in phase 0 is not acted on at once, so the pause is polled for; the
        // part gives up on the 31st frame without it.
        if (svrPaused == 0) {
            if (++g_frames > kMostFramesPaused) End();
            return;
        }
        g_run.paused = true;
        // Phase 2 counts from the release below, so the frames spent waiting for the pause are
        // dropped here.
        g_frames = 0;
        svrContextBase* pause = UI_FrameState().particlesPause;
        g_run.particlesRanWhilePaused = pause != nullptr && AllRun(pause);
        EffectMonitor* spark = EffectMonitor::Resolve(g_spark);
        svrContextBase* sparkNode = NodeContext(spark);
        // Shows that the pause really holds the level's scripts; without it the spark's survival
        // in phase 2 would prove nothing.
        g_run.levelScriptsHalted = sparkNode != nullptr && !Runs(sparkNode);
        // Both released at once: only the one whose node runs gets to its end in the pause.
        if (EffectMonitor* mine = EffectMonitor::Resolve(g_ui)) mine->Release(0.0f);
        if (spark != nullptr) spark->Release(0.0f);
        g_phase = 2;
        return;
    }
    case 2:
        ++g_frames;
        if (svrPaused == 0) return End(); // something else ended the pause
        if (EffectMonitor::Resolve(g_ui) != nullptr && g_frames < kMostFramesPaused) return;
        // Both effects are looked up before the reason is dropped: once the world resumes, the
        // spark may end too and the difference between the two would be lost.
        g_run.uiEndedWhilePaused = EffectMonitor::Resolve(g_ui) == nullptr;
        g_run.sparkLivedThroughPause = EffectMonitor::Resolve(g_spark) != nullptr;
        g_run.framesPaused = g_frames;
        Hold(false);
        g_frames = 0;
        g_phase = 3;
        return;
    case 3:
        ++g_frames;
        if (svrPaused != 0 && g_frames < kMostFramesPaused) return;
        g_run.resumed = svrPaused == 0;
        g_run.particlesRanWhilePaused = g_run.particlesRanWhilePaused &&
                                        UI_FrameState().particlesPause != nullptr &&
                                        AllRun(UI_FrameState().particlesPause); // and still after it
        g_frames = 0;
        g_phase = 4;
        return;
    case 4:
        ++g_frames;
        // The spark was released back in phase 1, so nothing more is asked of it here; its node
        // only needs to run again.
        if (EffectMonitor::Resolve(g_spark) != nullptr && g_frames < kMostFramesAfter) return;
        g_run.sparkEndedAfter = EffectMonitor::Resolve(g_spark) == nullptr;
        g_phase = 5;
        g_frames = 0;
        return;
    case 5:
        ++g_frames;
        // A monitor's handle can stop resolving before its heap block is returned, so the blocks
        // get a wait of their own.
        if (apptest::EffectHeapBlocksAbove(g_blocksBefore) != 0 && g_frames < 30) return;
        g_run.blocksBack = apptest::EffectHeapBlocksAbove(g_blocksBefore) == 0;
        // Last, with the world running and the effects gone.
        g_behaviourFreeBefore = goSpawnPool_FreeCount(kBehaviourRig, apptest::SampleLevel());
        // Both are started in the same frame and the free count was taken just before, so the pool
        // is short of both until they are released.
        for (int i = 0; i < 2; ++i) {
            g_behaviour[i] = StartBehaviour();
            g_run.behaviourStarted[i] = g_behaviour[i] != nullptr;
        }
        // No frame passes between start and release, so the object is expected to be inactive
        // still when ReleaseBehaviour looks at it.
        ReleaseBehaviour(0); // its activation is still queued
        g_frames = 0;
        g_phase = 6;
        return;
    case 6:
        if (++g_frames < 3) return;
        ReleaseBehaviour(1);
        g_frames = 0;
        g_phase = 7;
        return;
    case 7:
        // Leaves time for an activation that survived the release to run. If one did, the pooled
        // object would now be active and the check below would fail.
        if (++g_frames < 3) return;
        for (int i = 0; i < 2; ++i)
            g_run.behaviourInactiveAfter[i] = g_behaviour[i] != nullptr && !g_behaviour[i]->IsActive();
        g_run.behaviourPoolBack =
            goSpawnPool_FreeCount(kBehaviourRig, apptest::SampleLevel()) == g_behaviourFreeBefore;
        return End();
    default:
        return End();
    }
}

// Initialising this constant is what enters the part in the shared run; the value itself is not
// read here.
const bool kJoined = apptest::JoinSampleRun(
    {"level", "pause contexts", kTurn,
     [] {
         // The two counts taken before the effects and the behaviours need no reset, as each is
         // written before the phase that reads it.
         g_run = PauseRun{};
         g_ui = g_spark = 0;
         g_frames = 0;
         g_phase = 0;
         g_held = false;
         g_behaviour[0] = g_behaviour[1] = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         // Reached when the turn ran out mid-phase. The clean-up comes before the record is
         // written, so what End observes about a late release is still included.
         if (!g_run.done) End();
         record.Put("pause contexts.run", g_run);
     }});

// Works on the recorded results alone. The asserts guard steps on which later checks depend; the
// expects let the remaining checks report as well.
TEST(PauseContextBoot, TheParticlesContextRunsThroughTheSwitchPauseAndTakesTheUisEffect) {
    WYRM_SAMPLE_RUN(record, "level");
    const PauseRun r = record.Get<PauseRun>("pause contexts.run");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.particlesMade) << "the resident UI package's set-up makes it";
    EXPECT_TRUE(r.inUiPackage);
    EXPECT_TRUE(r.foundByName);
    EXPECT_EQ(r.sameNamed, 1) << "made once";
    EXPECT_TRUE(r.neverPausable && r.active);
    // Keeps the next check from passing on an empty set of components.
    EXPECT_GT(r.components, 0);
    EXPECT_TRUE(r.allComponentsUnpausable);

    ASSERT_TRUE(r.uiTemplateFound && r.sparkTemplateFound);
    ASSERT_TRUE(r.uiSpawned && r.sparkSpawned);
    EXPECT_TRUE(r.uiObjectMoved) << "the object tree into the particles context";
    EXPECT_TRUE(r.uiNodeMoved) << "the monitor's node into its script part";
    EXPECT_TRUE(r.sparkStayed) << "a level effect stays where its pools are";

    ASSERT_TRUE(r.paused) << "the switch pause came";
    EXPECT_TRUE(r.particlesRanWhilePaused);
    EXPECT_TRUE(r.levelScriptsHalted) << "the world's script context stood";
    EXPECT_TRUE(r.uiEndedWhilePaused)
        << "its node ran: released, it ended in the pause (" << r.framesPaused << " frames)";
    EXPECT_TRUE(r.sparkLivedThroughPause) << "the level's node waited";
    EXPECT_TRUE(r.resumed);
    EXPECT_TRUE(r.sparkEndedAfter);
    EXPECT_TRUE(r.blocksBack) << "both Effect Heap blocks are back";
}

TEST(PauseContextBoot, TheCameraContextIsThePermanentPackagesAndUiBehavioursObjectsGoHomeFromIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const PauseRun r = record.Get<PauseRun>("pause contexts.run");
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.cameraMade) << "the camera's set-up makes it";
    EXPECT_TRUE(r.cameraInPerm);
    EXPECT_TRUE(r.cameraFoundByName);
    for (int i = 0; i < 2; ++i) {
        const char* when = i == 0 ? "released in its start frame" : "released three frames on";
        ASSERT_TRUE(r.behaviourStarted[i]) << "a prop from the level's pool, " << when;
        EXPECT_TRUE(r.behaviourInCamera[i]) << when;
        // Expected false for object 0, released before its activation, and true for object 1,
        // which had three frames to become active.
        EXPECT_EQ(r.behaviourActiveAtRelease[i], i == 1) << when;
        EXPECT_TRUE(r.behaviourSubObjectsLevel[i]) << "its script stays the level's, " << when;
        EXPECT_TRUE(r.behaviourHome[i]) << when;
        EXPECT_TRUE(r.behaviourInactiveAfter[i]) << "no queued activation ran in the pool, " << when;
    }
    EXPECT_TRUE(r.behaviourPoolBack) << "both back in their pool";
}

} // namespace
} // namespace pause_context_boot
