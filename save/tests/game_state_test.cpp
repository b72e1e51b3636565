// The game-state block, its read on a restart and on a load, the new-game reset, the idle
// flags, the difficulty with its names, the beaten difficulty, New Game Plus and the text ids.
#include "save/game_state.h"

#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/quest_fixture.h"
#include "platform/options/options_record.h"
#include "save/tests/save_game_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The service lambdas capture nothing, so they record into one global instance, which SetUp
// replaces for each test.
struct Calls {
    std::vector<const void*> reapplied; // the previous tuning handed over, per call
    std::vector<std::string> uiCalls;
};
Calls g_calls;
// The tunings are told apart by address: the tests compare pointers into this array, indexed by
// difficulty, and do not read the numbers.
const int32_t kTunings[4] = {10, 11, 12, 13};

// The services answer for a small fixed world: difficulties 0 to 3 have a tuning and others give
// null, and just the text ids 3605, 42 and 44 have a text. The tests rely on the failed lookups as
// much as on the hits.
GameStateServices RecordingServices() {
    GameStateServices services{};
    services.difficultyTuning = [](int32_t d) -> const void* {
        return d >= 0 && d < 4 ? &kTunings[d] : nullptr;
    };
    services.reapplyDifficulty = [](const void* previous) { g_calls.reapplied.push_back(previous); };
    services.lookupText = [](int32_t id, char* text, size_t size) {
        if (id != 3605 && id != 42 && id != 44) return false;
        std::snprintf(text, size, "%s", id == 3605 ? "Normale" : "t");
        return true;
    };
    services.callUiGlobal = [](const char* name) { g_calls.uiCalls.emplace_back(name); };
    return services;
}

class GameStateTest : public savegametest::SaveGameFixture {
protected:
    // The base fixture comes up first and goes down last. The record is cleared after the services
    // are installed, so anything recorded up to then does not reach the test.
    void SetUp() override {
        savegametest::SaveGameFixture::SetUp();
        GameState_Reset();
        GameState_SetServices(RecordingServices());
        g_calls = Calls{};
        Options_Reset();
    }
    void TearDown() override {
        GameState_Reset();
        Options_Reset();
        savegametest::SaveGameFixture::TearDown();
    }
};

TEST_F(GameStateTest, TheBlockCarriesItsFieldsAtTheirOffsetsWithByteNineSetAndIdleFlagSixLeftOut) {
    uint32_t playTime = 0x01020304;
    int32_t extras[kGameStateExtraCount] = {};
    // The block keeps one byte for an extra, so 0x1FF is written as 0xFF. It reads back as 255,
    // not as 0x1FF or -1.
    extras[0] = 0x1FF; // the low byte only
    extras[98] = 7;
    uint8_t trophies = 0, newGamePlus = 1;
    GameStateBinding binding{};
    binding.extras = extras;
    binding.trophiesActive = &trophies;
    binding.newGamePlus = &newGamePlus;
    static uint32_t* s_playTime = &playTime;
    binding.playTime = [] { return *s_playTime; };
    GameState_Bind(binding);
    IdleFlags_SetMask(0x7F);
    GameState_Values().upgradesAllowed = 1;
    GameState_Values().gameBeaten = 1;

    uint8_t block[kGameStateBlockSize];
    // The filler differs from the expected bytes, so a byte that the write skipped would show in
    // the compare.
    std::memset(block, 0xAA, sizeof block);
    ASSERT_EQ(GameState_Write(block), kGameStateBlockSize);
    // The play time comes first, low byte first. Byte 4 is the idle mask, 0x7F without flag 6,
    // which gives 0x3F. Byte 7 is the trophies flag, the one flag here that is 0. Byte 9 is set by
    // the write itself, and the extras start at byte 10.
    uint8_t expected[kGameStateBlockSize] = {0x04, 0x03, 0x02, 0x01, 0x3F, 1, 1, 0, 1, 1, 0xFF};
    expected[10 + 98] = 7;
    EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0);

    // The live flags are cleared so that the values checked after the read can have come only from
    // the block.
    IdleFlags_ClearAll();
    ASSERT_TRUE(GameState_Read(block, sizeof block));
    EXPECT_EQ(GameState_Values().idle[6], 0) << "flag 6 reads 0 from a block this program wrote";
    EXPECT_EQ(GameState_Values().idle[5], 1);
    EXPECT_EQ(GameState_Values().anyIdle, 1);
    EXPECT_EQ(GameState_Values().converted, 1);
    EXPECT_EQ(extras[0], 0xFF);
    EXPECT_FALSE(GameState_Read(block, kGameStateBlockSize - 1)) << "a short block is refused";
}

