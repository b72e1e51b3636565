// The player's targeting in the running sample (the shared run "level", app/tests/sample_run.h):
// the level's sentinel, hostile to the hero by the game data's teams and within the hero's sight
// radius, gets its sight check when its turn comes; a lock-on press (the button's countdown) engages two
// updates later with the sentinel as the hero's move target (the lock-on's own pick, or a script's
// request when the view does not show it); while it is locked its marker element holds its health
// bar ("ENEMY_HEALTH_BAR") and "target_ON" plays on the bar's icon; when the sentinel's AI takes the
// hero as its target, the level script's "HandleTargetedStateChange" runs once over two updates of the
// facts. A creator's enemy spawns with health 0 (dying, so no lock would take it): the part stands it
// up for its turn. Everything it changed is put back. What the sample's view decides (the pick, the
// sight) is reported beside the checks. The hero's update also makes the nine off-screen indicator
// objects from the level's three templates; with no creature in combat yet none is placed.
#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameobjects/player/targeting/player_indicators.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace targeting_boot {
namespace {

// After the creature parts that move or bind the sentinel.
constexpr int kTurn = 45;
// Past a second: the next sight check applies the one before.
constexpr int kFrames = 45;
constexpr float kStoodUpHealth = 80.0f;

struct TargetingRun {
    bool done;
    bool found;          // the hero and the sentinel
    bool hostile;        // by the data's teams and faction table
    float sightRadius;   // the hero's data
    bool sightChecked;   // a sight job tested the sentinel's points
    bool sightReset;     // and saw it: its time since seen went back to 0
    int engagedAfter;    // updates from the press until lock-on was active (-1: never)
    bool lockedSentinel; // the sentinel was the hero's target while locked
    bool pickedSentinel; // by the lock-on's own pick
    bool targetOnPlayed; // its lock-on state set: "target_ON" played on its health bar entry
    bool healthBarShown; // wanted while locked
    bool barEntry;       // its marker element held the health bar entry while locked
    int hookCalls;       // "HandleTargetedStateChange" over two fact updates, as the targeting called it
    int scriptHookCalls; // as the level script counted it (-1: no level state)
    bool restored;
    // What the report gives.
    int sightPoints, candidates, preferred;
    float cameraDistance, viewDot;
    bool cameraFound, objectVisible, element;
    bool barIcon, barAnimated, barSet; // the bar's icon object, its animation client and set
    bool barClip;                      // its set holds "target_ON"
    bool barOffClip;                   // and "target_OFF"
    int indicators;                    // of the nine slots, live objects made from their slot's template
    int indicatorsActive;              // registered and active
    bool indicatorsDistinct;
    bool staleGone, staleReplaced; // an indicator released elsewhere
    bool heroMoves, sentinelMoves, heroId, sentinelHandle, heroHandle;
};
TargetingRun g_run{};
bool g_finished = false;
int g_frame = 0;
goSoldier* g_sentinel = nullptr;
float g_healthFound = 0.0f;
int32_t g_deathFound = 0;
TargetingHooks g_appHooks{};
BlackboardDictionary::Slot g_slots[16] = {};
BlackboardTable g_facts{BlackboardDictionary(g_slots, 15)};
BlackboardPair g_pair{&g_facts, &g_facts};
uint64_t g_heroId = 0;

uint64_t HandleOf(goSoldier* s) {
    TypedHandle h = 0;
    s->GetControllerHandle(&h);
    return h;
}

int32_t LevelInteger(const char* name) {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return -1;
    lua_getglobal(L, name);
    const int32_t value = lua_isnumber(L, -1) ? int32_t(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return value;
}

// The template record of that name in a running package.
const svrClientParm* TemplateNamed(const char* name) {
    wadServer* wads = wadServer_Get();
    for (int32_t i = 0; wads != nullptr && i < wads->activeContexts.count; ++i)
        if (const void* found = wadContext::LookupByHash(
                static_cast<wadContext*>(wads->activeContexts.entries[i]), StringHash64NoCase(name)))
            return static_cast<const svrClientParm*>(found);
    return nullptr;
}

void CountIndicators() {
    static const char* const kTemplates[3] = {"goindicator", "goindicatorDanger", "goindicatorRanged"};
    goGameObject* seen[3 * kIndicatorSlots] = {};
    int n = 0;
    g_run.indicatorsDistinct = true;
    for (int32_t pool = 0; pool < 3; ++pool) {
        const svrClientParm* templateRecord = TemplateNamed(kTemplates[pool]);
        for (int32_t slot = 0; slot < kIndicatorSlots; ++slot) {
            goGameObject* o = OffscreenIndicator_Object(pool, slot);
            if (o == nullptr || templateRecord == nullptr || o->parameters != templateRecord) continue;
            ++g_run.indicators;
            g_run.indicatorsActive += GameObjectId_Of(o) != 0 && o->IsActive() ? 1 : 0;
            for (int i = 0; i < n; ++i) g_run.indicatorsDistinct = g_run.indicatorsDistinct && seen[i] != o;
            seen[n++] = o;
        }
    }
}

// One released elsewhere reads as gone at once; a later update of the hero takes a new one.
void ReleaseOneIndicator() {
    goGameObject* released = OffscreenIndicator_Object(1, 0);
    if (released == nullptr) return;
    goGameObject_Release(released);
    g_run.staleGone = OffscreenIndicator_Object(1, 0) == nullptr;
}

UIMarkerElement* ElementOf(goSoldier* s) {
    return s->gameObject != nullptr ? Marker_FindForGameObject(s->gameObject) : nullptr;
}

void Report(goSoldier* hero) {
    Mat44 camera = Mat44_Identity();
    const TargetingHooks& hooks = TargetingHooks_Installed();
    g_run.cameraFound = hooks.cameraMatrix != nullptr && hooks.cameraMatrix(&camera);
    Vec4 at;
    g_sentinel->GetWorldPosition(&at);
    const Vec4 k = Vec4_Sub(at, camera.r[3]);
    const Vec4 f = Vec4_Neg(camera.r[2]);
    const float kl = std::hypot(Vec4_GetX(k), Vec4_GetZ(k));
    const float fl = std::hypot(Vec4_GetX(f), Vec4_GetZ(f));
    g_run.cameraDistance = kl;
    g_run.viewDot = kl > 0.0f && fl > 0.0f
                        ? (Vec4_GetX(k) * Vec4_GetX(f) + Vec4_GetZ(k) * Vec4_GetZ(f)) / (kl * fl)
                        : -2.0f;
    g_run.objectVisible = hooks.objectVisible != nullptr && hooks.objectVisible(g_sentinel->gameObject);
    g_run.element = ElementOf(g_sentinel) != nullptr;
    LockOnCandidate list[kLockOnCandidates];
    g_run.candidates = LockOn_GatherCandidates(g_player, nullptr, camera, list);
    for (int32_t i = 0; i < g_run.candidates; ++i) g_run.preferred += list[i].preferred;
    (void)hero;
}

void Begin(goSoldier* hero) {
    // A creator's enemy spawns with health 0 and is dying by now: it stands up for the turn.
    g_healthFound = g_sentinel->GetHealth();
    g_deathFound = g_sentinel->deathState;
    g_sentinel->deathState = 0;
    g_sentinel->SetHealth(kStoodUpHealth, false);
    g_run.hostile = Creature_IsHostileTo(hero, g_sentinel) && Creature_IsHostileTo(g_sentinel, hero);
    const dc::tTargetingParameters* tuning = hero->GetTuningRecord(1);
    g_run.sightRadius = tuning != nullptr ? tuning->MaxDistance : 0.0f;
    // Its turn to be checked: more than a second since its last check.
    g_sentinel->targeting.timeSinceSeen = 30.0f;
    g_sentinel->targeting.timeSinceSightCheck = 10.0f;
    // The hero's facts: the part's own table while the hero has none.
    const uint64_t id = hero->gameObject != nullptr ? GameObjectId_Of(hero->gameObject) : 0;
    if (id != 0 && BlackboardMap_Get().Find(id) == nullptr) {
        g_heroId = id;
        BlackboardMap_Get().Set(id, &g_pair);
    }
    g_appHooks = TargetingHooks_Installed();
    TargetingHooks counting = g_appHooks;
    counting.levelHook = [](const char* name) {
        g_run.hookCalls += std::strcmp(name, "HandleTargetedStateChange") == 0 ? 1 : 0;
        if (g_appHooks.levelHook != nullptr) g_appHooks.levelHook(name);
    };
    TargetingHooks_Install(&counting);
    Report(hero);
    g_run.heroMoves = hero->moveSystem != nullptr;
    g_run.sentinelMoves = g_sentinel->moveSystem != nullptr;
    g_run.heroId = id != 0;
    g_run.sentinelHandle = HandleOf(g_sentinel) != 0;
    g_run.heroHandle = HandleOf(hero) != 0;
    g_player->lockButtonCountdown = 2; // as a press of the lock-on button
}

void End(goSoldier* hero) {
    // The sentinel's AI takes the hero as its target: the facts change once over two updates.
    goAI* ai = g_sentinel->brain != nullptr ? g_sentinel->brain->AsAI() : nullptr;
    if (ms::MoveSystem* moves = g_sentinel->moveSystem; moves != nullptr && ai != nullptr) {
        const uint64_t before = moves->target.handle;
        const int32_t heard = LevelInteger("targetedStateChanges");
        ai->SetTarget(HandleOf(hero));
        Player_UpdateTargetedState(g_player);
        Player_UpdateTargetedState(g_player);
        g_run.scriptHookCalls = heard < 0 ? -1 : LevelInteger("targetedStateChanges") - heard;
        ai->SetTarget(before);
    }
    TargetingHooks_Install(&g_appHooks);
    Player_UpdateTargetedState(g_player);
    if (g_heroId != 0) BlackboardMap_Get().Remove(g_heroId);
    Player_ReleaseLockOn(g_player, kLockReleaseForget);
    Player_SetLockTarget(g_player, nullptr);
    Player_UpdateTargetMarks(g_player);
    g_sentinel->SetHealth(g_healthFound, false);
    g_sentinel->deathState = g_deathFound;
    goSoldier_UpdateWorldMarkerNow(g_sentinel); // its bar goes with its target state
    UIMarkerElement* element = ElementOf(g_sentinel);
    g_run.restored =
        g_player->lockActive == 0 && Player_TargetCreature(g_player) == nullptr &&
        g_sentinel->targeting.lockOnState == 0 &&
        (element == nullptr || UIMarkerElement_FindEntry(element, MarkerKey_HealthBar()) == nullptr);
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (g_frame == 0) {
        g_sentinel = apptest::LevelSentinel();
        g_run.found = hero != nullptr && g_sentinel != nullptr && g_sentinel->brain != nullptr;
        if (!g_run.found) {
            g_finished = true;
            return;
        }
        Begin(hero);
    }
    ++g_frame;
    if (PlayerJobs_SightBlock().testedHandle == HandleOf(g_sentinel)) {
        g_run.sightPoints = PlayerJobs_SightBlock().pointCount;
        g_run.sightChecked = g_run.sightChecked || g_run.sightPoints > 0;
    }
    g_run.sightReset = g_run.sightReset || g_sentinel->targeting.timeSinceSeen == 0.0f;
    if (g_player->lockActive != 0 && g_run.engagedAfter < 0) {
        g_run.engagedAfter = g_frame - 1;
        g_run.pickedSentinel = Player_TargetCreature(g_player) == g_sentinel;
        // The view showed no candidate: a script's lock request sets the sentinel.
        if (Player_TargetCreature(g_player) == nullptr) Player_SetLockOnTargetObject(g_player, g_sentinel);
    }
    if (g_player->lockActive != 0 && Player_TargetCreature(g_player) == g_sentinel) {
        g_run.lockedSentinel = true;
        g_run.targetOnPlayed = g_run.targetOnPlayed || g_sentinel->targeting.lockOnState != 0;
        g_run.healthBarShown = g_run.healthBarShown || goSoldier_ShouldShowHealthBar(g_sentinel);
        UIMarkerElement* element = ElementOf(g_sentinel);
        if (UIMarkerEntry* bar =
                element != nullptr ? UIMarkerElement_FindEntry(element, MarkerKey_HealthBar()) : nullptr) {
            g_run.barEntry = true;
            const anmClient* client = anmClient_OfObject(bar->iconObject);
            g_run.barIcon = g_run.barIcon || bar->iconObject != nullptr;
            g_run.barAnimated = g_run.barAnimated || client != nullptr;
            g_run.barSet = g_run.barSet || (client != nullptr && client->set != nullptr);
            if (client != nullptr && client->set != nullptr) {
                anmAnimLocation where{};
                g_run.barClip =
                    g_run.barClip || client->set->FindAnimLocation(&where, StringHash64NoCase("target_ON"));
                g_run.barOffClip = g_run.barOffClip ||
                                   client->set->FindAnimLocation(&where, StringHash64NoCase("target_OFF"));
            }
        }
    }
    if (g_frame == kFrames - 5) ReleaseOneIndicator();
    if (g_frame < kFrames) return;
    CountIndicators();
    g_run.staleReplaced = g_run.staleGone && OffscreenIndicator_Object(1, 0) != nullptr;
    End(hero);
    g_finished = true;
}

const bool kJoined = apptest::JoinSampleRun({"level", "player targeting", kTurn,
                                             [] {
                                                 g_run = TargetingRun{};
                                                 g_run.engagedAfter = -1;
                                                 g_finished = false;
                                                 g_frame = 0;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("targeting.run", g_run);
                                             }});

TEST(TargetingBoot, ALockOnPressEngagesTheSentinelAndItsAimAtTheHeroReachesTheLevelScript) {
    WYRM_SAMPLE_RUN(record, "level");
    const TargetingRun run = record.Get<TargetingRun>("targeting.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel";
    ASSERT_TRUE(run.hostile) << "the hero's and the sentinel's teams are hostile in the game data";
    ASSERT_TRUE(run.heroMoves && run.sentinelMoves) << "both have a move system from their package's pool";
    EXPECT_GE(run.sightRadius, 10.0f) << "the hero's data gives a sight radius";
    EXPECT_TRUE(run.sightChecked) << "a sight job tested the sentinel's points (" << run.sightPoints << ")";
    EXPECT_TRUE(run.objectVisible) << "the main view keeps the sentinel ahead of the camera (view cosine "
                                   << run.viewDot << ")";
    EXPECT_EQ(run.engagedAfter, 2) << "the press takes effect two updates later";
    EXPECT_TRUE(run.lockedSentinel) << "the sentinel is the hero's move target while locked";
    EXPECT_TRUE(run.healthBarShown) << "the locked target's health bar is wanted";
    EXPECT_TRUE(run.barEntry) << "and its marker element holds the bar (\"ENEMY_HEALTH_BAR\"; element found "
                              << run.element << ")";
    EXPECT_TRUE(run.targetOnPlayed) << "\"target_ON\" played on the bar's icon (icon " << run.barIcon
                                    << ", animated " << run.barAnimated << ", set " << run.barSet << ", clip "
                                    << run.barClip << ")";
    EXPECT_TRUE(run.barOffClip) << "the bar's set also holds \"target_OFF\", which a lock switch plays";
    EXPECT_EQ(run.indicators, 9) << "three objects from each indicator template";
    EXPECT_EQ(run.indicatorsActive, 9) << "registered and active";
    EXPECT_TRUE(run.indicatorsDistinct);
    EXPECT_TRUE(run.staleGone) << "a released indicator no longer counts as its slot's object";
    EXPECT_TRUE(run.staleReplaced) << "a later update takes a new one from the pool";
    EXPECT_EQ(run.hookCalls, 1) << "\"HandleTargetedStateChange\" on a change only";
    EXPECT_EQ(run.scriptHookCalls, 1) << "the level script's hook ran once";
    EXPECT_TRUE(run.restored);
    std::printf("targeting: picked by lock-on %d (%d candidates, %d preferred; the camera %s, %.1f m away, "
                "view cosine %.2f, drawn %d); seen %d; ids %d %d %d\n",
                run.pickedSentinel, run.candidates, run.preferred, run.cameraFound ? "found" : "missing",
                run.cameraDistance, run.viewDot, run.objectVisible, run.sightReset, run.heroId,
                run.sentinelHandle, run.heroHandle);
}

} // namespace
} // namespace targeting_boot
