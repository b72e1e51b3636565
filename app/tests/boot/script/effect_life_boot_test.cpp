// An effect's own end in the running game (the shared run "level", app/tests/sample_run.h): the
// level's spark template "TPL_SampleSpark" (the sprite system "PS_SampleSpark" and the omni emitter
// "EMT_SampleSpark", three bursts of eight particles 0.3 s apart) is spawned as an ordinary effect
// 1.5 m above the lantern and left alone. Its monitor takes the bursts' schedule as its lifetime,
// sees the emitter spend its bursts in the particle frames, fades it and ends once the system's
// particles are gone: its Effect Heap block is back with nobody releasing it.
#include "app/tests/app_test_support.h"
#include "app/tests/effect_watch.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace effect_life_boot {
namespace {

constexpr int kTurn = 139;
constexpr uint32_t kFramesOfTheTurn = 900;
constexpr uint32_t kFramesToEnd = 600; // three bursts over 0.6 s, particles of 2 s, frames in flight
constexpr uint32_t kFramesForTheRelease = 30;

struct LifeRun {
    bool done;
    bool templateFound, lanternFound, spawned;
    bool budgetAllowed; // the heap's budget let an ordinary spawn through
    bool forcedSpawned; // refused, a forced spawn made it (what refused it was not the budget)
    float lifetime;
    bool autoFinish;
    uint32_t blocksWhileLive;    // Effect Heap blocks beyond those before, after the spawn
    uint32_t mostBursts;         // the emitter's bursts done, as the monitor saw them grow
    uint32_t mostParticleBlocks; // the system's particle blocks
    int32_t endingFrame;         // the frame of the turn it began to fade (-1: never)
    int32_t endFrame;            // the frame its handle no longer resolved (-1: never)
    bool releasedByTheCheck;     // the turn ran out and the check released it
    uint32_t blocksAfter;
};

LifeRun g_run{};
TypedHandle g_handle = 0;
uint32_t g_blocksBefore = 0;
uint32_t g_frames = 0;
int g_phase = 0; // 0 spawn, 1 watched, 2 released by the check, 3 done

goClient* ParticleClient(goGameObject* object, uint8_t kind) {
    for (goClient* c = object->FirstClient(particle::kServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kind) return c;
    return nullptr;
}

void Spawn() {
    wadContext* level = apptest::SampleLevel();
    const auto* record = level != nullptr ? static_cast<const svrClientParm*>(wadContext::LookupByHash(
                                                level, StringHash64NoCase("TPL_SampleSpark")))
                                          : nullptr;
    g_run.templateFound = record != nullptr;
    goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
    g_run.lanternFound = lantern != nullptr;
    if (record == nullptr || lantern == nullptr || EffectHeap_Get() == nullptr) return;
    Mat44 world;
    lantern->transform.GetWorldMatrix(&world);
    world.r[3] = Vec4_Add(world.r[3], Vec4_Set(0.0f, 1.5f, 0.0f, 0.0f));
    g_blocksBefore = EffectHeap_Get()->blocksInUse;
    g_run.budgetAllowed = EffectHeap_AllowsSpawn(false);
    // Made with the level current, as a node of the level's script context makes its effects: the
    // template's clients go to the level's contexts.
    wadServer* wads = wadServer_Get();
    wads->PushContext(level);
    EffectMonitor* monitor = SpawnEffectMonitorAt(record, world, 0, false);
    g_run.spawned = monitor != nullptr;
    if (monitor == nullptr) {
        EffectMonitor* forced = SpawnEffectMonitorAt(record, world, 0, true);
        g_run.forcedSpawned = forced != nullptr;
        if (forced != nullptr) forced->Release(0.0f);
    }
    wads->PopContext();
    if (monitor == nullptr) return;
    g_handle = monitor->GetHandle();
    g_run.lifetime = monitor->lifetime;
    g_run.autoFinish = monitor->TestFlags(kEMF_AutoFinish) != 0;
    g_run.blocksWhileLive = apptest::EffectHeapBlocksAbove(g_blocksBefore);
}

// Once a frame while it lives: what the monitor reads of its clients.
void Watch(EffectMonitor* monitor) {
    goGameObject* object = monitor->Object();
    if (object == nullptr) return;
    if (goClient* c = ParticleClient(object, particle::kKindEmitter))
        g_run.mostBursts = std::max(
            g_run.mostBursts,
            static_cast<particle::Emitter*>(static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(c)))
                ->state.burstsDone);
    if (goClient* c = ParticleClient(object, particle::kKindSystem))
        g_run.mostParticleBlocks =
            std::max(g_run.mostParticleBlocks, particle::ptcClient_GetKeepAliveCount(c));
    if (g_run.endingFrame < 0 && monitor->TestFlags(kEMF_Ending) != 0) g_run.endingFrame = int32_t(g_frames);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    switch (g_phase) {
    case 0:
        Spawn();
        g_phase = g_run.spawned ? 1 : 3;
        return;
    case 1:
        ++g_frames;
        if (EffectMonitor* monitor = EffectMonitor::Resolve(g_handle)) {
            Watch(monitor);
            if (g_frames < kFramesToEnd) return;
            // Not ended by itself: released, so the turns after it find the level as it was.
            g_run.releasedByTheCheck = true;
            monitor->Release(0.0f);
            g_frames = 0;
            g_phase = 2;
            return;
        }
        g_run.endFrame = int32_t(g_frames);
        g_frames = 0;
        g_phase = 2;
        return;
    case 2:
        // The node's release frees the object and its block.
        ++g_frames;
        if (apptest::EffectHeapBlocksAbove(g_blocksBefore) != 0 && g_frames < kFramesForTheRelease) return;
        g_run.blocksAfter = apptest::EffectHeapBlocksAbove(g_blocksBefore);
        g_phase = 3;
        return;
    default:
        g_run.done = true;
        return;
    }
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done)
        if (EffectMonitor* monitor = EffectMonitor::Resolve(g_handle)) monitor->Release(0.0f);
    record.Put("effect life.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "effect life", kTurn,
     [] {
         g_run = LifeRun{};
         g_run.endingFrame = g_run.endFrame = -1;
         g_handle = 0;
         g_frames = 0;
         g_phase = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(EffectLifeBoot, ASparkWhoseBurstsAreSpentEndsByItselfOnceItsParticlesAreGone) {
    WYRM_SAMPLE_RUN(record, "level");
    const LifeRun r = record.Get<LifeRun>("effect life.run");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.templateFound && r.lanternFound) << "TPL_SampleSpark and GO_Lantern in the level";
    EXPECT_TRUE(r.budgetAllowed);
    ASSERT_TRUE(r.spawned) << "an ordinary spawn within the Effect Heap's budget (forced: " << r.forcedSpawned
                           << ")";
    EXPECT_FLOAT_EQ(r.lifetime, 0.6f) << "three bursts 0.3 s apart";
    EXPECT_TRUE(r.autoFinish) << "a finite lifetime: it ends once its emitters are spent";
    EXPECT_EQ(r.blocksWhileLive, 1u);
    EXPECT_EQ(r.mostBursts, 3u) << "the particle frames ran the emitter's bursts";
    EXPECT_GT(r.mostParticleBlocks, 0u) << "its particles lived in the system's blocks";
    EXPECT_GE(r.endingFrame, 0) << "it began to fade by itself";
    EXPECT_FALSE(r.releasedByTheCheck) << "nobody had to release it";
    EXPECT_GT(r.endFrame, r.endingFrame) << "it ended after its particles, not with its last burst";
    EXPECT_EQ(r.blocksAfter, 0u) << "its Effect Heap block is back";
}

} // namespace
} // namespace effect_life_boot
