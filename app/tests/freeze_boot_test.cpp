// Creature freezing in the running sample game (the shared run "level", app/tests/sample_run.h):
// a freeze meter on the ice freezing tuning of the level's "CRT_Prop" record, read in place from
// the level's package, drives one of the pooled "goProp" objects that the record's template makes.
// Frost is added each frame until the meter freezes the object; while frozen its object matrix
// wobbles frame by frame; once the frozen time is over it breaks out, posting the break-out level
// event and the tuning's break-out sound. The creature's own calls are the stand-ins below, as the
// creature code will answer them; the object's matrix and the package checks are the real ones.
#include "app/boot/boot_packages.h"
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "core/memory/pooled_list.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/quests/creature_services/freeze_meter.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// After the game module's lantern and the other parts that watch or move objects: it moves a prop.
constexpr int kTurn = 8;
constexpr uint32_t kFramesOfTheTurn = 600;
constexpr int kMaxFrames = 400;

struct FreezeRun {
    bool done;
    bool tuningFound, propFound;
    bool rotationWobble;
    int framesToFreeze;
    int frozenFrames;
    int wobbleChanges; // frames whose y row differs from the frame before
    float largestTilt; // the largest |x| of the y row
    bool rowsUnit;     // the rotation rows stayed of unit length
    int levelEvents[4];
    int levelEventCount;
    bool frozenEvent, breakOutEvent;
    bool breakOutSound;
    bool brokeOut;
    bool restored;
    uint64_t generationsAdvanced;
};
FreezeRun g_run{};

FreezeMeter* g_meter = nullptr;
goGameObject* g_prop = nullptr;
Mat44 g_start;
Vec4 g_lastY;
int g_frames = 0;
FreezeMeterHost g_appHost;
int g_creatureTag = 0;

bool AtTheLevelsFrame(const char* list, const char* step) {
    return std::strcmp(list, "frame") == 0 && std::strcmp(step, "KickCrossFrameGroups") == 0 &&
           !apptest::WaitingForTheLevel();
}

wadContext* Level() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return level != nullptr && level->wadId >= 0 ? level : nullptr;
}

// The newest free object of the level's "goProp" pool: deactivated, so its matrix moves nothing
// that others watch.
goGameObject* FindProp(wadContext* level) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goProp", level);
    if (pool == nullptr || pool->objects == nullptr) return nullptr;
    const PooledListNode* node = PooledList::First(pool->objects);
    return node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
}

// The stand-ins of the creature; the matrix and the package views are the game's.
FreezeMeterHost TestHost() {
    FreezeMeterHost h;
    h.viewOf = &WadDataView_Holding;
    h.timeStep = [](goSoldier*) { return FrameClock_TimeGroupStep(0); };
    h.objectMatrix = [](goSoldier*) { return g_prop != nullptr ? &g_prop->transform.node.local : nullptr; };
    h.matrixChanged = [](goSoldier*) {
        TransformGeneration_Advance();
        ++g_run.generationsAdvanced;
        if (g_prop != nullptr) g_prop->transform.node.MarkChanged();
    };
    h.postLevelEvent = [](goSoldier*, int32_t event) {
        if (g_run.levelEventCount < 4) g_run.levelEvents[g_run.levelEventCount] = event;
        ++g_run.levelEventCount;
        g_run.frozenEvent = g_run.frozenEvent || event == kFreezeEventIceFrozen;
        g_run.breakOutEvent = g_run.breakOutEvent || event == 10041;
    };
    h.postSound = [](goSoldier*, const char* name) {
        g_run.breakOutSound = g_run.breakOutSound || std::strcmp(name, "Play_Prop_BreakOut") == 0;
    };
    return h;
}

