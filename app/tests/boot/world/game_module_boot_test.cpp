// The game module in the running sample game (the shared run "level", app/tests/sample_run.h): the start
// comes up from black through the screen fade, the level's "GO_Lantern" is hidden and shown again, and the
// module's save block goes into a slot of the sample's save container and back.
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_timers.h"
#include "cinematics/trophies.h"
#include "cinematics/visibility.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "platform/save/detail/save_state.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "save/save_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace game_module_boot {
namespace {

constexpr int32_t kTestSlot = 19;
constexpr uint32_t kPoolSlotsSearched = 256;
constexpr uint32_t kModelMaskBit = 1u << (kGoStateEnabledShift + 12);

struct LanternRun {
    bool done;
    bool found;
    bool hiddenOwn, hiddenMask; // after the hide
    bool shownOwn, shownMask;   // after the show
    bool maskBefore;
    float fadeAlphaAtStart; // when the start level was up
    int32_t fadeStateAtStart;
    bool saved, read;
    uint32_t readLength;
    bool blocksEqual;
    int32_t streamError;
};
LanternRun g_run{};

uint8_t g_block[kGameModuleSaveBytes];
SaveSections OneBlockSections() {
    static const uint8_t kOther[4] = {1, 2, 3, 4};
    return SaveSections{{g_block, kOther, kOther}, {kGameModuleSaveBytes, 4, 4}, 0};
}

goGameObject* FindLantern() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), "GO_Lantern") == 0) return object;
    }
    return nullptr;
}

void HideAndShowTheLantern() {
    goGameObject* lantern = FindLantern();
    g_run.found = lantern != nullptr;
    if (lantern == nullptr) return;
    g_run.maskBefore = (lantern->state & kModelMaskBit) != 0;
    Go_SetShown(lantern, false);
    g_run.hiddenOwn = (lantern->groupWord & kGoGroupOwnHidden) != 0;
    g_run.hiddenMask = (lantern->state & kModelMaskBit) != 0;
    Go_SetShown(lantern, true);
    g_run.shownOwn = (lantern->groupWord & kGoGroupOwnHidden) != 0;
    g_run.shownMask = (lantern->state & kModelMaskBit) != 0;
}

/// The module's block, with a level timer and progress in it, through slot 19 of the container.
void RoundTripTheBlock() {
    const int32_t id = LevelTimer_Start(0x5EED5EEDull, 42.0f, true);
    Trophy_Progress()[7] = 3;
    uint8_t written[kGameModuleSaveBytes];
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, g_block, sizeof g_block);
    g_run.saved = GameModule_SaveState();
    SaveData_CloseStream();
    std::memcpy(written, g_block, sizeof written);
    // The save games' writer is not built: this save's header and sections are the block's.
    SaveDataState& state = SaveData_State();
    const SaveDataServices keptServices = state.services;
    const SaveSlotHeader keptHeader = state.current;
    state.services.sections = &OneBlockSections;
    state.current.kind = kSlotKindValid;
    state.current.layoutFlag = 1;
    state.current.section1Length = static_cast<int32_t>(kGameModuleSaveBytes);
    state.current.section2Length = state.current.section3Length = 4;
    SaveData_WriteManualSlot(kTestSlot);
    state.services = keptServices;
    state.current = keptHeader;
    SaveData_Flush();

    GameModule_ClearLevelTimers();
    Trophy_Progress()[7] = 0;
    uint8_t section[1024] = {};
    g_run.read = SaveData_ReadSlotSection(kTestSlot, 1, section, sizeof section, &g_run.readLength);
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, section, g_run.readLength);
    GameModule_LoadState();
    g_run.streamError = SaveData_Stream().error;
    SaveData_CloseStream();
    uint8_t loaded[kGameModuleSaveBytes];
    GameModule_EncodeSaveBlock(loaded);
    g_run.blocksEqual = std::memcmp(written, loaded, sizeof loaded) == 0;
    if (LevelTimer* timer = LevelTimer_Get(id)) *timer = LevelTimer{};
    Trophy_Progress()[7] = 0;
}

// The fade as the start level comes up, seen from the start of the run.
bool g_fadeSeen = false;

void ObserveTheFade(const char* list, const char* step) {
    if (g_fadeSeen || !apptest::AtTheLevelsFrame(list, step)) return;
    g_fadeSeen = true;
    g_run.fadeAlphaAtStart = ScreenFade().outputAlpha;
    g_run.fadeStateAtStart = ScreenFade().state;
}

// The lantern and the block, in a turn of their own: the hide and the show happen in one step.
constexpr int kTurn = 3;
constexpr uint32_t kFramesOfTheTurn = 80;

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    HideAndShowTheLantern();
    RoundTripTheBlock();
}

void Prepare() {
    g_run = LanternRun{};
    g_fadeSeen = false;
}

void Finish(apptest::SampleRecord& record) {
    record.Put("game module.lantern", g_run);
    record.Put("game module.fade seen", g_fadeSeen);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "game module", kTurn, &Prepare, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});
const bool kFadeJoined = apptest::JoinSampleRun({"level", "game module fade", 0, nullptr, &ObserveTheFade,
                                                 [] { return g_fadeSeen; }, [](apptest::SampleRecord&) {}});

TEST(GameModuleBoot, TheSampleHidesAndShowsItsLanternAndKeepsTheModulesBlockInItsSaveContainer) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const LanternRun run = record.Get<LanternRun>("game module.lantern");
    ASSERT_TRUE(run.done) << "the start level never came up";
    ASSERT_TRUE(record.Get<bool>("game module.fade seen")) << "the start level never came up";
    EXPECT_EQ(run.fadeStateAtStart, kFadeNone) << "the new game's fade-in ran";
    EXPECT_EQ(run.fadeAlphaAtStart, 0.0f);
    ASSERT_TRUE(run.found) << "GO_Lantern is one of the level's objects";
    EXPECT_TRUE(run.maskBefore);
    EXPECT_TRUE(run.hiddenOwn);
    EXPECT_FALSE(run.hiddenMask) << "hidden: its models are off";
    EXPECT_FALSE(run.shownOwn);
    EXPECT_TRUE(run.shownMask);
    EXPECT_TRUE(run.saved);
    EXPECT_TRUE(run.read) << "slot 19 holds the save";
    EXPECT_EQ(run.readLength, kGameModuleSaveBytes);
    EXPECT_EQ(run.streamError, kSaveStreamOk);
    EXPECT_TRUE(run.blocksEqual) << "the block read back is the block written";
}

} // namespace
} // namespace game_module_boot
