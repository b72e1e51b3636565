// The player-counter requests over a one-counter global record: setting needs the player,
// incrementing and adding do not, a negative delta is clamped by the counter, and an unknown
// hash does nothing.
#include "lua/api/combat/lua_counter_requests.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

namespace {

// Executes the counter requests one after another on a single counter with a maximum of 10,
// following its value from 0 to 6, 7 and back to 0. The current player is supplied through a hook
// that reads this global, so assigning it switches the player on or off between steps.
goPlayer* g_player = nullptr;

TEST(CounterRequests, SetNeedsThePlayerAndAddsAreClampedByTheCounter) {
    pickuptest::PickupFixture f;
    auto* def = f.New<dc::tGlobal_tCounter>();
    def->Name = StringHash64NoCase("Kills");
    def->Max = 10;
    f.global->PlayerCounter.Set(def, 1);
    f.Finish();
    ASSERT_TRUE(PickupDb_Init(f.Source()));
    PlayerCounters_Init();
    PlayerCounters_SetEventSink([](int32_t, uint64_t, uint64_t, uint64_t) {});
    goCreatureSeamHooks seams{};
    // A lambda without captures, so it converts to a plain function pointer; it reads g_player at
    // the time of the call.
    seams.currentPlayer = [] { return g_player; };
    goCreatureSeams_Install(&seams);

    const uint64_t kills = StringHash64NoCase("Kills");
    RequestContext context;
    SetPlayerCounterRequest set;
    set.counter = kills;
    set.value = 6;
    set.Execute(&context);
    EXPECT_EQ(PlayerCounters_Get(kills), 0) << "no player";
    goPlayer player;
    g_player = &player;
    set.Execute(&context);
    EXPECT_EQ(PlayerCounters_Get(kills), 6);
    // Cleared again before the next requests, which shows that they work without a player.
    g_player = nullptr;

    IncrementPlayerCounterRequest increment;
    increment.counter = kills;
    increment.Execute(&context);
    EXPECT_EQ(PlayerCounters_Get(kills), 7);
    PlayerCounterAddRequest add;
    add.counter = kills;
    add.delta = -20;
    add.Execute(&context);
    // 7 - 20 would be -13.
    EXPECT_EQ(PlayerCounters_Get(kills), 0) << "clamped at the minimum";
    add.counter = StringHash64NoCase("Nobody");
    add.delta = 3;
    add.Execute(&context);
    EXPECT_EQ(PlayerCounters_Get(kills), 0);

    // Hooks, sink and database are process-wide, so they are taken down here, and the counters are
    // then initialised again without the database.
    goCreatureSeams_Install(nullptr);
    PlayerCounters_SetEventSink(nullptr);
    PickupDb_Release();
    PlayerCounters_Init();
}

} // namespace
