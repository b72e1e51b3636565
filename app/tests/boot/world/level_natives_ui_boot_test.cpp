// The camera-target natives in the running sample (the shared run "level", app/tests/sample_run.h):
// with the shrine's EventSensor "ENT_ShrineEvent" as the running entity, `StartCameraTarget`,
// `SetCameraTargetWeight` and `StopCameraTarget` reach the camera targets of its object
// ("GO_Shrine": its "ShrineTop"), as the camera module holds them. All in one frame, and every
// target is put back as it was before the frame ends, so the tracked camera's turns see nothing.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_target.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>

namespace level_natives_ui_boot {
namespace {

constexpr int kTurn = 124;
constexpr int32_t kMostTargets = 8;

struct TargetsRun {
    bool done;
    bool entityFound, ownedByShrine;
    int32_t targets;
    int32_t offBefore;     // targets the start could turn on
    int32_t onAfterStart;  // of those, on or activated by the start
    int32_t weightedStart; // base weight 0.25 after the start
    int32_t weightedSet;   // base weight 0.75 after SetCameraTargetWeight
    int32_t offAfterStop;
    int32_t activatedLeftActive; // targets the start activated still active after the stop
    bool restored;
};
TargetsRun g_run{};

struct Saved {
    camera::Target* target;
    int32_t state;
    bool active;
    float weight;
};

void CallNative(const char* name, std::initializer_list<float> arguments) {
    sliInterpreter interp{};
    for (float v : arguments) interp.stack[interp.top++] = {std::bit_cast<uint32_t>(v), kSliFloat};
    interp.stack[interp.top] = {static_cast<uint32_t>(interp.top), kSliInt};
    ++interp.top;
    uint64_t result = 0;
    (void)GameModule_Instance().CallFunction(&interp, StringHash32NoCase(name), &result);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    EntityClient* entity = Entity_FindByPlainName("ShrineEvent", "Zez100_Uzazi");
    g_run.entityFound = entity != nullptr;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    if (entity == nullptr || shrine == nullptr) return;
    g_run.ownedByShrine = entity->owner == shrine;
    Saved saved[kMostTargets];
    int32_t n = 0;
    for (goClient* c = shrine->FirstClient(camera::kServerId); c != nullptr && n < kMostTargets;
         c = c->objectLink)
        if (camera::Target* t = camera::TargetOfClient(c))
            saved[n++] = {t, t->State, t->IsActive(), t->BaseWeight};
    g_run.targets = n;
    for (int32_t i = 0; i < n; ++i) g_run.offBefore += saved[i].state == camera::Target::kOff ? 1 : 0;

    EntityClient* previous = Entity_SetCurrentEntity(entity);
    CallNative("StartCameraTarget", {0.0f, 0.25f});
    for (int32_t i = 0; i < n; ++i) {
        const camera::Target* t = saved[i].target;
        if (saved[i].state == camera::Target::kOff)
            g_run.onAfterStart += t->State != camera::Target::kOff && t->IsActive() ? 1 : 0;
        g_run.weightedStart += t->BaseWeight == 0.25f ? 1 : 0;
    }
    CallNative("SetCameraTargetWeight", {0.75f});
    for (int32_t i = 0; i < n; ++i) g_run.weightedSet += saved[i].target->BaseWeight == 0.75f ? 1 : 0;
    CallNative("StopCameraTarget", {0.0f});
    Entity_SetCurrentEntity(previous);
    for (int32_t i = 0; i < n; ++i) {
        const camera::Target* t = saved[i].target;
        g_run.offAfterStop += t->State == camera::Target::kOff ? 1 : 0;
        if (saved[i].state == camera::Target::kOff && !saved[i].active)
            g_run.activatedLeftActive += t->IsActive() ? 1 : 0;
    }

    // Back as they were.
    svrServerBase* server = svrGetServer(camera::kServerId);
    bool restored = server != nullptr || n == 0;
    for (int32_t i = 0; i < n && server != nullptr; ++i) {
        camera::Target* t = saved[i].target;
        if (saved[i].active && !t->IsActive()) server->Activate(t);
        if (!saved[i].active && t->IsActive()) server->Deactivate(t);
        t->State = saved[i].state;
        t->BaseWeight = saved[i].weight;
        restored &= t->IsActive() == saved[i].active;
    }
    g_run.restored = restored;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "level natives: camera targets", kTurn, [] { g_run = TargetsRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= 30; },
     [](apptest::SampleRecord& record) { record.Put("level natives camera targets.run", g_run); }});

TEST(LevelNativesBoot, CameraTargetNativesReachTheRunningEntitysObjectsTargets) {
    WYRM_SAMPLE_RUN(record, "level");
    const TargetsRun run = record.Get<TargetsRun>("level natives camera targets.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.entityFound);
    EXPECT_TRUE(run.ownedByShrine);
    ASSERT_GE(run.targets, 1) << "\"ShrineTop\"";
    EXPECT_EQ(run.onAfterStart, run.offBefore) << "every target that was off is on";
    EXPECT_EQ(run.weightedStart, run.targets);
    EXPECT_EQ(run.weightedSet, run.targets);
    EXPECT_EQ(run.offAfterStop, run.targets);
    EXPECT_EQ(run.activatedLeftActive, 0) << "the stop deactivates what the start activated";
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace level_natives_ui_boot
