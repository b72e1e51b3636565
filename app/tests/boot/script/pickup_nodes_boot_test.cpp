// The pickup and counter nodes in the running game (the shared run "level",
// app/tests/sample_run.h): "SCR_Pickup", "SCR_ChooseAllegiance" and "SCR_RefreshCooldown" come
// from the registration pass and "SCR_CounterAdjust" from its late registration once the counters
// exist, each with its callbacks and a helper pool that holds its node; a counter node's change
// reaches "GBL_Global"'s "Renown" (and its reset the counter's Initial 10, after which the value
// it had comes back); the orb emitter asks the attract features for its receiver.
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameplay/pickups/features/orb_features.h"
#include "gameplay/pickups/player_counters.h"
#include "script/effects/orb.h"
#include "script/nodes/pickup_nodes.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pickup_nodes_boot {
namespace {

constexpr int kTurn = 102;
constexpr int kTypes = 4;
const char* const kNames[kTypes] = {"SCR_Pickup", "SCR_ChooseAllegiance", "SCR_RefreshCooldown",
                                    "SCR_CounterAdjust"};

struct PickupNodesRun {
    bool done;
    bool registered[kTypes]; // with create, update and destroy callbacks and a helper pool
    bool counterFound;
    int32_t before, after, reset;
    bool orbReceiverAsked; // the emitter's receiver hook is the attractors' walk
};
PickupNodesRun g_run{};

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    for (int i = 0; i < kTypes; ++i) {
        const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase(kNames[i]));
        g_run.registered[i] = type != nullptr && type->onCreate != nullptr && type->onUpdate != nullptr &&
                              type->onDestroy != nullptr && type->instancePool != nullptr;
    }
    // A counter without trophies: its change posts only the counter events.
    const uint64_t renown = StringHash64NoCase("Renown");
    g_run.counterFound = PlayerCounters_Find(renown, &g_run.before);
    if (g_run.counterFound) {
        SCR_CounterAdjust::Apply(renown, 5, kCounterAdjustRelative);
        g_run.after = PlayerCounters_Get(renown);
        SCR_CounterAdjust::Apply(renown, 0, kCounterAdjustInitial);
        g_run.reset = PlayerCounters_Get(renown);
        PlayerCounters_Set(renown, g_run.before);
    }
    g_run.orbReceiverAsked = Orbs().attractReceiver == &pickup::AttractOrbs_FindReceiver;
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "pickup nodes", kTurn, [] { g_run = PickupNodesRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("pickupNodes.run", g_run); }});

TEST(PickupNodesBoot, TheNodesAreRegisteredWithTheirCallbacksAndTheCounterNodeMovesACounter) {
    WYRM_SAMPLE_RUN(record, "level");
    const PickupNodesRun run = record.Get<PickupNodesRun>("pickupNodes.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    for (int i = 0; i < kTypes; ++i) EXPECT_TRUE(run.registered[i]) << kNames[i];
    ASSERT_TRUE(run.counterFound) << "\"GBL_Global\" lists \"Renown\"";
    EXPECT_EQ(run.after, run.before + 5);
    EXPECT_EQ(run.reset, 10) << "back to its Initial";
    EXPECT_TRUE(run.orbReceiverAsked);
}

} // namespace
} // namespace pickup_nodes_boot
