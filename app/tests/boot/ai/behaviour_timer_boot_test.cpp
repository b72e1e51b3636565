// A behaviour's own timer in the running sample (the shared run "level", app/tests/sample_run.h):
// two clients of the level's image "SM_ShrineTimer" are made on the shrine in its package's
// behaviour context. Each one's entry starts its timer of 0.5 s (`StartTimer` in a behaviour
// host) and keeps the id; the second client goes at once with its timer pending, and the first
// hears event 105 once, with its own id (its handler counts "fired" and keeps `EventField`(0) in
// "heard"). The first client goes too once it has heard, so later turns see the level as it was.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/script_timers.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/bhvr_smi.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

namespace behaviour_timer_boot {
namespace {

constexpr int kTurn = 132;
constexpr uint32_t kFramesAfterTheFire = 20;

struct TimerRun {
    bool done;
    bool made, machines;
    int32_t keptId, goneId;  // the ids the two entries started
    int32_t timersRunning;   // entity timers right after both started
    int32_t timersAfterGone; // the update after the second went
    int32_t fired, heard;    // the first client's count and the id it heard
    int32_t framesToFire;
    int32_t timersLeft; // once the first had heard
    bool released;
};
TimerRun g_run{};
bhvrClient* g_kept = nullptr;
uint32_t g_frames = 0;
uint32_t g_firedAt = 0;

wadContext* Level() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return level != nullptr && level->wadId >= 0 ? level : nullptr;
}

int32_t Named(bhvrClient* client, const char* name) {
    uint64_t value = 0;
    return client != nullptr && client->ReadNamedValue("ShrineTimer", name, &value, 0) == kSliInt
               ? static_cast<int32_t>(value)
               : -1;
}

bhvrClient* Make(svrContextBase* context, goGameObject* shrine) {
    bhvrClient* made = bhvrContext_CreateNamedClient(context, "SM_ShrineTimer", nullptr, shrine);
    if (made != nullptr) (void)bhvrServer_Get()->Activate(made); // the entry runs here
    return made;
}

void Release(bhvrClient* client) {
    svrImmediateScope immediate;
    bhvrServer* behaviours = bhvrServer_Get();
    (void)behaviours->Deactivate(client);
    (void)behaviours->Destroy(client);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = Level();
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    if (level == nullptr || shrine == nullptr) return;
    if (g_kept == nullptr) {
        goPackageScope scope(level);
        svrContextBase* context = bhvrServer_PackageContext(level);
        bhvrClient* kept = Make(context, shrine);
        bhvrClient* gone = Make(context, shrine);
        g_run.made = kept != nullptr && gone != nullptr;
        g_run.machines =
            dynamic_cast<bhvrSMIClient*>(kept) != nullptr && dynamic_cast<bhvrSMIClient*>(kept)->HasMachine();
        g_run.keptId = Named(kept, "timer");
        g_run.goneId = Named(gone, "timer");
        g_run.timersRunning = EntityTimer_Count();
        if (gone != nullptr) Release(gone);
        if (kept == nullptr) {
            g_run.done = true;
            return;
        }
        g_kept = kept;
        g_run.timersAfterGone = -1;
        return;
    }
    ++g_frames;
    if (g_frames == 1) g_run.timersAfterGone = EntityTimer_Count(); // one update has run
    const int32_t fired = Named(g_kept, "fired");
    if (fired >= 1 && g_firedAt == 0) {
        g_firedAt = g_frames;
        g_run.framesToFire = static_cast<int32_t>(g_frames);
    }
    if (g_firedAt == 0 || g_frames < g_firedAt + kFramesAfterTheFire) return;
    g_run.fired = fired;
    g_run.heard = Named(g_kept, "heard");
    g_run.timersLeft = EntityTimer_Count();
    Release(g_kept);
    g_kept = nullptr;
    g_run.released = true;
    g_run.done = true;
}

void Prepare() {
    g_run = TimerRun{};
    g_kept = nullptr;
    g_frames = 0;
    g_firedAt = 0;
}

const bool kJoined = apptest::JoinSampleRun({"level", "behaviour timer", kTurn, &Prepare, &Observe,
                                             [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= 240; },
                                             [](apptest::SampleRecord& record) {
                                                 if (g_kept != nullptr)
                                                     Release(g_kept); // the turn ran out first
                                                 g_kept = nullptr;
                                                 record.Put("behaviour timer.run", g_run);
                                             }});

TEST(BehaviourTimerBoot, AnImagesEntryStartsItsTimerAndItsHandlerHearsItsOwnIdOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    const TimerRun run = record.Get<TimerRun>("behaviour timer.run");
    ASSERT_TRUE(run.made) << "two clients of \"SM_ShrineTimer\" on the shrine";
    ASSERT_TRUE(run.machines);
    EXPECT_GE(run.keptId, kEntityTimerIdBase);
    EXPECT_LT(run.keptId, kEntityTimerIdBase + kEntityTimerCount);
    EXPECT_GE(run.goneId, kEntityTimerIdBase);
    EXPECT_NE(run.goneId, run.keptId) << "one timer a client";
    EXPECT_EQ(run.timersRunning, 2);
    EXPECT_EQ(run.timersAfterGone, 1) << "the gone client's timer is dropped by the next update";
    ASSERT_TRUE(run.done && run.released) << "the timer fired within the turn";
    EXPECT_EQ(run.fired, 1) << "once";
    EXPECT_EQ(run.heard, run.keptId) << "event 105 carries the client's own id";
    EXPECT_GT(run.framesToFire, 1) << "half a second of game time";
    EXPECT_EQ(run.timersLeft, 0);
}

} // namespace
} // namespace behaviour_timer_boot
