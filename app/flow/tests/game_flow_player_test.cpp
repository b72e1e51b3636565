// The game flow's player calls reach the live player: the hold reasons are its idle reasons, the
// spawn point is its warp, the recreate step its "Player" entity despawned and made again, the
// session reset its override and reasons cleared; without a player every call does nothing.
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace playertest;

// The hooks installed in SetUp are lambdas without captures, so what they share with a test body
// lives in this one static instance. It outlives each test, which is why SetUp assigns a fresh
// value to it.
struct SpawnSeen {
    uint32_t markerFlags = 0;
    // Stays null until a test sets it, and createPlayerEntity then returns null as the made
    // entity.
    goGameObject* made = nullptr;
    static SpawnSeen& Get() {
        static SpawnSeen s;
        return s;
    }
};

class GameFlowPlayerTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        GameFlowNeighbours_Install(nullptr);
        SpawnSeen::Get() = SpawnSeen{};
        PlayerSpawnHooks h{};
        // Notes the id it is asked for and reports 0 entities, so a test can check which spawn
        // point was looked up without placing one in the world.
        h.entitiesWithId = [](uint32_t id, void**, int32_t) {
            Seen::Note("spawn point " + std::to_string(id));
            return 0;
        };
        // Hands out the address of SpawnSeen's flag word as the marker; the markerFlags hook casts
        // the same pointer back, so flag changes made through the marker show up in SpawnSeen.
        h.createPlayerEntity = [](const dc::tCreature*, void** marker) {
            Seen::Note("entity made");
            *marker = &SpawnSeen::Get().markerFlags;
            return SpawnSeen::Get().made;
        };
        h.despawnPlayerEntity = [](goGameObject*) { Seen::Note("entity despawned"); };
        h.markerFlags = [](void* marker) { return static_cast<uint32_t*>(marker); };
        PlayerSpawnHooks_Install(&h);
    }
    void TearDown() override {
        // Teardown runs in reverse: the player object goes while the hooks are still installed,
        // then the hooks, then the world beneath them.
        PlayerObject_Destroy();
        PlayerSpawnHooks_Install(nullptr);
        PlayerWorld::TearDown();
    }
};

// The argument's sign selects the action: a positive n sets bit n of the idle mask, a negative one
// clears bit n. Reasons 4 and 1 give 0x12, and -4 leaves 0x2, so the player stays idle until the
// last bit is gone.
TEST_F(GameFlowPlayerTest, HoldReasonsAreThePlayersIdleReasonsAndTheSessionResetClearsThem) {
    FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, 4);
    FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, 1);
    EXPECT_EQ(player->GetIdleMask(), (1u << 4) | (1u << 1));
    EXPECT_TRUE(player->IsIdle());
    FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, -4);
    EXPECT_EQ(player->GetIdleMask(), 1u << 1);
    EXPECT_TRUE(player->IsIdle()) << "reason 1 still held";

    control->controlOverride = 5;
    // Takes reason 4 again so that the reset has two held reasons, mask 0x12, and an override to
    // clear.
    FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, 4);
    GameFlow_ResetSession();
    EXPECT_EQ(player->GetIdleMask(), 0u);
    EXPECT_FALSE(player->IsIdle());
    EXPECT_EQ(control->controlOverride, 0u);
}

TEST_F(GameFlowPlayerTest, SpawnPointRespawnHealthAndMatrixActOnThePlayersCreature) {
    FlowNeighbour_Note(eFlowCall::kPlayerMoveToSpawn, 0);
    FlowNeighbour_Note(eFlowCall::kPlayerMoveToSpawn, 3);
    EXPECT_EQ(Seen::Get().Count("spawn point 0"), 1);
    EXPECT_EQ(Seen::Get().Count("spawn point 3"), 1);

    // Hidden first, so that the cleared bit can only come from the respawn call.
    hero->stateWord |= kCreatureStateHidden;
    FlowNeighbour_Note(eFlowCall::kPlayerRespawn);
    EXPECT_EQ(hero->stateWord & kCreatureStateHidden, 0u) << "shown again";

    // Whole and fractional values both reach the meter as they are.
    FlowNeighbour_SetPlayerHealth(37.5f);
    EXPECT_FLOAT_EQ(hero->GetHealth(), 37.5f);
    FlowNeighbour_SetPlayerHealth(500.0f);
    EXPECT_FLOAT_EQ(hero->GetHealth(), 100.0f) << "within the meter's limits";

    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(3.0f, 0.0f, -5.0f, 1.0f);
    hero->gameObject->transform.SetWorldMatrix(placed);
    // Starts as identity, whose translation is zero, so 3 and -5 below must have been written by
    // the call.
    Mat44 seen = Mat44_Identity();
    ASSERT_TRUE(FlowNeighbour_PlayerMatrix(&seen));
    EXPECT_FLOAT_EQ(Vec4_GetX(seen.r[3]), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(seen.r[3]), -5.0f);
}

