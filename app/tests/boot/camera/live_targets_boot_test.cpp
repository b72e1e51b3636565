// Camera targets of the level's creatures in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero's and the sentinel's objects carry camera targets that are
// active, whose points stay on them and whose visibility rays are cast each frame they are on
// screen; a target list of the two, as a camera state keeps one, reads a weighted centre
// between them that follows the hero when it steps aside. A creature none of whose targets is
// on has them turned on for the part (the sentinel's "PropTop" is off by its data, and the
// creature's own resets may switch it off again: it is watched while it is live); they go off
// again, and the hero goes back where it stood, at the end.
#include "app/boot/server_creation.h"
#include "app/tests/app_test_support.h"
#include "app/tests/camera_live.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_target_list.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace live_targets_boot {
namespace {

constexpr int kTurn = 120;
constexpr uint32_t kMostFramesToFind = 10; // for targets the part turned on to come on
constexpr uint32_t kStepFrame = 30;        // watched frames before the hero steps aside
constexpr uint32_t kWatchedFrames = 60;
constexpr float kStep = 1.5f;       // metres along x
constexpr float kNearObject = 3.0f; // a creature's target point lies this close to its object
// A history whose bits alternate differs from itself shifted, for 63 shifts: a frame whose
// visibility finish shifted it shows.
constexpr uint64_t kHistoryMarker = 0x5555555555555555ull;

struct WatchedTarget {
    // What the object carried as the turn began.
    uint32_t clients, activeClients; // its camera-target clients, the active ones
    bool turnedOn;                   // none was active: the part turned the creature's on
    bool found;                      // it carried an active camera target
    char name[32];
    uint32_t framesLive;                 // watched frames it stayed active
    uint32_t framesOnScreen, framesCast; // not culled (servers running) / of those with a ray
    bool badShift;                       // the history changed by anything but one shift
    float worstGap;                      // its point against its object's position
};
struct LiveTargetsRun {
    bool done;
    uint32_t framesToFind; // until both had an active target
    uint32_t frames;       // watched since
    WatchedTarget hero, sentinel;
    uint32_t liveTargets;
    bool listMade;
    uint32_t listFrames;
    bool centreOffSegment; // the list's centre left the segment between the two points
    bool stepped;
    float heroShift;      // along x, over the step, of the hero's object
    float heroPointShift; // and of its target point
    float centreShift;    // along x, of the list's centre
    float heroShare;      // the hero's entry's share of the list's weight
    char error[96];
};
LiveTargetsRun g_run{};
camera::Target* g_targets[2] = {};
uint64_t g_history[2] = {};
bool g_pausedLastFrame = false;
camera::TargetList g_list;
Mat44 g_heroFound = Mat44_Identity();
float g_heroBefore = 0.0f, g_heroPointBefore = 0.0f, g_centreBefore = 0.0f;

goSoldier* Creature(int i) {
    if (i == 0) return g_player != nullptr ? g_player->creature : nullptr;
    return apptest::LevelSentinel();
}

goGameObject* ObjectOf(int i) {
    goSoldier* creature = Creature(i);
    return creature != nullptr ? creature->gameObject : nullptr;
}

WatchedTarget& Watched(int i) {
    return i == 0 ? g_run.hero : g_run.sentinel;
}

float Distance(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d));
}

// What the two carry; a creature with targets none of which is active has them turned on.
void LookAtTheCreatures() {
    for (int i = 0; i < 2; ++i) {
        goGameObject* object = ObjectOf(i);
        WatchedTarget& w = Watched(i);
        for (goClient* c = object->FirstClient(camera::kServerId); c != nullptr; c = c->objectLink) {
            if (c->Kind() != camera::kClientKindTarget) continue;
            ++w.clients;
            if (c->IsActive()) ++w.activeClients;
        }
        if (w.activeClients == 0 && w.clients > 0) {
            w.turnedOn = true;
            (void)Creature(i)->SetCameraTargetMask((1u << std::min(w.clients, 31u)) - 1u);
        }
    }
}

