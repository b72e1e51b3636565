// The AI's world predicates in the running game (the shared run "level", app/tests/sample_run.h),
// asked through the hooks the game installed and without moving anything: the sentinel's path to
// the hero across the field, each of them on the mesh, the hero on screen in the main view (its
// on-screen timer growing frame by frame while the camera follows it), and the level package's
// spawn pools by client hash; and what the sentinel's own records answer (movement state, data
// group, move state, marker) against the same records read directly.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "nav/wyp_nav_query.h"
#include "script/entity/entity_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace world_predicates_boot {
namespace {

constexpr int kTurn = 126;
constexpr uint32_t kFramesOfTheTurn = 40;
constexpr int32_t kTimerFrames = 20;

struct WorldPredRun {
    bool found;
    bool heroOnMesh, sentinelOnMesh, pathDirect;
    float hero[3], heroColumn[2], heroNearest[3]; // the column's point found (1) and its height
    bool heroOnScreen;                            // 49, the sentinel asking
    int32_t timerHeld;                            // frames the hero's on-screen test (threshold 0.1 s) held
    float timer;                                  // the hero's on-screen timer after the frames
    float stepSum;                                // the global frame steps over the same frames
    bool offLimits;                               // the same point with limits of 0: never held, timer 0
    int32_t poolFree;                             // the level's stand pool's free count (-1: no pool)
    bool poolAtFree, poolPastFree, poolUnknown;
    // The records: the sentinel's collision mode and what 5 and 29 said of it, the hero's and 8.
    int32_t sentinelMode, heroMode;
    bool mode3, mode3To6, heroMode3To6;
    uint64_t sentinelGroup;      // the sentinel's data group id
    bool groupHolds, groupOther; // 16 with the sentinel's id, and with another
    bool moveW;                  // 79 equal to the move state's direction w read directly
    int64_t markerId;            // the sentinel's marker id (-1: none)
    bool markerHolds, markerDirect;
    bool done;
};
WorldPredRun g_run{};
int32_t g_frame = 0;

bool HoldsEqual(uint8_t predicate, float operand, const uint8_t* params, size_t size, goSoldier* self,
                TypedHandle target) {
    alignas(8) uint8_t bytes[64] = {};
    bytes[0] = predicate;
    bytes[1] = kAIOpEq;
    std::memcpy(bytes + 4, &operand, 4);
    std::memcpy(bytes + 8, params, size);
    return bhvrExpr_EvalCondition(reinterpret_cast<const AICondition*>(bytes), self, &target);
}
bool Holds(uint8_t predicate, const uint8_t* params, size_t size, goSoldier* self, TypedHandle target) {
    return HoldsEqual(predicate, 1.0f, params, size, self, target);
}

void ObserveRecords(goSoldier* sentinel, goSoldier* hero, TypedHandle heroHandle) {
    const uint8_t none[1] = {};
    g_run.sentinelMode = sentinel->collisionMode;
    g_run.heroMode = hero->collisionMode;
    g_run.mode3 = Holds(5, none, 0, sentinel, 0);
    g_run.mode3To6 = Holds(29, none, 0, sentinel, 0);
    g_run.heroMode3To6 = Holds(8, none, 0, sentinel, heroHandle);
    // The hero asks of the sentinel: the hero's own data names no combat record.
    TypedHandle sentinelHandle = 0;
    sentinel->GetControllerHandle(&sentinelHandle);
    g_run.sentinelGroup = sentinel->GetCreatureDataTag();
    uint8_t group[16] = {};
    std::memcpy(group + 8, &g_run.sentinelGroup, 8);
    g_run.groupHolds = Holds(16, group, sizeof group, hero, sentinelHandle);
    const uint64_t other = g_run.sentinelGroup + 1;
    std::memcpy(group + 8, &other, 8);
    g_run.groupOther = Holds(16, group, sizeof group, hero, sentinelHandle);
    const goMoveInput* state = sentinel->GetMoveState();
    g_run.moveW = state != nullptr && HoldsEqual(79, Vec4_GetW(state->direction), none, 0, sentinel, 0);
    g_run.markerId = sentinel->gameObject != nullptr ? Marker_GetIdOfGameObject(sentinel->gameObject) : -1;
    const uint64_t id = uint64_t(g_run.markerId);
    g_run.markerHolds = Holds(18, reinterpret_cast<const uint8_t*>(&id), sizeof id, sentinel, 0);
    g_run.markerDirect =
        sentinel->gameObject != nullptr && Marker_FindByGameObjectAndId(sentinel->gameObject, id) != nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    if (hero == nullptr || sentinel == nullptr) return;
    g_run.found = true;
    TypedHandle heroHandle = 0;
    hero->GetControllerHandle(&heroHandle);
    const uint8_t none[1] = {};
    if (g_frame == 0) {
        g_run.heroOnMesh = Holds(72, none, 0, sentinel, heroHandle);
        TypedHandle sentinelHandle = 0;
        sentinel->GetControllerHandle(&sentinelHandle);
        g_run.sentinelOnMesh = Holds(72, none, 0, hero, sentinelHandle);
        Vec4 h = Vec4_Zero();
        hero->GetWorldPosition(&h);
        g_run.hero[0] = Vec4_GetX(h), g_run.hero[1] = Vec4_GetY(h), g_run.hero[2] = Vec4_GetZ(h);
        wypNavQueryFilter all;
        all.InitAcceptAll();
        wypNavQuery query;
        const NavMeshLocation column = query.FindNearestPoint(h, Vec4_Set(0.2f, 10.0f, 0.2f, 0.0f), all);
        g_run.heroColumn[0] = column.polygon != 0 ? 1.0f : 0.0f, g_run.heroColumn[1] = column.y;
        const NavMeshLocation wide = query.FindNearestPoint(h, Vec4_Set(10.0f, 10.0f, 10.0f, 0.0f), all);
        g_run.heroNearest[0] = wide.x, g_run.heroNearest[1] = wide.y, g_run.heroNearest[2] = wide.z;
        g_run.pathDirect = AIPred_PathIsDirect(sentinel, hero);
        g_run.heroOnScreen = Holds(49, none, 0, sentinel, heroHandle);
        // The pools are looked up in the package of the asking creature's object.
        const uint64_t stand = StringHash64NoCase("TPL_Stand");
        const goSpawnPool* pool =
            goSpawnPool_FindByHash(stand, goGameObject_GetPackageContext(sentinel->gameObject));
        g_run.poolFree = pool != nullptr ? int32_t(pool->free) : -1;
        uint8_t params[16] = {};
        std::memcpy(params + 8, &stand, 8);
        const int32_t atFree = std::max(g_run.poolFree, 0), pastFree = atFree + 1;
        std::memcpy(params, &atFree, 4);
        g_run.poolAtFree = Holds(60, params, sizeof params, sentinel, 0);
        std::memcpy(params, &pastFree, 4);
        g_run.poolPastFree = Holds(60, params, sizeof params, sentinel, 0);
        const uint64_t unknown = StringHash64NoCase("TPL_NoSuchTemplate");
        std::memcpy(params + 8, &unknown, 8);
        std::memcpy(params, &atFree, 4);
        g_run.poolUnknown = Holds(60, params, sizeof params, sentinel, 0);
        ObserveRecords(sentinel, hero, heroHandle);
    }
    // The hero's on-screen timer: limits 1 (the whole screen), threshold 0.1 s; no joint (hash
    // 0), so the hero's position.
    uint8_t timer[24] = {};
    const float threshold = 0.1f, limit = 1.0f;
    std::memcpy(timer + 8, &threshold, 4);
    std::memcpy(timer + 12, &limit, 4);
    std::memcpy(timer + 16, &limit, 4);
    if (Holds(31, timer, sizeof timer, hero, 0)) ++g_run.timerHeld;
    const AIPredHooks& hooks = AIPredHooks_Installed();
    g_run.stepSum += hooks.frameStep != nullptr ? hooks.frameStep() : 0.0f;
    float* kept = hooks.onScreenTimer != nullptr ? hooks.onScreenTimer(hero) : nullptr;
    g_run.timer = kept != nullptr ? *kept : -1.0f;
    if (++g_frame < kTimerFrames) return;
    // Limits of 0: the hero is never inside them, and the timer it shares goes back to 0.
    uint8_t closed[24] = {};
    std::memcpy(closed + 8, &threshold, 4);
    g_run.offLimits = !Holds(31, closed, sizeof closed, hero, 0) && kept != nullptr && *kept == 0.0f;
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "ai world predicates", kTurn,
     [] {
         g_run = WorldPredRun{};
         g_frame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("ai world predicates.run", g_run); }});

