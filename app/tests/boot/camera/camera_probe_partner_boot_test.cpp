// The camera collision probe's creature answer in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero is the probe's class 2 and the level's sentinel, a plain
// creature, is unseen; once the sentinel's synchronised move lists the hero (as its leader, or
// through its back link as the hero's participant) it is class 2 too, and it is unseen again once
// its record goes. The records are bound to the sentinel for one frame and unbound in it.
#include "app/flow/game_flow_neighbours.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "gameplay/movement/sync_move.h"

#include <gtest/gtest.h>

namespace camera_probe_partner_boot {
namespace {

constexpr int kTurn = 42;
constexpr int kAnswers = 6;

struct PartnerRun {
    bool done;
    bool found;     // the hero and the sentinel
    bool photoMode; // photo mode shows every creature
    bool ownRecord; // the sentinel had no record of its own
    bool bound;     // each record took a place in the bound table
    int32_t answers[kAnswers];
};
PartnerRun g_run{};
bool g_finished = false;

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    g_finished = true;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    const auto classify = camera::Probe_CreatureAnswers().classify;
    g_run.found =
        hero != nullptr && hero->gameObject != nullptr && sentinel != nullptr && classify != nullptr;
    if (!g_run.found) return;
    g_run.photoMode = FlowNeighbour_PhotoModeActive();
    g_run.ownRecord = ms::SyncMove_RecordFor(sentinel) == nullptr;
    if (!g_run.ownRecord) return;
    const uint64_t heroId = GameObjectId_Of(hero->gameObject);
    const uint64_t sentinelId = GameObjectId_Of(sentinel->gameObject);
    goGameObject* object = sentinel->gameObject;

    // The sentinel leads the hero.
    ms::SyncMove leads(sentinelId);
    leads.flags = ms::kSyncStarted;
    leads.entries[0].handle = heroId;
    leads.count = 1;
    // The sentinel follows the hero: its one back link.
    ms::SyncMove follows(sentinelId);
    follows.entries[0].handle = heroId;
    follows.count = 1;
    // The sentinel leads someone else.
    ms::SyncMove other(sentinelId);
    other.flags = ms::kSyncStarted;
    other.entries[0].handle = sentinelId ^ 0x10000u;
    other.count = 1;

    g_run.answers[0] = classify(hero->gameObject);
    g_run.answers[1] = classify(object);
    g_run.bound = ms::SyncMove_Bind(sentinel, &leads);
    g_run.answers[2] = classify(object);
    g_run.bound = ms::SyncMove_Bind(sentinel, &follows) && g_run.bound;
    g_run.answers[3] = classify(object);
    g_run.bound = ms::SyncMove_Bind(sentinel, &other) && g_run.bound;
    g_run.answers[4] = classify(object);
    (void)ms::SyncMove_Bind(sentinel, nullptr);
    g_run.answers[5] = classify(object);
}

const bool kJoined = apptest::JoinSampleRun({"level", "camera probe partners", kTurn,
                                             [] {
                                                 g_run = PartnerRun{};
                                                 g_finished = false;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("probepartner.run", g_run);
                                             }});

TEST(CameraProbePartnerBoot, TheHerosSynchronisedPartnersAreClassTwoAndOtherCreaturesUnseen) {
    WYRM_SAMPLE_RUN(record, "level");
    const PartnerRun run = record.Get<PartnerRun>("probepartner.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero, the level's sentinel and the probe's creature answer";
    ASSERT_FALSE(run.photoMode);
    ASSERT_TRUE(run.ownRecord) << "the sentinel is in no synchronised move of its own";
    EXPECT_TRUE(run.bound);
    EXPECT_EQ(run.answers[0], 2) << "the hero";
    EXPECT_EQ(run.answers[1], -1) << "the sentinel outside any synchronised move";
    EXPECT_EQ(run.answers[2], 2) << "the sentinel leading the hero";
    EXPECT_EQ(run.answers[3], 2) << "the sentinel as the hero's participant";
    EXPECT_EQ(run.answers[4], -1) << "the sentinel leading another creature";
    EXPECT_EQ(run.answers[5], -1) << "the sentinel once its record goes";
}

} // namespace
} // namespace camera_probe_partner_boot
