// Camera targets of the level's creatures in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero's and the sentinel's objects carry active camera targets
// whose points stay on them and whose visibility rays are cast each frame they are on screen; a
// target list of the two, as a camera state keeps one, reads a weighted centre between them
// that follows the hero when it steps aside. The hero goes back where it stood at the end.
#include "app/boot/server_creation.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_target_list.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTurn = 120;
constexpr uint32_t kStepFrame = 30; // the hero steps aside here
constexpr uint32_t kLastFrame = 60; // and goes back here
constexpr float kStep = 1.5f;       // metres along x
constexpr float kNearObject = 3.0f; // a creature's target point lies this close to its object
// A history whose bits alternate differs from itself shifted, for 63 shifts: a frame whose
// visibility finish shifted it shows.
constexpr uint64_t kHistoryMarker = 0x5555555555555555ull;

struct WatchedTarget {
    bool found; // the object carried an active camera target
    char name[32];
    uint32_t framesLive;                 // frames it stayed active
    uint32_t framesOnScreen, framesCast; // not culled (servers running) / of those with a ray
    bool badShift;                       // the history changed by anything but one shift
    float worstGap;                      // its point against its object's position
};
struct LiveTargetsRun {
    bool done;
    uint32_t frames;
    WatchedTarget hero, sentinel;
    uint32_t liveTargets;
    bool listMade;
    uint32_t listFrames;
    bool centreOffSegment; // the list's centre left the segment between the two points
    bool stepped;
    float heroPointShift; // along x, over the step, of the hero's target point
    float centreShift;    // along x, of the list's centre
    float heroShare;      // the hero's entry's share of the list's weight
    char error[96];
};
LiveTargetsRun g_run{};
uint32_t g_frames = 0;
camera::Target* g_targets[2] = {};
uint64_t g_history[2] = {};
bool g_pausedLastFrame = false;
camera::TargetList g_list;
Mat44 g_heroFound = Mat44_Identity();
float g_heroPointBefore = 0.0f, g_centreBefore = 0.0f;

goSoldier* Hero() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

goGameObject* ObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}

float Distance(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d));
}

bool IsLive(const camera::Target* target) {
    struct Search {
        const camera::Target* target;
        bool found;
    } search{target, false};
    camera::ForEachActiveTarget(
        [](camera::Target* t, void* arg) {
            auto* s = static_cast<Search*>(arg);
            s->found = s->found || t == s->target;
        },
        &search);
    return search.found;
}

