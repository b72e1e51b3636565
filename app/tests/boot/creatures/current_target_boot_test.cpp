// The player's current-target marker in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero locked on (the level's sentinel stood up beside it, a
// creator's enemy spawns dying), with its targeting scripts asking for targeting icons, keeps
// one free-standing marker of the UI package's "Current_Target" at its target's aim point; once
// the scripts stop asking it is destroyed. Everything changed is put back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "script/aim_nodes/targeting_nodes.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace current_target_boot {
namespace {

constexpr int kTurn = 95;
constexpr int kFramesToShow = 10;
constexpr int kFramesToGo = 10;
constexpr float kStoodUpHealth = 80.0f;

struct MarkerRun {
    bool done;
    bool found;
    int shownAfter;      // frames until the marker stood (-1: never)
    int markers;         // "Current_Target" defs while shown
    bool targeted;       // the lock held a creature then
    float offset;        // from its aim point, metres
    bool markerIsTheUis; // the def on the UI's list is the one with the definition
    int goneAfter;       // frames after the scripts stopped asking (-1: never)
    uint32_t flagsShown; // the player's controller flags while shown
    uint32_t flagsGone;
    bool restored;
};
MarkerRun g_run{};
bool g_finished = false;
int g_frame = 0;
int g_stoppedAt = -1;
goSoldier* g_sentinel = nullptr;
float g_healthFound = 0.0f;
int32_t g_deathFound = 0;

constexpr uint64_t kDefinition = StringHash64NoCase("Current_Target");

// The current-target defs on the UI's list; the last one found.
int CountMarkers(UIMarkerDef** last) {
    int n = 0;
    for (UIMarkerDef* def = UIMarkerDef_First(); def != nullptr; def = def->next)
        if (def->entry != nullptr && def->entry->key == kDefinition) {
            ++n;
            *last = def;
        }
    return n;
}

ControllerTargeting* Scripts(goSoldier* hero) {
    return hero != nullptr ? TargetingNodes().controller(hero) : nullptr;
}

void End(goSoldier* hero) {
    if (ControllerTargeting* t = Scripts(hero)) t->flags &= ~(kShowTargetingIcons | kShowReticle);
    if (g_player != nullptr) Player_ReleaseLockOn(g_player, kLockReleaseForget);
    if (hero != nullptr && hero->moveSystem != nullptr) (void)hero->moveSystem->target.Set(0, 0);
    g_sentinel->SetHealth(g_healthFound, false);
    g_sentinel->deathState = g_deathFound;
    g_run.restored = hero == nullptr || hero->moveSystem == nullptr || hero->moveSystem->target.handle == 0;
    g_finished = true;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (g_frame++ == 0) {
        g_sentinel = apptest::LevelSentinel();
        g_run.found = hero != nullptr && g_sentinel != nullptr && hero->moveSystem != nullptr &&
                      Scripts(hero) != nullptr;
        if (!g_run.found) {
            g_finished = true;
            return;
        }
        g_healthFound = g_sentinel->GetHealth();
        g_deathFound = g_sentinel->deathState;
        g_sentinel->deathState = 0;
        g_sentinel->SetHealth(kStoodUpHealth, false);
        // A lock (the lock-on's own pick as it engages), and the scripts ask for the reticle and
        // the icons.
        (void)Player_EngageLockOn(g_player);
        Player_SetLockTarget(g_player, g_sentinel);
        Scripts(hero)->flags |= kShowTargetingIcons | kShowReticle;
        return;
    }
    if (hero == nullptr) return End(hero);
    UIMarkerDef* def = nullptr;
    const int markers = CountMarkers(&def);
    if (g_stoppedAt < 0) {
        if (markers == 0 && g_frame <= kFramesToShow) return;
        g_run.shownAfter = markers > 0 ? g_frame - 1 : -1;
        g_run.markers = markers;
        g_run.flagsShown = g_player->targeting.controllerFlags;
        goSoldier* target = Player_TargetCreature(g_player);
        g_run.targeted = target != nullptr;
        if (def != nullptr && target != nullptr) {
            Vec4 aim;
            target->GetCameraTargetPoint(&aim);
            const Vec4 d = Vec4_Sub(Vec4_Load(def->position), aim);
            g_run.offset = std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) +
                                     Vec4_GetZ(d) * Vec4_GetZ(d));
            g_run.markerIsTheUis = def->linked && def->entry->definition != nullptr;
        }
        Scripts(hero)->flags &= ~kShowTargetingIcons;
        g_stoppedAt = g_frame;
        return;
    }
    if (markers == 0 && g_run.goneAfter < 0) {
        g_run.goneAfter = g_frame - g_stoppedAt;
        g_run.flagsGone = g_player->targeting.controllerFlags;
    }
    if (g_run.goneAfter >= 0 || g_frame - g_stoppedAt > kFramesToGo) End(hero);
}

const bool kJoined = apptest::JoinSampleRun({"level", "current target marker", kTurn,
                                             [] {
                                                 g_run = MarkerRun{};
                                                 g_run.shownAfter = g_run.goneAfter = -1;
                                                 g_finished = false;
                                                 g_frame = 0;
                                                 g_stoppedAt = -1;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("currenttarget.run", g_run);
                                             }});

TEST(CurrentTargetBoot, TheLockedTargetCarriesTheCurrentTargetMarkerWhileTheScriptsAskForIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const MarkerRun run = record.Get<MarkerRun>("currenttarget.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero with its targeting parameters and the level's sentinel";
    EXPECT_GE(run.shownAfter, 1) << "made by the player's update";
    EXPECT_LE(run.shownAfter, 3);
    EXPECT_EQ(run.markers, 1) << "one marker, not one a frame";
    EXPECT_TRUE(run.markerIsTheUis) << "linked, of the package's definition";
    ASSERT_TRUE(run.targeted) << "the lock holds a creature";
    EXPECT_LT(run.offset, 1e-3f) << "at the target's aim point";
    EXPECT_NE(run.flagsShown & kPlayerControlLockMarker, 0u);
    EXPECT_NE(run.flagsShown & kPlayerControlTargetIcons, 0u);
    EXPECT_GE(run.goneAfter, 1) << "destroyed once the scripts stop asking";
    EXPECT_LE(run.goneAfter, 3);
    EXPECT_EQ(run.flagsGone & kPlayerControlTargetIcons, 0u);
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace current_target_boot