TEST(AIWorldPredicatesBoot, TheSentinelSeesTheHeroOnTheMeshOnScreenAndTheLevelsPools) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const WorldPredRun run = record.Get<WorldPredRun>("ai world predicates.run");
    ASSERT_TRUE(run.found) << "no hero or no sentinel at the turn";
    ASSERT_TRUE(run.done) << "the turn ended before its frames";
    // The mesh keeps off walls and edges by the walkers' radius, so a thin column at the hero
    // need not meet it; the sentinel was put on the mesh when it spawned.
    EXPECT_TRUE(run.sentinelOnMesh) << "the sentinel stands on the mesh";
    const bool columnHolds = run.heroColumn[0] != 0.0f && std::fabs(run.heroColumn[1] - run.hero[1]) < 0.5f;
    EXPECT_EQ(run.heroOnMesh, columnHolds)
        << "hero at " << run.hero[0] << ", " << run.hero[1] << ", " << run.hero[2] << "; column "
        << run.heroColumn[0] << " at height " << run.heroColumn[1] << "; nearest " << run.heroNearest[0]
        << ", " << run.heroNearest[1] << ", " << run.heroNearest[2];
    EXPECT_TRUE(run.pathDirect) << "across the open field";
    EXPECT_TRUE(run.heroOnScreen) << "the camera follows the hero";
    EXPECT_GT(run.timerHeld, kTimerFrames / 2) << "the hero stays on screen";
    EXPECT_NEAR(run.timer, run.stepSum, 1e-3f) << "grown by every frame's step";
    EXPECT_TRUE(run.offLimits);
    EXPECT_EQ(run.poolAtFree, run.poolFree >= 0);
    EXPECT_FALSE(run.poolPastFree);
    EXPECT_FALSE(run.poolUnknown) << "no pool: false even for a minimum of 0";
}