// Both with an active target: the watch begins.
bool Start() {
    for (int i = 0; i < 2; ++i)
        if (camera::FindBestTargetOfObject(ObjectOf(i)) == nullptr) return false;
    for (int i = 0; i < 2; ++i) {
        camera::Target* t = camera::FindBestTargetOfObject(ObjectOf(i));
        Watched(i).found = true;
        std::snprintf(Watched(i).name, sizeof Watched(i).name, "%s", t->name != nullptr ? t->name : "");
        g_targets[i] = t;
        t->VisibilityHistory = kHistoryMarker;
        g_history[i] = kHistoryMarker;
    }
    g_list.Init(nullptr);
    g_run.listMade = g_list.AddTarget(nullptr, g_targets[0], 0, false, camera::kBoomTarget) != nullptr &&
                     g_list.AddTarget(nullptr, g_targets[1], 0, false, camera::kBoomTarget) != nullptr;
    ObjectOf(0)->transform.GetWorldMatrix(&g_heroFound);
    return true;
}

void End() {
    g_list.Clear();
    if (g_run.stepped && Creature(0) != nullptr) Creature(0)->Teleport(g_heroFound, 0);
    for (int i = 0; i < 2; ++i)
        if (Watched(i).turnedOn && Creature(i) != nullptr) (void)Creature(i)->SetCameraTargetMask(0);
    g_run.done = true;
}

void Watch(int i, bool paused) {
    camera::Target* t = g_targets[i];
    WatchedTarget& w = Watched(i);
    if (!apptest::IsLiveTarget(t)) return;
    ++w.framesLive;
    Mat44 world;
    ObjectOf(i)->transform.GetWorldMatrix(&world);
    w.worstGap = std::max(w.worstGap, Distance(t->Position, world.r[3]));
    const uint64_t was = g_history[i], now = t->VisibilityHistory;
    const bool shifted = now != was && (now >> 1) == (was & ~(1ull << 63));
    if (now != was && !shifted) w.badShift = true;
    g_history[i] = now;
    if (t->Culled == 0 && !paused) {
        ++w.framesOnScreen;
        if (shifted) ++w.framesCast;
    }
}

float HeroShare() {
    float all = 0.0f, hero = 0.0f;
    for (const camera::TargetEntry* e = g_list.First; e != nullptr; e = e->Next) {
        all += e->Weight();
        if (e->Target == g_targets[0]) hero += e->Weight();
    }
    return all > 0.0f ? hero / all : 0.0f;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const bool standing = svrPaused != 0 || svrHaltPausable != 0;
    const bool paused = standing || g_pausedLastFrame;
    g_pausedLastFrame = standing;
    if (ObjectOf(0) == nullptr || ObjectOf(1) == nullptr) {
        std::snprintf(g_run.error, sizeof g_run.error, "hero %p, sentinel %p",
                      static_cast<void*>(ObjectOf(0)), static_cast<void*>(ObjectOf(1)));
        End();
        return;
    }
    if (!g_run.hero.found) {
        if (++g_run.framesToFind == 1) LookAtTheCreatures();
        if (!Start() && g_run.framesToFind >= kMostFramesToFind) {
            std::snprintf(g_run.error, sizeof g_run.error, "a creature without an active camera target");
            End();
        }
        return;
    }
    ++g_run.frames;
    for (int i = 0; i < 2; ++i) Watch(i, paused);
    g_run.liveTargets = std::max(g_run.liveTargets, camera::LiveTargetCount());
    g_list.UpdateAll(false, FrameClock_TimeGroupStep(0));
    if (g_list.Count == 2) {
        ++g_run.listFrames;
        const Vec4 centre = g_list.WeightedCentre(camera::kBoomTarget);
        const Vec4 a = g_list.First->Point, b = g_list.Last->Point;
        // On the segment: its distances to the two ends add up to the segment's length.
        if (Distance(centre, a) + Distance(centre, b) > Distance(a, b) + 1e-3f) g_run.centreOffSegment = true;
        if (g_run.frames == kStepFrame) {
            g_heroPointBefore = Vec4_GetX(g_targets[0]->Position);
            Mat44 world;
            ObjectOf(0)->transform.GetWorldMatrix(&world);
            g_heroBefore = Vec4_GetX(world.r[3]);
            g_centreBefore = Vec4_GetX(centre);
            Mat44 aside = g_heroFound;
            aside.r[3] = Vec4_Add(aside.r[3], Vec4_Set(kStep, 0.0f, 0.0f, 0.0f));
            Creature(0)->Teleport(aside, 0);
            g_run.stepped = true;
        } else if (g_run.frames == kWatchedFrames) {
            g_run.heroPointShift = Vec4_GetX(g_targets[0]->Position) - g_heroPointBefore;
            Mat44 world;
            ObjectOf(0)->transform.GetWorldMatrix(&world);
            g_run.heroShift = Vec4_GetX(world.r[3]) - g_heroBefore;
            g_run.centreShift = Vec4_GetX(centre) - g_centreBefore;
            g_run.heroShare = HeroShare();
        }
    }
    if (g_run.frames >= kWatchedFrames) End();
}

