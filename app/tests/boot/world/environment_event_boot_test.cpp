// Environment events in the running game (the shared run "level", app/tests/sample_run.h): a
// soldier made on a pooled "goProp" (activated, so that its script runs) is in the creature list, so an event
// queued during the frame reaches its object's script "level.prop" through "OnEnvironmentEvent" once the
// frame dispatches the queue; the table holds the event type, the stage, the source object and the recipient
// (nil while the pooled prop has no id), and no "Banter" for an empty banter name. A proximity event whose
// radius the soldier lies outside reaches nobody.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace environment_event_boot {
namespace {

// After the concussion's boxes are quiet; the prop is the newest free one.
constexpr int kTurn = 18;
constexpr uint32_t kFramesOfTheTurn = 60;

struct EnvironmentRun {
    bool done;
    bool built;
    bool activated;      // the prop, so that its script runs
    bool propHasId;      // a pooled prop is not registered: its box (the recipient) is nil
    int queued;          // events the queue took
    int reached;         // hook calls after the first dispatch
    int reachedAfterFar; // after the proximity event far away
    char seen[96];       // what the hook kept of the table
};
EnvironmentRun g_run{};
apptest::PropSoldier g_body;
int g_frame = 0;

// A value of the prop's sub-object environment: its text (numbers as text), "" when missing.
std::string PropValue(goGameObject* prop, const char* name) {
    return apptest::SubObjectScriptValue(prop, name);
}

int Reached() {
    const std::string count = PropValue(g_body.prop, "environmentEvents");
    return count.empty() ? 0 : std::atoi(count.c_str());
}

void End() {
    g_body.Destroy();
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_frame;
    if (g_frame == 1) {
        g_run.built = g_body.Build(false);
        if (!g_run.built) {
            g_run.done = true;
            return;
        }
        g_body.soldier->SetSpawnTransform(g_body.start, false);
        g_body.soldier->ResetToSpawn();
        g_run.activated = g_body.Activate();
        g_run.propHasId = GameObjectId_Of(g_body.prop) != 0;
        Mat44 world;
        g_body.prop->transform.GetWorldMatrix(&world);
        float at[4];
        Vec4_Store(world.r[3], at);
        goGameObject* source = apptest::SampleLevelObject("GO_PhysBox1");
        const EnvironmentEventRecord event =
            EnvironmentEvent_Make(GameObjectId_Of(source), at, "", "Noise", 2, false);
        g_run.queued += EnvironmentEvent_Queue(event) ? 1 : 0;
        return;
    }
    if (g_frame == 2) {
        g_run.reached = Reached();
        const std::string seen = PropValue(g_body.prop, "environmentEventSeen");
        std::strncpy(g_run.seen, seen.c_str(), sizeof g_run.seen - 1);
        // Far away and by proximity only: no creature is within 20 m of it.
        const float far[4] = {500.0f, 0.0f, 500.0f, 1.0f};
        g_run.queued +=
            EnvironmentEvent_Queue(EnvironmentEvent_Make(0, far, "Bark", "Noise", 1, true)) ? 1 : 0;
        return;
    }
    g_run.reachedAfterFar = Reached();
    End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "environment event", kTurn,
     [] {
         g_run = EnvironmentRun{};
         g_frame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_body.soldier != nullptr) End();
         record.Put("environment.run", g_run);
     }});

TEST(EnvironmentEventBoot, AnEventReachesTheCreaturesScriptWithItsTable) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const EnvironmentRun run = record.Get<EnvironmentRun>("environment.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" on a free pooled \"goProp\"";
    ASSERT_TRUE(run.activated);
    EXPECT_EQ(run.queued, 2);
    EXPECT_EQ(run.reached, 1) << "once, at the frame's dispatch";
    EXPECT_STREQ(run.seen, run.propHasId ? "Noise 2 nil source recipient" : "Noise 2 nil source nil")
        << "no \"Banter\" for an empty name";
    EXPECT_EQ(run.reachedAfterFar, 1) << "a proximity event 20 m away reaches nobody";
}

} // namespace
} // namespace environment_event_boot