TEST_F(GameFlowPlayerTest, TheRecreateStepDespawnsThenMakesThePlayerEntityAndTheQuitClearsItsMarker) {
    // Set before the player object is created, because the create hook returns whatever this holds
    // at that moment.
    SpawnSeen::Get().made = Make("PlayerEntity");
    PlayerObject_Create();
    ASSERT_TRUE(FlowNeighbour_PlayerSpawnObjectExists());
    // Drops the notes of the first creation, leaving only what the recreate step does.
    Seen::Get().calls.clear();

    FlowNeighbour_Note(eFlowCall::kPlayerRecreate);
    std::vector<std::string> order;
    // Keeps the notes that begin with "entity", so other recorded calls cannot disturb the order
    // check.
    for (const std::string& c : Seen::Get().calls)
        if (c.rfind("entity", 0) == 0) order.push_back(c);
    EXPECT_EQ(order, (std::vector<std::string>{"entity despawned", "entity made"}));
    EXPECT_TRUE(FlowNeighbour_PlayerSpawnObjectExists());

    // Both low bits are set so the check catches a clear that is too wide: 0x3 must become 0x2,
    // not 0.
    SpawnSeen::Get().markerFlags |= 0x3u;
    FlowNeighbour_Note(eFlowCall::kMarkerClearBit0);
    EXPECT_EQ(SpawnSeen::Get().markerFlags & 0x3u, 0x2u) << "bit 0 alone";
}

TEST_F(GameFlowPlayerTest, WithoutAPlayerTheCallsDoNothing) {
    // The pointer is put back before the final checks, which confirm that the calls made meanwhile
    // left the player's idle mask and health alone.
    goPlayer* live = g_player;
    g_player = nullptr;
    FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, 4);
    FlowNeighbour_Note(eFlowCall::kPlayerMoveToSpawn, 0);
    FlowNeighbour_Note(eFlowCall::kPlayerRespawn);
    FlowNeighbour_Note(eFlowCall::kPlayerResetMove);
    FlowNeighbour_Note(eFlowCall::kPlayerControllerReset);
    FlowNeighbour_Note(eFlowCall::kPlayerApplySettings);
    FlowNeighbour_SetPlayerHealth(10.0f);
    Mat44 seen = Mat44_Identity();
    EXPECT_FALSE(FlowNeighbour_PlayerMatrix(&seen));
    EXPECT_FALSE(FlowNeighbour_PlayerSpawnObjectExists());
    g_player = live;
    EXPECT_EQ(player->GetIdleMask(), 0u);
    EXPECT_EQ(Seen::Get().Count("spawn point"), 0);
    EXPECT_FLOAT_EQ(hero->GetHealth(), 100.0f);
}

TEST_F(GameFlowPlayerTest, ThePlayersScriptVariablesAreItsHealthItsMaximumAndItsUrnEnableBits) {
    FlowPlayerVariables v{};
    ASSERT_TRUE(FlowNeighbour_PlayerVariables(&v));
    ASSERT_NE(v.health, nullptr);
    EXPECT_FLOAT_EQ(*v.health, 100.0f);
    // The health is exposed as a pointer, so this change shows through the v filled earlier; the
    // maximum is a plain value in v.
    hero->SetHealth(37.5f, false);
    EXPECT_FLOAT_EQ(*v.health, 37.5f) << "read where the health lives";
    EXPECT_FLOAT_EQ(v.maxHealth, 100.0f);
    ASSERT_NE(v.urnsEnabled, nullptr);
    *v.urnsEnabled = 0x5;
    // Reads the two bytes back from the player's saved state with memcpy, which needs no alignment
    // at that offset. The 0x5 written through the pointer, bits 0 and 2, must appear there.
    uint16_t bits = 0;
    std::memcpy(&bits, player->savedState + goPlayer::kOptionEnableByte, 2);
    EXPECT_EQ(bits, 0x5) << "the player's option enable bits";
    EXPECT_EQ(v.weaponSwitchLock, nullptr);
    EXPECT_FALSE(v.hasVehicle);
    // Detached only for the next check and restored afterwards, so the fixture's teardown finds
    // the player as it was set up.
    player->creature = nullptr;
    EXPECT_FALSE(FlowNeighbour_PlayerVariables(&v)) << "no creature, no player variables";
    player->creature = hero;
}

} // namespace