TEST_F(GameStateTest, ACheckpointRestartKeepsThePlayTimeALoadedSaveRestoresTheSavedOne) {
    uint8_t block[kGameStateBlockSize];
    GameState_Write(block);
    const uint32_t saved = 500;
    // The play time fills the first four bytes, so this replaces it and leaves the rest of the
    // written block alone.
    std::memcpy(block, &saved, sizeof saved);
    block[9] = 0; // a save made before the conversion flag existed

    GameStateBinding binding{};
    static uint32_t s_clock = 0;
    s_clock = 900;
    binding.playTime = [] { return s_clock; };
    binding.setPlayTime = [](uint32_t seconds) { s_clock = seconds; };
    GameState_Bind(binding);
    // The same block is read twice in this test. What differs is whether a save was loaded before:
    // without one the clock keeps its 900 and the saved 500 is passed over.
    ASSERT_TRUE(GameState_Read(block, sizeof block));
    EXPECT_EQ(s_clock, 900u) << "a checkpoint restart: the running time stays";
    EXPECT_EQ(GameState_Values().converted, 0);

    OpenContainer();
    const int32_t slot = AutoSave(3000);
    // After this load SaveGame_LoadedFromSave() is true, which is what lets the next read hand the
    // saved time to setPlayTime.
    SaveGame_Load(slot, true);
    ASSERT_TRUE(SaveGame_LoadedFromSave());
    ASSERT_TRUE(GameState_Read(block, sizeof block));
    EXPECT_EQ(s_clock, 500u) << "a loaded save: the saved time";
}

TEST_F(GameStateTest, TheNewGameResetClearsTheExtrasAndTurnsTrophiesAutosaveAndUpgradesOn) {
    int32_t extras[kGameStateExtraCount];
    for (int32_t& extra : extras) extra = 3;
    int32_t ids[kGameStateTextIdCount] = {5};
    int32_t idCount = 1;
    uint8_t trophies = 0, newGamePlus = 1;
    static int s_flowResets = 0;
    s_flowResets = 0;
    GameStateBinding binding{};
    binding.extras = extras;
    binding.trophiesActive = &trophies;
    binding.newGamePlus = &newGamePlus;
    binding.textIds = ids;
    binding.textIdCount = &idCount;
    binding.resetFlowFlags = [] { ++s_flowResets; };
    GameState_Bind(binding);
    GameState_Values().gameBeaten = 1;
    // Auto-save, like the extras, trophies and New Game Plus above, starts at the opposite of what
    // the reset should leave, so a step that did nothing would fail its check.
    SaveGame_EnableAutoSave(false);

    GameState_ResetForNewGameAndSettings();
    for (int32_t extra : extras) EXPECT_EQ(extra, 0);
    EXPECT_EQ(trophies, 1);
    EXPECT_EQ(newGamePlus, 0);
    EXPECT_EQ(GameState_Values().gameBeaten, 0);
    EXPECT_EQ(GameState_Values().upgradesAllowed, 1);
    EXPECT_TRUE(SaveGame_AutoSaveEnabled());
    EXPECT_EQ(s_flowResets, 1);
    EXPECT_EQ(idCount, 0);

    // Ids with a text, and -1 always, at most 100.
    EXPECT_EQ(TextIds_CollectValid(40, 5), 2);
    EXPECT_EQ(ids[0], 42);
    EXPECT_EQ(ids[1], 44);
    // The range is -2, -1 and 0, of which -1 alone is taken although it has no text. The list
    // starts over with each call, so -1 lands at index 0.
    EXPECT_EQ(TextIds_CollectValid(-2, 3), 1);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(idCount, 1);
}