const bool kJoined = apptest::JoinSampleRun({"level", "live camera targets", kTurn,
                                             [] {
                                                 g_run = LiveTargetsRun{};
                                                 g_targets[0] = g_targets[1] = nullptr;
                                                 g_pausedLastFrame = false;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 if (!g_run.done) End();
                                                 record.Put("live targets.run", g_run);
                                             }});

TEST(LiveTargetsBoot, TheHerosAndTheSentinelsTargetsAreLiveSeenAndWeightedWhereTheyStand) {
    WYRM_SAMPLE_RUN(record, "level");
    const LiveTargetsRun run = record.Get<LiveTargetsRun>("live targets.run");
    for (const WatchedTarget* w : {&run.hero, &run.sentinel})
        std::printf("camera targets on the %s: %u clients, %u active%s; '%s' live %u of %u frames, on screen "
                    "%u, with a ray %u\n",
                    w == &run.hero ? "hero" : "sentinel", w->clients, w->activeClients,
                    w->turnedOn ? " (turned on for the part)" : "", w->name, w->framesLive, run.frames,
                    w->framesOnScreen, w->framesCast);
    ASSERT_TRUE(run.hero.found && run.sentinel.found) << run.error;
    EXPECT_STREQ(run.hero.name, "HeroTop");
    EXPECT_GE(run.liveTargets, 2u);
    EXPECT_EQ(run.hero.framesLive, run.frames) << "the hero's is active every watched frame";
    EXPECT_GT(run.sentinel.framesLive, 0u);
    for (const WatchedTarget* w : {&run.hero, &run.sentinel}) {
        SCOPED_TRACE(w->name);
        EXPECT_LT(w->worstGap, kNearObject) << "the point stays on its creature";
        EXPECT_FALSE(w->badShift) << "the history moves only by the frame's one shift";
        EXPECT_EQ(w->framesCast, w->framesOnScreen)
            << "a visibility ray each frame it is on screen (while live)";
    }
    EXPECT_GT(run.hero.framesOnScreen + run.sentinel.framesOnScreen, 0u) << "the game camera sees neither";
    ASSERT_TRUE(run.listMade);
    EXPECT_EQ(run.listFrames, run.frames);
    EXPECT_FALSE(run.centreOffSegment) << "the weighted centre lies between the two points";
    ASSERT_TRUE(run.stepped);
    EXPECT_NEAR(run.heroShift, kStep, 0.5f) << "the hero stepped aside";
    EXPECT_NEAR(run.heroPointShift, run.heroShift, 0.05f) << "the hero's point went with the hero";
    ASSERT_GT(run.heroShare, 0.0f);
    EXPECT_NEAR(run.centreShift, run.heroShare * run.heroPointShift, 0.02f)
        << "the centre moves by the hero's share of its step";
    EXPECT_TRUE(run.done);
}

} // namespace
} // namespace live_targets_boot
