// The player's 256-byte state block: what saving refreshes, the round trip, and the sizes a
// load refuses; the level package the creature is in.
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_save.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace playertest;

class PlayerSaveTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        blood.Name = StringHash64NoCase("Blood");
        blood.Max.Base = 50.0f;
        hero->meterRecords[1].Init(hero, &blood);
        hero->meterRecords[1].value = 20.0f;
        goPlayer_SetFullHealthOnRestore(false);
        // The reset is the reset's own test; here it only counts.
        hfsmMachineSeamHooks machine{};
        machine.playerReset = [](goPlayer*) { Seen::Note("reset"); };
        hfsmMachineSeams_Install(&machine);
    }
    void TearDown() override {
        hfsmMachineSeams_Install(nullptr);
        PlayerWorld::TearDown();
    }
    dc::tMeterBase blood{};
};

float FloatAt(const uint8_t* block, uint32_t at) {
    float v;
    std::memcpy(&v, block + at, 4);
    return v;
}

TEST_F(PlayerSaveTest, SavingRefreshesHealthBloodTheRecordAndTheHomeContext) {
    hero->SetHealth(37.5f, false);
    player->savedState[goPlayer::kControlOptionsByte] = 3;
    uint8_t block[300] = {};
    ASSERT_EQ(goPlayer_SaveState(block, sizeof block), 256u);
    EXPECT_EQ(FloatAt(block, 4), 37.5f);
    EXPECT_EQ(FloatAt(block, 112), 20.0f);
    uint16_t word;
    std::memcpy(&word, block + kPlayerSavedRecordWordByte, 2);
    EXPECT_EQ(word & 1, 1);
    int32_t home;
    std::memcpy(&home, block + 108, 4);
    EXPECT_EQ(home, -1);
    EXPECT_EQ(block[105], 3);
    EXPECT_EQ(goPlayer_SaveState(block, 255), 0u) << "no room";
    g_player = nullptr;
    EXPECT_EQ(goPlayer_SaveState(block, sizeof block), 0u) << "no player";
    g_player = player.get();
}

TEST_F(PlayerSaveTest, TheRoundTripRestoresHealthBelowTheMaximumAndBlood) {
    hero->SetHealth(37.5f, false);
    uint8_t block[256];
    ASSERT_EQ(goPlayer_SaveState(block, sizeof block), 256u);
    hero->SetHealth(90.0f, false);
    hero->meterRecords[1].value = 5.0f;
    player->SetPromptSlot(3, 77, 1, 0, 'B');
    ASSERT_TRUE(goPlayer_LoadState(block, 256));
    EXPECT_EQ(Seen::Get().Count("reset"), 1);
    EXPECT_EQ(hero->GetHealth(), 37.5f);
    EXPECT_EQ(hero->meterRecords[1].value, 20.0f) << "the Blood meter";
    EXPECT_EQ(player->PromptSlotValue(3), 0u);
    EXPECT_NE(player->playerFlags & kPlayerFlagHudResend, 0u);
    // RestoreMeters: the saved health, or once the maximum after a full-health request.
    hero->SetHealth(10.0f, false);
    goPlayer_RestoreMeters(player.get());
    EXPECT_EQ(hero->GetHealth(), 37.5f);
    goPlayer_SetFullHealthOnRestore(true);
    goPlayer_RestoreMeters(player.get());
    EXPECT_EQ(hero->GetHealth(), 100.0f);
    EXPECT_FALSE(goPlayer_FullHealthOnRestore());
}

TEST_F(PlayerSaveTest, ALoadOfAnotherSizeIsRefusedAndChangesNothing) {
    uint8_t block[600] = {};
    hero->SetHealth(64.0f, false);
    for (uint32_t size : {0u, 12u, 255u, 257u, 600u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(goPlayer_LoadState(block, size));
        EXPECT_EQ(hero->GetHealth(), 64.0f);
    }
    EXPECT_FALSE(goPlayer_LoadState(nullptr, 256));
}

// The home context goes into the block by its package id and comes back only as a loaded
// package of that id; -1 and an id no package has leave the home as it is.
TEST_F(PlayerSaveTest, TheHomeContextComesBackByItsId) {
    hero->homeContextId = wad->wadId;
    uint8_t block[256];
    ASSERT_EQ(goPlayer_SaveState(block, sizeof block), 256u);
    int32_t saved;
    std::memcpy(&saved, block + 108, 4);
    EXPECT_EQ(saved, wad->wadId);
    ASSERT_TRUE(goPlayer_LoadState(block, 256));
    hero->homeContextId = -1;
    goPlayer_RestoreHomeContext(player.get());
    EXPECT_EQ(hero->homeContextId, wad->wadId);
    for (const int32_t id : {-1, wad->wadId + 1000}) {
        std::memcpy(player->savedState + 108, &id, 4);
        goPlayer_RestoreHomeContext(player.get());
        EXPECT_EQ(hero->homeContextId, wad->wadId) << id;
    }
    EXPECT_FALSE(goCreature_SetHomeContext(nullptr, wad->wadId));
}

// The package the creature stands in wins; without one the home context is found by its id
// among the loaded packages, and an id no package has gives none.
TEST_F(PlayerSaveTest, TheLevelPackageIsTheDataContextElseTheLoadedHomeContext) {
    ASSERT_EQ(wad->wadId, gotest::kGoTestPool);
    wadContextParm groundParm{};
    wadContext ground(&groundParm);
    std::strcpy(ground.name, "Zez100_Uzazi");

    const struct {
        bool onGround;
        int32_t home;
        const wadContext* level;
    } cases[] = {
        {true, gotest::kGoTestPool, &ground},
        {true, -1, &ground},
        {false, gotest::kGoTestPool, wad},
        {false, 40, nullptr},
        {false, -1, nullptr},
    };
    for (const auto& c : cases) {
        hero->groundContext = &ground;
        hero->groundContextFlag = c.onGround ? 1 : 0;
        hero->homeContextId = c.home;
        ASSERT_EQ(hero->GetDataContext(), c.onGround ? &ground : nullptr) << "an object in no package";
        EXPECT_EQ(goPlayer_LevelContext(hero), c.level) << c.onGround << " " << c.home;
    }
    EXPECT_EQ(goPlayer_LevelContext(nullptr), nullptr);
    hero->groundContext = nullptr;
    hero->groundContextFlag = 0;
    hero->homeContextId = -1;
}

// The two single restore steps: a use counted by the record's fifth byte, and a record cleared
// to its 25 bytes with the selection emptied.
TEST(PlayerRestoreSteps, AUseIsCountedByItsByteAndAClearedRecordEmptiesTheSelection) {
    PickupUse_ResetCounters();
    uint8_t record[26];
    std::memset(record, 0x5A, sizeof record);
    record[4] = 3;
    PickupUse_Count(record);
    PickupUse_Count(record);
    record[4] = 0xFF;
    PickupUse_Count(record);
    PickupUse_Count(nullptr);
    EXPECT_EQ(PickupUse_Counter(3), 2);
    EXPECT_EQ(PickupUse_Counter(254), 0);

    PickupSelection_Set(12);
    PlayerPickupRecord_Clear(record);
    for (uint32_t i = 0; i < kPlayerPickupRecordBytes; ++i) EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(record[25], 0x5A); // nothing past the record
    EXPECT_EQ(PickupSelection_Get(), 0xFFFF);
    PickupSelection_Set(7);
    PlayerPickupRecord_Clear(nullptr);
    EXPECT_EQ(PickupSelection_Get(), 0xFFFF);
    PickupUse_ResetCounters();
}

} // namespace
