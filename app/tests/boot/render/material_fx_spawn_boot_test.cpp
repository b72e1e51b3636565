// The running sample (the shared run "level", app/tests/sample_run.h): once its turn comes, a
// material-effect trigger of "GO_PhysBox3" casts a ray down onto an open corner of "GO_PhysFloor"
// naming the effect "FX_SampleShrineGlow" and the decal template "TPL_Decal" (given a pool of one
// object here, as a package's pool list would). The next mfx_Update spawns both at the hit: the
// effect takes an Effect Heap block through its monitor, the decal object comes out of its pool
// with a timed decal. Each waits on the release list until it has finished: the decal's handle
// comes back once its time is up and its object returns to its pool; the effect's while its
// monitor still lives stays listed.
#include "app/frame/material_fx_spawner.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/memory/block_region.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/audio/lua_fx.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "lua/api/audio/material_fx_actions.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/ren/scene/ren_decal_server.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"
#include "script/script_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace material_fx_spawn_boot {
namespace {

constexpr int kTurn = 137;
constexpr uint32_t kFramesAllowed = 150;
// An open corner of the floor (x -13 to -1, z -4 to 8, top at y 0), clear of the boxes.
constexpr float kHit[3] = {-11.5f, 0.0f, -3.0f};
constexpr float kDecalSeconds = 0.5f;

struct SpawnRun {
    bool objects;        // the box, the floor and the decal template
    int32_t poolObjects; // the decal template's free pooled objects at the start
    uint32_t effects;    // spawned by the spawner after the trigger
    uint32_t decals;
    int32_t pendingAtSpawn;            // on the release list after the spawning update
    uint32_t blocksBefore, blocksMost; // Effect Heap blocks in use
    float decalAt[3];
    float decalSize;       // the length of its x row
    bool decalTimed;       // the object's decal is timed
    float decalLifetime;   // and lives that long
    int32_t releasedAfter; // frames from the spawn until both handles were back (-1 never)
    int32_t poolObjectsAfter;
    int32_t pendingAfter;  // still on the release list then
    bool effectAlive;      // the effect's monitor then
    int32_t triggersFiled; // queued by the trigger's hit
    uint32_t refused;      // spawns the spawner refused meanwhile
    uint8_t lastRefusal;
    uint8_t lastEffectRefusal;
    bool effectTemplate; // "FX_SampleShrineGlow" in the permanent package
    bool heapAllows;     // the Effect Heap takes an ordinary spawn
    uint64_t heapBlocks;
};
SpawnRun g_run{};
int32_t g_phase = 0;
uint32_t g_frames = 0;
int32_t g_pendingBefore = 0;
MaterialFxSpawnStats g_before{};

wadContext* Level() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
}

int32_t FreePooled() {
    return int32_t(goSpawnPool_FreeCount(StringHash64NoCase("TPL_Decal"), Level()));
}

void Start() {
    goGameObject* box = apptest::SampleLevelObject("GO_PhysBox3");
    wadContext* level = Level();
    const auto* decal = level != nullptr
                            ? static_cast<const svrClientParm*>(wadContext::LookupByName(level, "TPL_Decal"))
                            : nullptr;
    g_run.objects =
        box != nullptr && apptest::SampleLevelObject("GO_PhysFloor") != nullptr && decal != nullptr;
    g_run.releasedAfter = -1;
    if (!g_run.objects) return;
    {
        ScriptContextScope current(svrGetServer(kSvrWadServerId), level);
        (void)goSpawnPool_Reserve(goSpawnPoolSet_Of(level, true), decal, 1);
    }
    g_run.poolObjects = FreePooled();
    g_before = MaterialFxSpawner_Stats();
    g_pendingBefore = mfx_PendingSpawned();
    wadContext* found = nullptr;
    const LuaFxOps& fx = LuaFxSlots_Ops();
    g_run.effectTemplate =
        fx.findTemplate != nullptr && fx.findTemplate(StringHash64NoCase("FX_SampleShrineGlow"), false,
                                                      WadStream_PermContext(), &found) != nullptr;
    g_run.heapAllows = EffectHeap_AllowsSpawn(false);
    g_run.heapBlocks = EffectHeap_Get() != nullptr ? EffectHeap_Get()->blockCount : 0;
    g_run.blocksBefore = g_run.blocksMost = EffectHeap_Get() != nullptr ? EffectHeap_Get()->blocksInUse : 0;

    MaterialFxTrigger trigger;
    trigger.start[0] = trigger.end[0] = kHit[0];
    trigger.start[2] = trigger.end[2] = kHit[2];
    trigger.start[1] = 2.0f;
    trigger.end[1] = -0.5f;
    trigger.collisionFilter = ~0u;
    trigger.object = box;
    trigger.skipOwnBodies = true;
    trigger.effectName = StringHash64NoCase("FX_SampleShrineGlow");
    trigger.decalName = StringHash64NoCase("TPL_Decal");
    trigger.orientation = 1;
    trigger.decalSizeMin = trigger.decalSizeMax = 0.75f;
    trigger.decalDuration = kDecalSeconds;
    const int32_t queuedBefore = mfx_QueuedTriggers();
    (void)trigger.Execute();
    g_run.triggersFiled = mfx_QueuedTriggers() - queuedBefore;
}

