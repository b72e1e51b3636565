// The player's target gather in the running sample (the shared run "level",
// app/tests/sample_run.h): with the hero 3 m from the level's sentinel and facing it, the
// auto-target job's next block holds the sentinel as a plain creature, with its sight rays from
// the hero's right wrist when its skeleton has one (the sample's has none, and the hero holds no
// throwable with a muzzle: its eye then). Snapshots taken
// then on the main thread see it as a grab-handle creature while it has grab handles, and as a
// plain one again with the state flag and its tuning's creature-handles bit. A creator's enemy
// spawns with health 0: the part stands it up for its turn. Everything changed is put back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/typed_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace target_gather_boot {
namespace {

constexpr int kTurn = 50;
constexpr int kFramesToSee = 10;
constexpr float kStoodUpHealth = 80.0f;
constexpr float kHeroPlace[3] = {-8.0f, 0.0f, 5.0f}; // on the ground, 3 m from the sentinel's place
constexpr uint32_t kHandlesAsCreatureState = 0x2000000u;
constexpr uint32_t kTuningCreatureHandles = 1u << 26;

struct GatherRun {
    bool done;
    bool found;
    int seenAfter;          // frames until the job's block held the sentinel (-1: never)
    uint8_t jobKind;        // its kind there
    float originAboveFeet;  // the block's sight origin over the hero's position
    float eyeAboveFeet;     // the hero's eye over it
    float originOffset;     // from where the muzzle or the wrist stands now
    bool hasWrist;          // the hero's skeleton has a right wrist
    uint8_t handlesKind;    // with grab handles
    uint8_t asCreatureKind; // with the state flag and the tuning's bit too (0: no tuning)
    bool hadTuning;
    bool restored;
};
GatherRun g_run{};
bool g_finished = false;
int g_frame = 0;
goSoldier* g_sentinel = nullptr;
float g_healthFound = 0.0f;
int32_t g_deathFound = 0;
Mat44 g_heroFound = Mat44_Identity();

uint64_t HandleOf(goSoldier* s) {
    TypedHandle h = 0;
    s->GetControllerHandle(&h);
    return h;
}

// Stood at `at`, its -z (its facing) along `facing` on the ground.
Mat44 Facing(Vec4 at, float fx, float fz) {
    const float len = std::hypot(fx, fz);
    const float zx = -fx / len, zz = -fz / len;
    Mat44 m = Mat44_Identity();
    m.r[0] = Vec4_Set(zz, 0.0f, -zx, 0.0f);
    m.r[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    m.r[2] = Vec4_Set(zx, 0.0f, zz, 0.0f);
    m.r[3] = Vec4_SetW(at, Vec4_Splat(1.0f));
    return m;
}

// The sentinel's kind in a main-thread snapshot now; 0 when it is not gathered.
uint8_t KindNow(uint64_t sentinel) {
    static AutoTargetJob block;
    AutoTarget_TakeSnapshot(g_player, &block, 0, 0, Player_AutoTargetRange(g_player));
    for (int32_t i = 0; i < block.choiceCount; ++i)
        if (block.choiceCandidates[i].handle == sentinel) return block.choiceCandidates[i].kind;
    return 0;
}

void End(goSoldier* hero) {
    if (hero != nullptr) {
        if (hero->moveSystem != nullptr) (void)hero->moveSystem->target.Set(0, 0);
        hero->Teleport(g_heroFound, 0);
    }
    g_sentinel->SetHealth(g_healthFound, false);
    g_sentinel->deathState = g_deathFound;
    g_finished = true;
}

// The kinds of the snapshots with grab handles given for the moment, then taken back.
void TryHandles(uint64_t sentinel) {
    tHandleSystem* foundHandles = g_sentinel->handleSystem;
    const uint32_t foundState = g_sentinel->stateWord;
    tHandleSystem handles;
    if (foundHandles == nullptr) g_sentinel->handleSystem = &handles;
    g_run.handlesKind = KindNow(sentinel);
    auto* tuning = const_cast<dc::tSoldier*>(g_sentinel->SoldierRecord());
    g_run.hadTuning = tuning != nullptr;
    const uint32_t foundFlags = tuning != nullptr ? tuning->Flags : 0;
    if (tuning != nullptr) {
        g_sentinel->stateWord |= kHandlesAsCreatureState;
        tuning->Flags |= kTuningCreatureHandles;
        g_run.asCreatureKind = KindNow(sentinel);
        tuning->Flags = foundFlags;
    }
    g_sentinel->stateWord = foundState;
    g_sentinel->handleSystem = foundHandles;
    g_run.restored = (tuning == nullptr || tuning->Flags == foundFlags) &&
                     g_sentinel->stateWord == foundState && g_sentinel->handleSystem == foundHandles;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (g_frame++ == 0) {
        g_sentinel = apptest::LevelSentinel();
        g_run.found = hero != nullptr && g_sentinel != nullptr && hero->moveSystem != nullptr;
        if (!g_run.found) {
            g_finished = true;
            return;
        }
        g_healthFound = g_sentinel->GetHealth();
        g_deathFound = g_sentinel->deathState;
        g_sentinel->deathState = 0;
        g_sentinel->SetHealth(kStoodUpHealth, false);
        g_heroFound = hero->localTransform;
        Player_ReleaseLockOn(g_player, kLockReleaseForget);
        (void)hero->moveSystem->target.Set(0, 0);
        Vec4 at;
        g_sentinel->GetWorldPosition(&at);
        const Vec4 place = Vec4_Set(kHeroPlace[0], kHeroPlace[1], kHeroPlace[2], 1.0f);
        hero->Teleport(Facing(place, Vec4_GetX(at) - kHeroPlace[0], Vec4_GetZ(at) - kHeroPlace[2]), 0);
        return;
    }
    if (hero == nullptr) return End(hero);
    const uint64_t sentinel = HandleOf(g_sentinel);
    const AutoTargetJob& block = PlayerJobs_AutoTargetBlock();
    for (int32_t i = 0; i < block.choiceCount; ++i)
        if (block.choiceCandidates[i].handle == sentinel) {
            g_run.seenAfter = g_frame - 1;
            g_run.jobKind = block.choiceCandidates[i].kind;
        }
    if (g_run.seenAfter < 0 && g_frame <= kFramesToSee) return;
    // Against the snapshot's own origin: the hero may settle between the kick and now.
    const Vec4 feet = Vec4_Set(block.choice.origin[0], block.choice.origin[1], block.choice.origin[2], 1.0f);
    g_run.originAboveFeet = Vec4_GetY(block.sightOrigin) - Vec4_GetY(feet);
    g_run.eyeAboveFeet = 0.7f * hero->GetCapsuleHeight();
    g_run.originOffset = std::hypot(Vec4_GetX(block.sightOrigin) - Vec4_GetX(feet),
                                    Vec4_GetZ(block.sightOrigin) - Vec4_GetZ(feet));
    const anmSkeleton* skeleton = hero->gameObject != nullptr ? hero->gameObject->skeleton : nullptr;
    g_run.hasWrist = skeleton != nullptr &&
                     anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase("JORightWrist1")) >= 0;
    TryHandles(sentinel);
    End(hero);
}

const bool kJoined = apptest::JoinSampleRun({"level", "player target gather", kTurn,
                                             [] {
                                                 g_run = GatherRun{};
                                                 g_run.seenAfter = -1;
                                                 g_finished = false;
                                                 g_frame = 0;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("targetgather.run", g_run);
                                             }});

TEST(TargetGatherBoot, TheSentinelIsGatheredByWhatItIs) {
    WYRM_SAMPLE_RUN(record, "level");
    const GatherRun run = record.Get<GatherRun>("targetgather.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel";
    EXPECT_GE(run.seenAfter, 1) << "the job's block holds the sentinel ahead";
    EXPECT_LE(run.seenAfter, 3);
    EXPECT_EQ(run.jobKind, kTargetKindCreature) << "no grab handles: a plain creature";
    std::printf("target gather: sight origin %.2f over the feet (eye %.2f), %.3f aside; wrist %d\n",
                run.originAboveFeet, run.eyeAboveFeet, run.originOffset, run.hasWrist);
    if (run.hasWrist) {
        EXPECT_TRUE(std::fabs(run.originAboveFeet - run.eyeAboveFeet) > 0.01f || run.originOffset > 0.01f)
            << "the rays leave from the wrist, not the eye";
    } else {
        // The sample's hero: no right wrist, and no throwable whose muzzle would stand first.
        EXPECT_NEAR(run.originAboveFeet, run.eyeAboveFeet, 1e-3f) << "without a wrist: the eye";
        EXPECT_NEAR(run.originOffset, 0.0f, 1e-3f);
    }
    EXPECT_EQ(run.handlesKind, kTargetKindGrabbable) << "grab handles make it kind 2";
    ASSERT_TRUE(run.hadTuning) << "the sentinel's tuning record";
    EXPECT_EQ(run.asCreatureKind, kTargetKindCreature) << "the state flag with the tuning's bit: kind 1";
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace target_gather_boot