void Watch(int i, WatchedTarget& w, goGameObject* object, bool paused) {
    camera::Target* t = g_targets[i];
    if (t == nullptr || object == nullptr || !IsLive(t)) return;
    ++w.framesLive;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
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

bool Start() {
    goGameObject* objects[2] = {ObjectOf(Hero()), ObjectOf(apptest::LevelSentinel())};
    WatchedTarget* watched[2] = {&g_run.hero, &g_run.sentinel};
    for (int i = 0; i < 2; ++i) {
        camera::Target* t = camera::FindBestTargetOfObject(objects[i]);
        if (t == nullptr) continue;
        watched[i]->found = true;
        std::snprintf(watched[i]->name, sizeof watched[i]->name, "%s", t->name != nullptr ? t->name : "");
        g_targets[i] = t;
        t->VisibilityHistory = kHistoryMarker;
        g_history[i] = kHistoryMarker;
    }
    if (g_targets[0] == nullptr || g_targets[1] == nullptr) {
        std::snprintf(g_run.error, sizeof g_run.error, "hero %p, sentinel %p: a creature without a target",
                      static_cast<void*>(objects[0]), static_cast<void*>(objects[1]));
        return false;
    }
    g_list.Init(nullptr);
    g_run.listMade = g_list.AddTarget(nullptr, g_targets[0], 0, false, camera::kBoomTarget) != nullptr &&
                     g_list.AddTarget(nullptr, g_targets[1], 0, false, camera::kBoomTarget) != nullptr;
    Hero()->gameObject->transform.GetWorldMatrix(&g_heroFound);
    return g_run.listMade;
}

void End() {
    g_list.Clear();
    if (g_run.stepped && Hero() != nullptr) Hero()->Teleport(g_heroFound, 0);
    g_run.done = true;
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
    ++g_frames;
    g_run.frames = g_frames;
    if (g_frames == 1) {
        if (!Start()) End();
        return;
    }
    if (Hero() == nullptr || apptest::LevelSentinel() == nullptr) {
        std::snprintf(g_run.error, sizeof g_run.error, "a creature went during the turn");
        End();
        return;
    }
    Watch(0, g_run.hero, ObjectOf(Hero()), paused);
    Watch(1, g_run.sentinel, ObjectOf(apptest::LevelSentinel()), paused);
    g_run.liveTargets = std::max(g_run.liveTargets, camera::LiveTargetCount());
    g_list.UpdateAll(false, FrameClock_TimeGroupStep(0));
    if (g_list.Count == 2) {
        ++g_run.listFrames;
        const Vec4 centre = g_list.WeightedCentre(camera::kBoomTarget);
        const Vec4 a = g_list.First->Point, b = g_list.Last->Point;
        // On the segment: its distances to the two ends add up to the segment's length.
        if (Distance(centre, a) + Distance(centre, b) > Distance(a, b) + 1e-3f) g_run.centreOffSegment = true;
        if (g_frames == kStepFrame) {
            g_heroPointBefore = Vec4_GetX(g_targets[0]->Position);
            g_centreBefore = Vec4_GetX(centre);
            Mat44 aside = g_heroFound;
            aside.r[3] = Vec4_Add(aside.r[3], Vec4_Set(kStep, 0.0f, 0.0f, 0.0f));
            Hero()->Teleport(aside, 0);
            g_run.stepped = true;
        } else if (g_frames == kLastFrame) {
            g_run.heroPointShift = Vec4_GetX(g_targets[0]->Position) - g_heroPointBefore;
            g_run.centreShift = Vec4_GetX(centre) - g_centreBefore;
            g_run.heroShare = HeroShare();
        }
    }
    if (g_frames >= kLastFrame) End();
}

const bool kJoined = apptest::JoinSampleRun({"level", "live camera targets", kTurn,
                                             [] {
                                                 g_run = LiveTargetsRun{};
                                                 g_frames = 0;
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
    ASSERT_TRUE(run.hero.found && run.sentinel.found) << run.error;
    EXPECT_STREQ(run.hero.name, "HeroTop");
    EXPECT_GE(run.liveTargets, 2u);
    for (const WatchedTarget* w : {&run.hero, &run.sentinel}) {
        SCOPED_TRACE(w->name);
        EXPECT_EQ(w->framesLive, run.frames - 1) << "active every frame of the turn";
        EXPECT_LT(w->worstGap, kNearObject) << "the point stays on its creature";
        EXPECT_FALSE(w->badShift) << "the history moves only by the frame's one shift";
        EXPECT_EQ(w->framesCast, w->framesOnScreen) << "a visibility ray each frame it is on screen";
    }
    EXPECT_GT(run.hero.framesOnScreen + run.sentinel.framesOnScreen, 0u) << "the game camera sees neither";
    ASSERT_TRUE(run.listMade);
    EXPECT_EQ(run.listFrames, run.frames - 1);
    EXPECT_FALSE(run.centreOffSegment) << "the weighted centre lies between the two points";
    ASSERT_TRUE(run.stepped);
    EXPECT_NEAR(run.heroPointShift, kStep, 0.05f) << "the hero's point went with the hero";
    ASSERT_GT(run.heroShare, 0.0f);
    EXPECT_NEAR(run.centreShift, run.heroShare * run.heroPointShift, 0.02f)
        << "the centre moves by the hero's share of its step";
    EXPECT_TRUE(run.done);
}

} // namespace