void ReadDecal() {
    goGameObject* object = GameObjectId_ResolveWhole(MaterialFxSpawner_Stats().lastDecal);
    if (object == nullptr) return;
    const Mat44& world = object->transform.local;
    g_run.decalAt[0] = Vec4_GetX(world.r[3]);
    g_run.decalAt[1] = Vec4_GetY(world.r[3]);
    g_run.decalAt[2] = Vec4_GetZ(world.r[3]);
    g_run.decalSize = std::sqrt(Vec4_GetX(Vec4_Dot3(world.r[0], world.r[0])));
    goClientIterator it;
    goClientIterator::StartForType(&it, object, kRenDecalServerId);
    if (auto* decal = static_cast<renDecal*>(it.Current())) {
        g_run.decalTimed = decal->state.timed != 0;
        g_run.decalLifetime = decal->state.lifetime;
    }
}

void Observe(const char* list, const char* step) {
    if (g_phase == 9 || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) == 0) return;
    if (g_phase == 0) {
        Start();
        g_phase = g_run.objects ? 1 : 9;
        return;
    }
    ++g_frames;
    if (EffectHeap_Get() != nullptr && EffectHeap_Get()->blocksInUse > g_run.blocksMost)
        g_run.blocksMost = EffectHeap_Get()->blocksInUse;
    const MaterialFxSpawnStats& now = MaterialFxSpawner_Stats();
    g_run.refused = now.refused - g_before.refused;
    g_run.lastRefusal = uint8_t(now.lastRefusal);
    g_run.lastEffectRefusal = uint8_t(now.lastEffectRefusal);
    if (g_phase == 1 && now.effects + now.decals > g_before.effects + g_before.decals) {
        g_run.effects = now.effects - g_before.effects;
        g_run.decals = now.decals - g_before.decals;
        g_run.pendingAtSpawn = mfx_PendingSpawned() - g_pendingBefore;
        ReadDecal();
        g_phase = 2;
        g_frames = 0;
        return;
    }
    // The decal ends with its time; the effect lives as long as its monitor says.
    if (g_phase == 2 && FreePooled() == g_run.poolObjects) {
        g_run.releasedAfter = int32_t(g_frames);
        g_run.poolObjectsAfter = FreePooled();
        g_run.pendingAfter = mfx_PendingSpawned() - g_pendingBefore;
        g_run.effectAlive = EffectMonitor::Resolve(now.lastEffect) != nullptr;
        g_phase = 9;
        return;
    }
    if (g_frames > kFramesAllowed) g_phase = 9;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "materialfxspawn", kTurn,
                            [] {
                                g_run = SpawnRun{};
                                g_phase = 0;
                                g_frames = 0;
                            },
                            &Observe, [] { return g_phase == 9; },
                            [](apptest::SampleRecord& record) { record.Put("materialfxspawn.run", g_run); }});

TEST(MaterialFxSpawnBoot, ATriggerSpawnsItsEffectAndDecalAtTheHitAndBothAreGivenBack) {
    WYRM_SAMPLE_RUN(record, "level");
    const SpawnRun run = record.Get<SpawnRun>("materialfxspawn.run");
    ASSERT_TRUE(run.objects) << "GO_PhysBox3, GO_PhysFloor and TPL_Decal";
    EXPECT_EQ(run.poolObjects, 1);
    EXPECT_EQ(run.triggersFiled, 2) << "the ray met the floor: an effect and a decal trigger";
    EXPECT_EQ(run.refused, 0u) << "the last refusal's reason: " << int(run.lastRefusal) << ", the effect's "
                               << int(run.lastEffectRefusal) << "; template " << run.effectTemplate
                               << ", heap " << run.heapAllows << " of " << run.heapBlocks << " blocks";
    EXPECT_EQ(run.effects, 1u) << "FX_SampleShrineGlow";
    EXPECT_EQ(run.decals, 1u) << "TPL_Decal";
    EXPECT_EQ(run.pendingAtSpawn, 2) << "both on the release list";
    EXPECT_GT(run.blocksMost, run.blocksBefore) << "the effect took an Effect Heap block";
    EXPECT_NEAR(run.decalAt[0], kHit[0], 0.01f);
    EXPECT_NEAR(run.decalAt[1], kHit[1], 0.05f) << "on the floor's top";
    EXPECT_NEAR(run.decalAt[2], kHit[2], 0.01f);
    EXPECT_NEAR(run.decalSize, 0.75f, 1e-4f);
    EXPECT_TRUE(run.decalTimed);
    EXPECT_FLOAT_EQ(run.decalLifetime, kDecalSeconds);
    EXPECT_GE(run.releasedAfter, 0) << "the decal's handle given back once it ended";
    EXPECT_EQ(run.poolObjectsAfter, 1) << "the decal object is back in its pool";
    EXPECT_EQ(run.pendingAfter, run.effectAlive ? 1 : 0)
        << "the effect's handle waits while its monitor lives";
}

} // namespace
} // namespace material_fx_spawn_boot