// Flag 6 counts for anyIdle but not for the mask, so the summary can be 1 while the mask is 0.
// Flag 2 shows in the mask as 1 << 2.
TEST_F(GameStateTest, TheIdleFlagsKeepTheirSummaryAndTheMaskLeavesFlagSixOut) {
    IdleFlags_Set(6, true);
    EXPECT_EQ(GameState_Values().anyIdle, 1);
    EXPECT_EQ(IdleFlags_GetMask(), 0u);
    IdleFlags_Set(2, true);
    IdleFlags_Set(7, true); // no such flag
    EXPECT_EQ(IdleFlags_GetMask(), 0x4u);
    IdleFlags_Set(6, false);
    IdleFlags_Set(2, false);
    // The summary falls back to 0 only when the last set flag goes, which also shows that the
    // attempt at flag 7 left nothing behind.
    EXPECT_EQ(GameState_Values().anyIdle, 0);
}

// The services get the tuning of the difficulty being left, not of the new one. Setting the
// current difficulty again returns before that call.
TEST_F(GameStateTest, SettingTheSameDifficultyTouchesNoCreatureAndAnotherHandsOverThePreviousTuning) {
    ASSERT_EQ(Difficulty_Get(), kDifficultyEasy);
    Difficulty_Set(kDifficultyEasy);
    EXPECT_TRUE(g_calls.reapplied.empty());
    const uint8_t hard = kDifficultyHard;
    Difficulty_SetFromByte(&hard);
    ASSERT_EQ(g_calls.reapplied.size(), 1u);
    EXPECT_EQ(g_calls.reapplied[0], &kTunings[kDifficultyEasy]);
    EXPECT_EQ(Difficulty_Get(), kDifficultyHard);
    uint8_t out = 0;
    EXPECT_EQ(Difficulty_WriteByte(&out), 1u);
    EXPECT_EQ(out, kDifficultyHard);

    // Name 1 comes from the lookup, which answers its text id. The lookups for 0 and 3 fail, so
    // their built-in English names stay, and an index past the last difficulty gives a question
    // mark.
    Difficulty_LoadNames();
    EXPECT_STREQ(Difficulty_Name(0), "Easy");
    EXPECT_STREQ(Difficulty_Name(1), "Normale");
    EXPECT_STREQ(Difficulty_Name(3), "Very Hard");
    EXPECT_STREQ(Difficulty_Name(4), "?");
}

TEST_F(GameStateTest, TheHighestBeatenDifficultyComesFromBitsZeroToThree) {
    const struct {
        uint64_t flags;
        int32_t beaten;
    } rows[] = {{0, -1}, {0x1, 0}, {0xA, 3}, {0x6, 2}, {0x2, 1}, {0xF0, -1}, {0xFFFFFFFFFFFFFFF1ull, 0}};
    // The highest set bit among the low four wins: 0xA has bits 1 and 3 and gives 3. Higher bits
    // do not count, so 0xF0 gives -1 and the long value ending in 1 gives 0.
    for (const auto& row : rows) {
        Options_Live().progressFlags = row.flags;
        EXPECT_EQ(Profile_GetDifficultyBeaten(), row.beaten) << std::hex << row.flags;
    }
}

TEST_F(GameStateTest, NewGamePlusUnlocksOnceTheReturnHomeQuestIsInStateFour) {
    questtest::QuestFixture quests;
    quests.Add(kNewGamePlusQuest);
    QuestManager& manager = QuestManager::Instance();
    manager.Load(quests.Table(), quests.arena.View(), &quests.registry, questtest::SharedHeap());
    Quest* quest = manager.Find(questtest::Id(kNewGamePlusQuest));
    ASSERT_NE(quest, nullptr);

    NewGamePlus_CheckUnlock();
    EXPECT_FALSE(Options_Live().newGamePlus) << "the quest is not done yet";
    // The state is written straight into the quest, so the unlock is seen to depend on the state
    // alone and not on how the quest got there.
    quest->state = kNewGamePlusQuestState;
    NewGamePlus_CheckUnlock();
    EXPECT_TRUE(Options_Live().newGamePlus);
    EXPECT_TRUE(Options_Live().cineSkip);
    EXPECT_TRUE(SaveData_OptionsSaveRequested());
    NewGamePlus_CheckUnlock();
    EXPECT_EQ(g_calls.uiCalls, std::vector<std::string>{"EVT_NewGamePlusMessage"}) << "once";
    // The manager was loaded with the table, arena and registry of the local fixture, so it lets
    // go of them before that fixture leaves scope.
    manager.Release();
}

} // namespace