TEST(AIWorldPredicatesBoot, TheSentinelsRecordsAnswerAsReadDirectly) {
    WYRM_SAMPLE_RUN(record, "level");
    const WorldPredRun run = record.Get<WorldPredRun>("ai world predicates.run");
    ASSERT_TRUE(run.found && run.done);
    EXPECT_GE(run.sentinelMode, 1) << "a placed creature has a movement state";
    EXPECT_LE(run.sentinelMode, 9);
    EXPECT_EQ(run.mode3, run.sentinelMode == 3) << "mode " << run.sentinelMode;
    EXPECT_EQ(run.mode3To6, run.sentinelMode >= 3 && run.sentinelMode <= 6) << "mode " << run.sentinelMode;
    EXPECT_EQ(run.heroMode3To6, run.heroMode >= 3 && run.heroMode <= 6) << "hero mode " << run.heroMode;
    EXPECT_NE(run.sentinelGroup, 0u) << "the sentinel's data names its combat record's id";
    EXPECT_TRUE(run.groupHolds);
    EXPECT_FALSE(run.groupOther);
    EXPECT_TRUE(run.moveW) << "79 reads the move state's direction";
    EXPECT_GE(run.markerId, 0) << "the level's marker placed the sentinel";
    EXPECT_EQ(run.markerHolds, run.markerDirect);
    EXPECT_TRUE(run.markerHolds);
}

} // namespace
} // namespace world_predicates_boot