void Start() {
    wadContext* level = Level();
    if (level == nullptr) return;
    const auto* creature = static_cast<const dc::tCreature*>(
        BootPackages_FindAsset(level, "CRT_Prop", 850, sizeof(dc::tCreature)));
    g_run.tuningFound = creature != nullptr;
    g_prop = FindProp(level);
    g_run.propFound = g_prop != nullptr;
    if (creature == nullptr || g_prop == nullptr) {
        g_run.done = true;
        return;
    }
    g_appHost = FreezeMeter_Host();
    FreezeMeter_Host() = TestHost();
    static FreezeMeter meter;
    g_meter = &meter;
    // The ice state's events (frozen, broken out, shattered) and reaction; no rate record.
    meter.Init(reinterpret_cast<goSoldier*>(&g_creatureTag), &creature->FX.IceFreezing, nullptr,
               kFreezeEventIceFrozen, 10041, 10042, 48, nullptr);
    g_run.rotationWobble = meter.RotationWobble() != nullptr;
    g_start = g_prop->transform.node.local;
    g_lastY = g_start.r[1];
    g_run.rowsUnit = true;
}

void End() {
    if (g_prop != nullptr) {
        g_prop->transform.node.local = g_start;
        TransformGeneration_Advance();
        g_prop->transform.node.MarkChanged();
        g_run.restored = std::memcmp(&g_prop->transform.node.local, &g_start, sizeof g_start) == 0;
    }
    FreezeMeter_Host() = g_appHost;
    g_meter = nullptr;
    g_prop = nullptr;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !AtTheLevelsFrame(list, step)) return;
    if (g_meter == nullptr) {
        Start();
        return;
    }
    ++g_frames;
    const bool wasFrozen = g_meter->IsFrozen();
    if (!wasFrozen && g_run.framesToFreeze == 0) g_meter->AddFrost(0.5f, nullptr);
    g_meter->Update(g_meter->pendingFrost);
    g_meter->ClearPending();
    if (g_meter->IsFrozen()) {
        if (!wasFrozen) g_run.framesToFreeze = g_frames;
        ++g_run.frozenFrames;
        const Mat44& m = g_prop->transform.node.local;
        if (std::memcmp(&m.r[1], &g_lastY, sizeof g_lastY) != 0) ++g_run.wobbleChanges;
        g_lastY = m.r[1];
        const float tilt = std::fabs(Vec4_GetX(m.r[1]));
        if (tilt > g_run.largestTilt) g_run.largestTilt = tilt;
        for (int row = 0; row < 3; ++row)
            if (std::fabs(Vec4_GetX(Vec4_Length3(m.r[row])) - 1.0f) > 1e-4f) g_run.rowsUnit = false;
    } else if (wasFrozen) {
        g_run.brokeOut = true;
        End();
        return;
    }
    if (g_frames >= kMaxFrames) End();
}

void Finish(apptest::SampleRecord& record) {
    if (g_meter != nullptr) End();
    record.Put("freeze.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "freeze", kTurn, [] { g_run = FreezeRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(FreezeBoot, APropFreezesWobblesFrameByFrameAndBreaksOutWhenItsTimeIsOver) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const FreezeRun run = record.Get<FreezeRun>("freeze.run");
    ASSERT_TRUE(run.tuningFound) << "\"CRT_Prop\" in the level's package";
    ASSERT_TRUE(run.propFound) << "a pooled \"goProp\" object";
    EXPECT_TRUE(run.rotationWobble) << "the tuning's rotation wobble lies in the package";
    EXPECT_GT(run.framesToFreeze, 0) << "frost filled the meter";
    EXPECT_GT(run.frozenFrames, 5);
    EXPECT_GE(run.wobbleChanges, run.frozenFrames - 2) << "the y row moves every frame it is frozen";
    EXPECT_GT(run.largestTilt, 0.02f);
    EXPECT_TRUE(run.rowsUnit);
    EXPECT_GT(run.generationsAdvanced, 0u) << "each write advanced the transform generation";
    EXPECT_TRUE(run.brokeOut) << "the frozen time ran out";
    EXPECT_TRUE(run.frozenEvent);
    EXPECT_TRUE(run.breakOutEvent);
    EXPECT_EQ(run.levelEventCount, 2);
    EXPECT_TRUE(run.breakOutSound) << "\"Play_Prop_BreakOut\"";
    EXPECT_TRUE(run.restored);
}

} // namespace
